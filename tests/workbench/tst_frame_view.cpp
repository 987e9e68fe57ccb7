// The frame on screen: the five window modes with their panels, the top bar per edition, the
// update banner and the menu's update check, the openers of the dialogs, and parts that fail.
#include "frame_fixture.h"

#include "ui/notice.h"
#include "workbench/composer.h"
#include "workbench/elided_label.h"
#include "workbench/part_slot.h"
#include "workbench/rendered_body.h"
#include "workbench/sidebar_rows.h"
#include "workbench/sidebar_view.h"
#include "workbench/timeline_rows.h"
#include "workbench/timeline_view.h"
#include "workbench/update_dialog.h"

#include <QComboBox>
#include <QLabel>
#include <QToolButton>

using namespace vantrel;
using namespace vantrel::test;
using workbench::PaneMode;
using workbench::PartSlot;
using workbench::WorkbenchPanels;
using Mode = workbench::WorkbenchFrame::WindowMode;

Q_DECLARE_METATYPE(api::Json)

namespace {
// A panel that says which it is and which session it got.
struct PanelLog {
    QStringList made;
    QList<std::shared_ptr<core::Session>> sessions;
    WorkbenchPanels::Back receptionBack, intelBack, feedbackClose;
    QList<api::FeedbackSession> feedback;

    WorkbenchPanels panels() {
        WorkbenchPanels p;
        p.reception = [this](auto session, auto onBack, QWidget* parent) {
            made << "reception";
            sessions << session;
            receptionBack = onBack;
            auto* w = new QLabel(QStringLiteral("接待"), parent);
            w->setObjectName("receptionPanel");
            return w;
        };
        p.intelligence = [this](auto session, auto onBack, QWidget* parent) {
            made << "intelligence";
            sessions << session;
            intelBack = onBack;
            auto* w = new QLabel(QStringLiteral("情报"), parent);
            w->setObjectName("intelligencePanel");
            return w;
        };
        p.feedback = [this](auto session, api::FeedbackSession fs, auto onClose, auto, QWidget* parent) {
            made << "feedback";
            sessions << session;
            feedback << fs;
            feedbackClose = onClose;
            auto* w = new QLabel(QStringLiteral("反馈"), parent);
            w->setObjectName("feedbackPanel");
            return w;
        };
        return p;
    }
};
} // namespace

class TstFrameView : public QObject, protected FrameFixture {
    Q_OBJECT
private slots:
    void init() { setUpServer(); }
    void cleanup() { tearDown(); }

    // Reception wins over intelligence; closing it shows the intelligence panel, closing that the
    // normal layout; each panel gets the screen's session and goes when its mode ends.
    void panelsReplaceTheWindowInTheModesOrder() {
        PanelLog log;
        openScreen(QStringLiteral("standard"), {}, log.panels());
        QVERIFY(shown("topBar"));
        server->on("GET", apiPath("/reception/queue"),
                   FakeReply::json(R"({"isReceptionist":true,"items":[]})"));
        QVERIFY(runTask(state().lists().loadReception()).ok());
        state().frame().openReception();
        state().frame().openIntel();
        QTRY_VERIFY(shown("receptionPanel"));
        QVERIFY(!shown("topBar"));
        QPointer<QWidget> reception = find("receptionPanel");
        log.receptionBack();
        QTRY_VERIFY(shown("intelligencePanel"));
        QTRY_VERIFY(!reception);
        log.intelBack();
        QTRY_VERIFY(shown("topBar"));
        QCOMPARE(log.made, (QStringList{"reception", "intelligence"}));
        for (const auto& s : log.sessions)
            QCOMPARE(s, session);
    }

    // While a session is created only a spinner shows; the chat gets the session, and closing it
    // returns, with the keyboard in the composer and not on the "更多" button that opened it.
    void feedbackModes() {
        server->hold("POST", apiPath("/feedback/session"),
                     FakeReply::json(R"({"sessionId":21,"token":"g"})"));
        PanelLog log;
        openScreen(QStringLiteral("standard"), {}, log.panels());
        QVERIFY(shown("topBar"));
        window->activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(window.get()));
        find("moreButton")->setFocus(Qt::MouseFocusReason); // as its click leaves it
        menu("feedback");
        QTRY_VERIFY(shown("feedbackLoading"));
        QVERIFY(!shown("topBar"));
        server->release("POST", apiPath("/feedback/session"));
        QTRY_VERIFY(shown("feedbackPanel"));
        QCOMPARE(log.feedback.size(), 1);
        QCOMPARE(log.feedback.first().sessionId, 21);
        log.feedbackClose();
        QTRY_VERIFY(shown("topBar"));
        QTRY_VERIFY(find<workbench::ComposerInput>("composerInput")->hasFocus());
    }

    // A panel that is not built in yet is a plain panel whose way back works.
    void aMissingPanelIsAStandInWithAWayBack() {
        openScreen();
        server->on("GET", apiPath("/reception/queue"),
                   FakeReply::json(R"({"isReceptionist":true,"items":[]})"));
        QVERIFY(runTask(state().lists().loadReception()).ok());
        state().frame().openReception();
        QTRY_VERIFY(shown("standInPanel"));
        find<QAbstractButton>("panelBackButton")->click();
        QTRY_VERIFY(shown("topBar"));
        QVERIFY(!state().frame().receptionOpen());
    }

    // A part that throws while it is built shows the failure in its place; the rest of the window
    // keeps working and the part is built again when its mode comes back.
    void aFailingPartIsIsolated() {
        WorkbenchPanels panels;
        int calls = 0;
        panels.reception = [&calls](auto, auto, QWidget* parent) -> QWidget* {
            if (++calls == 1)
                throw std::runtime_error("接待记录格式错误");
            return new QLabel(QStringLiteral("接待"), parent);
        };
        openScreen(QStringLiteral("standard"), {}, panels);
        server->on("GET", apiPath("/reception/queue"),
                   FakeReply::json(R"({"isReceptionist":true,"items":[]})"));
        QVERIFY(runTask(state().lists().loadReception()).ok());
        state().frame().openReception();
        QTRY_VERIFY(shown<workbench::FailedPartView>("failedPart"));
        QCOMPARE(find<workbench::FailedPartView>("failedPart")->text(),
                 QStringLiteral("页面渲染出错（已隔离，不影响其他区域）：\n接待记录格式错误"));
        state().frame().closeReception();
        QTRY_VERIFY(shown("topBar"));
        menu("profile");
        QTRY_COMPARE(dialogs<QDialog>().size(), 1);
        dialogs<QDialog>().first()->accept();
        state().frame().openReception();
        QTRY_COMPARE(calls, 2);
        QTRY_VERIFY(!find("failedPart") || !shown("failedPart"));
    }

    // The text last handed to a markdown view does not outlive the screen of its account.
    void closingForgetsTheLastMarkdownText() {
        openScreen();
        const auto body = workbench::RenderedBody::create(workbench::RenderedBody::Kind::Markdown,
                                                          QStringLiteral("**合同金额 120 万**"));
        body->sizeFor(400);
        QCOMPARE(workbench::lastMarkdownText(), QStringLiteral("**合同金额 120 万**"));
        window.reset();
        screen = nullptr;
        QCOMPARE(workbench::lastMarkdownText(), QString());
    }

    // The guard itself: a builder or an update that throws, then a later update that builds again.
    void partSlotGuardsBuildAndUpdate() {
        bool failBuild = true;
        PartSlot slot(QStringLiteral("test"), [&failBuild](QWidget* p) -> QWidget* {
            if (failBuild)
                throw std::logic_error("bad");
            return new QLabel(QStringLiteral("ok"), p);
        });
        QVERIFY(slot.failed());
        QVERIFY(qobject_cast<workbench::FailedPartView*>(slot.content()));
        failBuild = false;
        slot.update<QLabel>([](QLabel* l) { l->setText(QStringLiteral("again")); });
        QVERIFY(!slot.failed());
        QCOMPARE(qobject_cast<QLabel*>(slot.content())->text(), QStringLiteral("again"));
        slot.update<QLabel>([](QLabel*) { throw 42; });
        QVERIFY(slot.failed());
        QVERIFY(qobject_cast<workbench::FailedPartView*>(slot.content())
                    ->text()
                    .endsWith(QStringLiteral("未知错误")));
    }

    void topBarPerEdition_data() {
        QTest::addColumn<QString>("edition");
        QTest::addColumn<bool>("standard");
        QTest::newRow("standard") << "standard" << true;
        QTest::newRow("education") << "education" << false;
    }
    // The education bar has the grade selector and the dashboards, never the approvals, the task
    // board or the inbox, whatever the governance map says; the standard bar the other way round.
    void topBarPerEdition() {
        QFETCH(QString, edition);
        QFETCH(bool, standard);
        openScreen(edition, api::Json{{"id", 1},
                                      {"username", "me"},
                                      {"role", "admin"},
                                      {"governance", {{"topbar_primary_label", 7}}}});
        QCOMPARE(shown("approvalsButton"), standard);
        QCOMPARE(shown("taskBoardButton"), standard);
        QCOMPARE(shown("inboxButton"), standard);
        QCOMPARE(shown("gradeSelector"), !standard);
        QCOMPARE(shown("learningOverviewButton"), !standard);
        QVERIFY(!shown("subjectDashboardButton"));
        QCOMPARE(find<QToolButton>("taskBoardButton")->text(), QStringLiteral("7"));
        QCOMPARE(find<QLabel>("userTagline")->text(),
                 standard ? QStringLiteral("企业数字员工 · 工作台") : QStringLiteral("AI 学习辅导 · 工作台"));
        QCOMPARE(find<QLabel>("userRole")->text(), QStringLiteral("管理员"));
        QVERIFY(shown("moreButton"));
    }

    void userChip_data() {
        QTest::addColumn<api::Json>("user");
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("avatar");
        QTest::newRow("empty display name")
            << api::Json{{"id", 1}, {"username", "wangfang"}, {"display_name", ""}} << "wangfang"
            << "w";
        QTest::newRow("emoji first") << api::Json{{"id", 1},
                                                  {"username", "x"},
                                                  {"display_name", "👨‍👩‍👧家庭组"}}
                                     << "👨‍👩‍👧家庭组"
                                     << "👨‍👩‍👧";
    }
    void userChip() {
        QFETCH(api::Json, user);
        QFETCH(QString, name);
        QFETCH(QString, avatar);
        openScreen(QStringLiteral("standard"), user);
        QCOMPARE(find<QLabel>("userName")->text(), name);
        QCOMPARE(find<QLabel>("userAvatar")->text(), avatar);
        QVERIFY(!shown("userRole"));
        find<QAbstractButton>("userChip")->click();
        QTRY_COMPARE(dialogs<QDialog>().size(), 1);
        QCOMPARE(dialogs<QDialog>().first()->objectName(), QStringLiteral("profileDialog"));
    }

    void withoutUser() {
        openScreenFor(core::Session::create(server->baseUrl(), QStringLiteral("t")));
        QCOMPARE(find<QLabel>("userName")->text(), QStringLiteral("未登录"));
        QCOMPARE(find<QLabel>("userAvatar")->text(), QStringLiteral("?"));
        QCOMPARE(find<QToolButton>("taskBoardButton")->text(), QStringLiteral("任务"));
    }

    // The badge shows the plain number (no cap) and hides at 0; the back button only off the main
    // list, and takes the sidebar back to it.
    void badgeAndBackButton() {
        const QString unread = apiPath("/notifications/unread-count");
        for (const char* list : {"/chat/digital-employees", "/chat/peers", "/chat/groups"})
            server->on("GET", apiPath(QString::fromLatin1(list)), FakeReply::json("[]"));
        server->on("GET", unread, FakeReply::json(R"({"count":0})"));
        openScreen();
        QTRY_VERIFY(!state().lists().listsLoading());
        settle();
        QVERIFY(!shown("inboxBadge"));
        server->on("GET", unread, FakeReply::json(R"({"count":120})"));
        QVERIFY(runTask(state().lists().loadLists()).ok());
        state().lists().showPane(PaneMode::Groups);
        state().notify();
        QTRY_VERIFY(shown("inboxBadge"));
        QCOMPARE(find<QLabel>("inboxBadge")->text(), QStringLiteral("120"));
        QTRY_VERIFY(shown("backButton"));
        find<QAbstractButton>("backButton")->click();
        QCOMPARE(state().lists().pane(), PaneMode::Main);
        QTRY_VERIFY(!shown("backButton"));
        server->on("GET", unread, FakeReply::json(R"({"count":0})"));
        QVERIFY(runTask(state().lists().loadLists()).ok());
        QTRY_VERIFY(!shown("inboxBadge"));
    }

    // Below high school the track selector hides, and comes back with the earlier track.
    void gradeAndTrackSelectors() {
        openScreen(QStringLiteral("education"));
        auto* grade = find<QComboBox>("gradeSelector");
        auto* track = find<QComboBox>("trackSelector");
        QCOMPARE(grade->currentText(), QStringLiteral("高二"));
        QVERIFY(shown("trackSelector"));
        track->setCurrentIndex(track->findText(QStringLiteral("文科")));
        emit track->activated(track->currentIndex());
        grade->setCurrentIndex(grade->findText(QStringLiteral("初三")));
        emit grade->activated(grade->currentIndex());
        QTRY_VERIFY(!shown("trackSelector"));
        QCOMPARE(state().frame().track(), QStringLiteral("文科"));
        grade->setCurrentIndex(grade->findText(QStringLiteral("高一")));
        emit grade->activated(grade->currentIndex());
        QTRY_VERIFY(shown("trackSelector"));
        QCOMPARE(track->currentText(), QStringLiteral("文科"));
        QCOMPARE(platform::Preferences::get(QStringLiteral("wbGrade")),
                 std::optional<QString>(QStringLiteral("高一")));
    }

    // A stored grade that the selector does not offer gives way to the default, so the selector
    // and the sidebar's filter agree.
    void storedGradeOutsideTheSelector() {
        platform::Preferences::set(QStringLiteral("wbGrade"), QStringLiteral("大一"));
        openScreen(QStringLiteral("education"));
        auto* grade = find<QComboBox>("gradeSelector");
        QCOMPARE(state().frame().grade(), QStringLiteral("高二"));
        QCOMPARE(grade->currentText(), QStringLiteral("高二"));
        QVERIFY(shown("trackSelector"));
    }

    // The subject dashboard shows only while a DE of a subject is open; the dashboards get the
    // grade, the track only for high school, admin from the role and the subject code.
    void dashboards() {
        struct Call {
            QString grade;
            bool isAdmin;
            std::optional<QString> track, subject;
        };
        QList<Call> calls;
        WorkbenchPanels panels;
        panels.learningPanel = [&calls](QWidget*, auto, QString grade, bool isAdmin, auto,
                                        std::optional<QString> track, std::optional<QString> subject) {
            calls.append({grade, isAdmin, track, subject});
        };
        openScreen(QStringLiteral("education"), api::Json{{"id", 1}, {"username", "t"}, {"role", "admin"}},
                   panels);
        api::DigitalEmployee de;
        de.id = 4;
        de.name = QStringLiteral("物理老师");
        state().conversation().open({.kind = workbench::ConvKind::De, .de = de}, false);
        state().notify();
        QTRY_VERIFY(shown("subjectDashboardButton"));
        QCOMPARE(find<QToolButton>("subjectDashboardButton")->toolTip(), QStringLiteral("物理学情看板"));
        find<QAbstractButton>("subjectDashboardButton")->click();
        state().frame().pickGrade(QStringLiteral("初二"));
        find<QAbstractButton>("learningOverviewButton")->click();
        QCOMPARE(calls.size(), 2);
        QCOMPARE(calls[0].grade, QStringLiteral("高二"));
        QVERIFY(calls[0].isAdmin);
        QCOMPARE(calls[0].track, std::optional<QString>(QStringLiteral("理科")));
        QCOMPARE(calls[0].subject, std::optional<QString>(QStringLiteral("physics")));
        QCOMPARE(calls[1].grade, QStringLiteral("初二"));
        QCOMPARE(calls[1].track, std::nullopt);
        QCOMPARE(calls[1].subject, std::nullopt);
    }

    // A newer release in the distribution server's document: the banner and the menu's dot; after
    // "暂不提醒" the banner stays hidden and the dot stays; the menu's check still opens the
    // dialog. With nothing newer the menu's check says so.
    void updateBannerMenuDotAndDialog() {
        server->on("GET", QStringLiteral("/vantrel/public/app_version.json"),
                   FakeReply::json(R"({"version":"9.9.9","notes":"新的工作台"})"));
        qputenv("VANTREL_DIST_SERVER", server->baseUrl().toUtf8());
        openScreen();
        QTRY_VERIFY(shown("updateBanner"));
        QCOMPARE(find<QLabel>("updateBannerText")->text(),
                 QStringLiteral("发现新版本 v9.9.9（Windows），建议更新以获得最新能力"));
        QVERIFY(shown("updateActionButton"));
        QVERIFY(shown("moreDot"));
        find<QAbstractButton>("dismissUpdateButton")->click();
        QTRY_VERIFY(!shown("updateBanner"));
        QVERIFY(shown("moreDot"));

        menu("check_update");
        QTRY_COMPARE(dialogs<workbench::UpdateDialog>().size(), 1);
        auto* dialog = dialogs<workbench::UpdateDialog>().first();
        QCOMPARE(dialog->findChild<QLabel*>("dialogTitle")->text(), QStringLiteral("发现新版本 v9.9.9"));
        QCOMPARE(dialog->findChild<QLabel*>("updateNotes")->text(), QStringLiteral("新的工作台"));
        dialog->findChild<QAbstractButton*>("laterButton")->click();
        settle();
        QVERIFY(!shown("updateBanner"));

        server->on("GET", QStringLiteral("/vantrel/public/app_version.json"),
                   FakeReply::json(R"({"version":"0.0.1"})"));
        menu("check_update");
        QTRY_COMPARE(ui::Notice::current(screen), QStringLiteral("已是最新版本"));
        qputenv("VANTREL_DIST_SERVER", "http://127.0.0.1:9");
    }

    void updateDialogBody() {
        api::AppVersionInfo info;
        info.version = QStringLiteral("1.2.0");
        QCOMPARE(workbench::UpdateDialog::bodyFor(info), QStringLiteral("有可用的新版本，是否立即下载？"));
        info.notes = QStringLiteral("  ");
        QCOMPARE(workbench::UpdateDialog::bodyFor(info), QStringLiteral("有可用的新版本，是否立即下载？"));
        info.notes = QStringLiteral("<b>修复</b>");
        QCOMPARE(workbench::UpdateDialog::bodyFor(info), QStringLiteral("<b>修复</b>"));
        workbench::UpdateDialog dialog(info);
        QCOMPARE(dialog.findChild<QLabel*>("updateNotes")->textFormat(), Qt::PlainText);
    }

    // Each opener shows its dialog with open() (the screen goes on), made with the screen's
    // session; the inbox's way to an approval closes the inbox and opens that approval's thread.
    void openersUseTheScreensSessionAndOpen() {
        QList<std::shared_ptr<core::Session>> sessions;
        QList<qint64> threads;
        WorkbenchPanels::OnId openApproval, openDm, openSession;
        WorkbenchPanels panels;
        const auto dialog = [](const char* name, QWidget* parent) {
            auto* d = new QDialog(parent);
            d->setObjectName(QLatin1String(name));
            return d;
        };
        panels.approvals = [&](auto s, QWidget* parent) {
            sessions << s;
            return dialog("approvalsDialog", parent);
        };
        panels.taskBoard = [&](auto s, auto onOpenSession, QWidget* parent) {
            sessions << s;
            openSession = onOpenSession;
            return dialog("taskBoardDialog", parent);
        };
        panels.inbox = [&](auto s, auto onOpenApproval, auto onOpenDm, QWidget* parent) {
            sessions << s;
            openApproval = onOpenApproval;
            openDm = onOpenDm;
            return dialog("inboxDialog", parent);
        };
        panels.approvalThread = [&](auto s, qint64 id, QWidget* parent) {
            sessions << s;
            threads << id;
            return dialog("approvalThreadDialog", parent);
        };
        openScreen(QStringLiteral("standard"), {}, panels);
        find<QAbstractButton>("approvalsButton")->click();
        QTRY_VERIFY(shown("approvalsDialog"));
        QVERIFY(find<QDialog>("approvalsDialog")->isModal());
        find<QDialog>("approvalsDialog")->accept();
        find<QAbstractButton>("taskBoardButton")->click();
        QTRY_VERIFY(shown("taskBoardDialog"));
        find<QDialog>("taskBoardDialog")->reject();
        find<QAbstractButton>("inboxButton")->click();
        QTRY_VERIFY(shown("inboxDialog"));
        QPointer<QDialog> inbox = find<QDialog>("inboxDialog");
        openApproval(77);
        QVERIFY(!inbox || !inbox->isVisible());
        QTRY_VERIFY(shown("approvalThreadDialog"));
        QCOMPARE(threads, QList<qint64>{77});
        QCOMPARE(sessions.size(), 4);
        for (const auto& s : sessions)
            QCOMPARE(s, session);
    }

    // Without the dialogs built in, the openers show a stand-in that closes.
    void missingDialogsAreStandIns() {
        openScreen();
        find<QAbstractButton>("inboxButton")->click();
        QTRY_COMPARE(dialogs<QDialog>().size(), 1);
        QCOMPARE(dialogs<QDialog>().first()->windowTitle(), QStringLiteral("事件"));
        dialogs<QDialog>().first()->findChild<QAbstractButton*>("closeButton")->click();
        QTRY_COMPARE(dialogs<QDialog>().size(), 0);
    }

    // The state's notices show at the bottom of the window.
    void noticesShowInTheWindow() {
        openScreen();
        state().showNotice(QStringLiteral("加载列表失败：HTTP 500"));
        QCOMPARE(ui::Notice::current(screen), QStringLiteral("加载列表失败：HTTP 500"));
    }

    // A streamed token shows in its reply's row and changes nothing else on screen: the
    // sidebar's rows are not built again and the top bar is not drawn again.
    void aStreamedTokenTouchesOnlyItsRow() {
        openScreen();
        workbench::WorkbenchScreenState& s = state();
        QTRY_VERIFY(!s.lists().listsLoading());
        QList<api::DigitalEmployee> employees;
        for (int i = 1; i <= 3; ++i) {
            api::DigitalEmployee e;
            e.id = i;
            e.name = QStringLiteral("助手%1").arg(i);
            employees << e;
        }
        s.lists().setEmployees(employees);
        s.conversation().open({.kind = workbench::ConvKind::De, .de = s.lists().employees().first()}, false);
        s.conversation().appendEntry(workbench::messageEntry(
            api::Message(qint64(1), QStringLiteral("user"), QStringLiteral("分析一下"), std::nullopt)));
        const workbench::ChatEntryRef reply =
            workbench::messageEntry(api::Message(std::nullopt, QStringLiteral("assistant"), QString()));
        s.conversation().startStreamingEntry(reply);
        s.composer().markBusy();
        s.notify();
        auto* timeline = find<workbench::TimelineView>("chatTimeline");
        QVERIFY(timeline);
        QTRY_COMPARE(timeline->rowCount(), 2);
        QTRY_VERIFY(timeline->rowWidget(0) && timeline->rowWidget(1));
        settle();

        auto* sidebar = qobject_cast<workbench::SidebarView*>(screen->sidebarSlot()->content());
        QVERIFY(sidebar);
        int sidebarChanges = 0;
        connect(sidebar->model(), &QAbstractItemModel::modelReset, this, [&] { ++sidebarChanges; });
        connect(sidebar->model(), &QAbstractItemModel::dataChanged, this, [&] { ++sidebarChanges; });
        auto* answer = qobject_cast<workbench::MessageRow*>(timeline->rowWidget(1));
        QVERIFY(answer);
        int topBarPaints = 0;
        QWidget* topBar = screen->topBarSlot()->content();
        struct PaintCounter : QObject {
            int* count;
            explicit PaintCounter(int* c) : count(c) {}
            bool eventFilter(QObject*, QEvent* e) override {
                if (e->type() == QEvent::Paint)
                    ++*count;
                return false;
            }
        } counter(&topBarPaints);
        topBar->installEventFilter(&counter);

        api::SSEEvent token;
        token.event = QStringLiteral("token");
        token.data = api::Json{{"text", "第一段"}};
        s.onDeSSE(1, token);
        QTRY_COMPARE(answer->revision(), reply->revision);
        QTest::qWait(50); // a render the token might have asked for has run by now
        QCOMPARE(sidebarChanges, 0);
        QCOMPARE(topBarPaints, 0);
        topBar->removeEventFilter(&counter);
    }
};

QTEST_MAIN(TstFrameView)
#include "tst_frame_view.moc"
