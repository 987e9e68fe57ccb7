// The chat panel on screen: the timeline's rows (report runs, bubbles, approval cards, the
// older-messages button) built only for what is in view, a streamed token re-laying one row, the
// keyboard of the timeline and of the composer, the mention popup, uploads from the clipboard and
// the file picker, and the context menu with its forward sheet and transcript dialog.
#include "chat_fixture.h"

#include "ui/notice.h"
#include "ui/overlay.h"
#include "ui/theme.h"
#include "workbench/attachment_thumb.h"
#include "workbench/body_view.h"
#include "workbench/report_fold_group.h"
#include "workbench/typing_dots.h"

#include <QAction>
#include <QClipboard>
#include <QLineEdit>
#include <QMenu>
#include <QPlainTextEdit>
#include <QScrollBar>
#include <QTextDocument>
#include <QToolButton>

using namespace vantrel;
using namespace vantrel::test;
using namespace vantrel::workbench;

namespace {
// A report is an assistant message whose msgType is "report". Reports that follow one another are
// folded into one group in the timeline.
ChatEntryRef report(qint64 id, const QString& text = QStringLiteral("日报：新增线索 4 条")) {
    api::Message m(id, QStringLiteral("assistant"), text);
    m.msgType = QStringLiteral("report");
    return messageEntry(m);
}
// Ids run from 1 to n, and every third message (i % 3 == 0) is the user's. Each body holds bold
// text and a list, so rows are laid out as rich text.
QList<ChatEntryRef> longHistory(int n) {
    QList<ChatEntryRef> out;
    for (int i = 0; i < n; ++i) {
        const bool mine = i % 3 == 0;
        out << messageEntry(
            api::Message(i + 1, mine ? QStringLiteral("user") : QStringLiteral("assistant"),
                         QStringLiteral("第 %1 条：**本周**进展，见下表。\n\n- 事项 A\n- 事项 B").arg(i),
                         QStringLiteral("2026-03-01T09:00:00")));
    }
    return out;
}
} // namespace

// init opens a fresh screen for each slot. The helpers below serve history pages and open a group
// whose mention candidates come from a loaded directory.
class TestChatPanel : public QObject, public ChatFixture {
    Q_OBJECT
private:
    QList<MessageRow*> messageRows() const { return rows<MessageRow>(); }
    // Serves one page with hasMore false, so no further page is offered once it arrives.
    void serveHistory(const api::Json& messages) {
        const api::Json page{{"messages", messages}, {"hasMore", false}};
        server->on("GET", apiPath("/chat/sessions/70/messages"), FakeReply::json(api::dumpJson(page)));
    }
    // The colleagues are named 同事0, 同事1 and so on. The directory must finish loading before the
    // group is shown, so that the mention popup has its candidates. Focusing the input sends the
    // key clicks there.
    void openGroupWithDirectory(int people) {
        api::Json directory = api::Json::array();
        for (int i = 0; i < people; ++i)
            directory.push_back({{"display_name", QStringLiteral("同事%1").arg(i).toStdString()}});
        server->on("GET", apiPath("/directory"), FakeReply::json(api::dumpJson(directory)));
        await(state().lists().loadColleagues());
        QCOMPARE(state().lists().directory().size(), people);
        showGroup({messageEntry(api::Message(1, QStringLiteral("assistant"), QStringLiteral("大家好")))});
        input()->setFocus();
    }

private slots:
    void init() { openScreen(); }
    void cleanup() { tearDown(); }

    void reportRunsBubblesAndTheOlderButton() {
        // Four rows are expected: the load-more button, a group of reports 1 and 2, the user's
        // message, and a group holding only report 4.
        showDe({report(1), report(2), messageEntry(message("user", "今天的安排？")), report(4)}, true, 1);
        QCOMPARE(timeline()->rowCount(), 4);
        auto* more = qobject_cast<LoadMoreRow*>(timeline()->rowWidget(0));
        QVERIFY(more);
        QCOMPARE(more->button()->text(), QStringLiteral("加载更早的消息"));
        const auto groups = rows<ReportFoldGroup>();
        QCOMPARE(groups.size(), 2);
        QCOMPARE(groups[0]->headerText(), QStringLiteral("▸ 本期 2 条主动汇报 · 已折叠"));
        // A group of one report has no fold header.
        QCOMPARE(groups[1]->headerText(), QString());
        // Only the user's message gets a MessageRow, because the reports live inside the fold
        // groups.
        QCOMPARE(messageRows().size(), 1);
        // The button asks for the page before the oldest message.
        server->on("GET", apiPath("/chat/sessions/70/messages"),
                   FakeReply::json(R"({"messages":[],"hasMore":false})"));
        QTest::mouseClick(more->button(), Qt::LeftButton);
        QTRY_COMPARE(server->count(apiPath("/chat/sessions/70/messages")), 1);
        // beforeId is the id of the oldest loaded message, here 1.
        QCOMPARE(server->last(apiPath("/chat/sessions/70/messages"))->query.value("beforeId"),
                 QStringLiteral("1"));
    }

    void anOlderPageKeepsTheReadingPosition() {
        QList<ChatEntryRef> entries;
        for (int i = 0; i < 40; ++i)
            entries << messageEntry(
                api::Message(101 + i, QStringLiteral("assistant"),
                             QStringLiteral("第 %1 条消息\n\n- 要点一\n- 要点二").arg(101 + i)));
        // Shows 40 messages with ids 101 to 140. Jumping to the top brings 101 into view.
        showDe(entries, true, 101);
        timeline()->jumpTo(0);
        settle();
        auto rowOf = [&](qint64 id) -> MessageRow* {
            for (MessageRow* r : messageRows()) {
                if (r->message().id == id)
                    return r;
            }
            return nullptr;
        };
        QVERIFY(rowOf(101));
        // Records where message 101 sits on screen before the older page is inserted above it.
        const int before = rowOf(101)->geometry().top();
        api::Json older = api::Json::array();
        // Twenty older messages, ids 100 down to 81, are served as the next page.
        for (int id = 100; id > 80; --id)
            older.push_back({{"id", id}, {"role", "assistant"}, {"content", "更早的消息"}});
        serveHistory(older);
        QTest::mouseClick(qobject_cast<LoadMoreRow*>(timeline()->rowWidget(0))->button(), Qt::LeftButton);
        // Once the older page is merged, the conversation holds 40 + 20 = 60 entries.
        QTRY_COMPARE(state().conversation().entries().size(), 60);
        waitFrame();
        QVERIFY(rowOf(101));
        // Inserting rows above must not move what is being read, so message 101 stays within 2 px
        // of where it was.
        QVERIFY2(std::abs(rowOf(101)->geometry().top() - before) <= 2,
                 qPrintable(QStringLiteral("%1 -> %2").arg(before).arg(rowOf(101)->geometry().top())));
        QTest::qWait(100); // the state puts the position back again a few times
        settle();
        QVERIFY(rowOf(101) && std::abs(rowOf(101)->geometry().top() - before) <= 2);
    }

    void bubbleSidesBodiesAndTypingDots() {
        // The times matter only for the time line under each bubble.
        const ChatEntryRef mine = messageEntry(message("user", "帮我整理周报", "2026-03-01T09:12:00"));
        const ChatEntryRef empty = messageEntry(message("assistant", "  ", "2026-03-01T09:13:00"));
        showDe({mine, empty});
        QList<MessageRow*> shown = messageRows();
        QCOMPARE(shown.size(), 2);
        MessageRow* own = shown[0];
        QVERIFY(own->bodyView());
        QCOMPARE(own->bodyView()->body()->kind(), RenderedBody::Kind::Plain);
        // The own body starts past the middle of the row, which is how the right side is checked.
        QVERIFY(own->bodyView()->geometry().left() > own->width() / 2); // the right side
        // An empty reply shows only its time line, until it is the streaming entry.
        QVERIFY(!shown[1]->bodyView());
        QVERIFY(!shown[1]->findChild<TypingDots*>());
        QVERIFY(shown[1]->findChild<QLabel*>("messageTime")->isVisible());
        // Making the empty reply the streaming entry gives it a body view and typing dots. After
        // notify, one frame is needed for the rows to update.
        state().conversation().streamInto(empty);
        state().notify();
        waitFrame();
        MessageRow* streaming = messageRows()[1];
        QVERIFY(streaming->bodyView());
        QVERIFY(streaming->findChild<TypingDots*>());
        // The streaming reply sits on the left, like other replies.
        QVERIFY(streaming->bodyView()->geometry().left() < streaming->width() / 2);
    }

    // A group: the DE's reply and a colleague's message on the left under their names, the
    // user's own on the right under theirs.
    void groupLabelsWithAiChip() {
        api::Message de = message("assistant", "收到");
        de.senderName = QStringLiteral("小析");
        api::Message own = message("", "@小析 看下发布计划");
        // Sender id 1 is shown as the user's own message, labelled as theirs and placed on the
        // right.
        own.senderId = 1;
        api::Message colleague = message("user", "原型已更新，大家会前看一下");
        colleague.senderId = 2;
        colleague.senderName = QStringLiteral("王敏");
        // The DE's name is in the employee list, and its row shows the AI chip. The colleague's
        // row hides it.
        state().lists().setEmployees({employee(7, QStringLiteral("小析"))});
        showGroup({messageEntry(de), messageEntry(own), messageEntry(colleague)});
        const auto shown = messageRows();
        QCOMPARE(shown[0]->findChild<QLabel*>("senderLabel")->text(), QStringLiteral("小析："));
        QVERIFY(shown[0]->findChild<QLabel*>("aiChip")->isVisible());
        QCOMPARE(shown[1]->findChild<QLabel*>("senderLabel")->text(), QStringLiteral("我自己："));
        QVERIFY(shown[1]->bodyView()->geometry().left() > shown[1]->width() / 2);
        MessageRow* theirs = shown[2];
        QCOMPARE(theirs->findChild<QLabel*>("senderLabel")->text(), QStringLiteral("王敏："));
        QVERIFY(!theirs->findChild<QLabel*>("aiChip")->isVisible());
        // 14 is the box's inner padding, so the box itself starts at the row's left edge, as the
        // sender label does at 0.
        QCOMPARE(theirs->bodyView()->geometry().left(), 14); // inside the left-hand box
        QCOMPARE(theirs->bodyView()->objectName(), QStringLiteral("messageBody"));
        QCOMPARE(theirs->findChild<QLabel*>("senderLabel")->geometry().left(), 0);
    }

    // Rows laid out again while the panel is hidden (the window resized behind another screen)
    // keep the reply's "AI" mark beside its time, not on it.
    void theTimeLineKeepsItsAiMarkWhenLaidOutHidden() {
        showDe({messageEntry(message("assistant", "本月差旅预算剩余 12,480 元。", "2026-03-01T09:13:00"))});
        auto lineOf = [this] {
            // The last visible aiChip is the one that counts, since a row may hold several labels
            // of that name with only one shown.
            MessageRow* row = messageRows().value(0);
            QLabel* time = row ? row->findChild<QLabel*>("messageTime") : nullptr;
            QLabel* chip = nullptr;
            for (QLabel* c : row ? row->findChildren<QLabel*>("aiChip") : QList<QLabel*>()) {
                if (!c->isHidden())
                    chip = c;
            }
            return std::pair{chip, time};
        };
        // Unpacks the chip and the time label found in the first row.
        auto [chip, time] = lineOf();
        QVERIFY(chip && time && !time->text().isEmpty());
        QVERIFY(!chip->geometry().intersects(time->geometry()));
        // The panel is hidden while the window resizes, so the rows are laid out without being
        // shown. The mark must still end before the time begins.
        panel()->hide();
        window->resize(900, 600);
        settle();
        panel()->show();
        waitFrame();
        std::tie(chip, time) = lineOf();
        QVERIFY(chip && time);
        QVERIFY2(chip->geometry().right() < time->geometry().left(),
                 qPrintable(QStringLiteral("chip %1, time %2").arg(chip->geometry().right()).arg(time->geometry().left())));
    }

    void longTimelineBuildsOnlyWhatIsInView() {
        // The model has 2000 rows, but fewer than 80 row widgets are built.
        showDe(longHistory(2000));
        QCOMPARE(timeline()->rowCount(), 2000);
        QVERIFY2(timeline()->builtRows() < 80, qPrintable(QString::number(timeline()->builtRows())));
        // Opened at its end; the last row is built and on screen.
        QCOMPARE(timeline()->offset(), timeline()->maxExtent());
        QVERIFY(timeline()->rowWidget(1999));
        timeline()->jumpTo(0);
        settle();
        QVERIFY(timeline()->rowWidget(0));
        // After the jump to the top, the last row's widget is gone, because rows out of view are
        // not kept.
        QVERIFY(!timeline()->rowWidget(1999));
        QVERIFY(timeline()->builtRows() < 80);
        timeline()->jumpTo(timeline()->maxExtent());
        settle();
        QVERIFY(timeline()->rowWidget(1999));
    }

    // A bubble takes at most 76 % of the row: a long text fills that column and wraps, on the
    // right for the user's own, on the left for everyone else's; a short one hugs its side.
    void bubbleColumnIsThreeQuartersOfTheRow_data() {
        QTest::addColumn<QString>("role");
        QTest::addColumn<int>("length");
        QTest::newRow("mine, long") << "user" << 300;
        QTest::newRow("a reply, long") << "assistant" << 300;
        QTest::newRow("mine, short") << "user" << 4;
        QTest::newRow("a reply, short") << "assistant" << 4;
    }
    void bubbleColumnIsThreeQuartersOfTheRow() {
        QFETCH(QString, role);
        QFETCH(int, length);
        QString words;
        // Repeats four characters up to the given length. The text has no spaces, so it wraps by
        // width alone.
        for (int i = 0; i < length; ++i)
            words += QChar(u"进展顺利"[i % 4]);
        showDe({messageEntry(message(role, words))});
        MessageRow* row = messageRows().at(0);
        const int width = row->width();
        // A row wider than 500 keeps the long and short cases clearly apart.
        QVERIFY(width > 500);
        // The box around the text: 14 px inside it on either side.
        const QRect text = row->bodyView()->geometry();
        // The box's edges are the text's edges widened by 14 px of padding on each side.
        const int left = text.left() - 14;
        const int right = text.left() + text.width() + 14;
        const bool mine = role == "user";
        QCOMPARE(mine ? right : left, mine ? width : 0);
        // For a row 1000 wide the column is 760, so a long text's box must be between 736 and 760
        // wide.
        const int column = int(width * 0.76);
        if (length > 100) {
            QVERIFY2(right - left <= column && right - left >= column - 24,
                     qPrintable(QStringLiteral("box %1 of a row of %2").arg(right - left).arg(width)));
            QVERIFY(row->bodyView()->height() > 3 * row->fontMetrics().height()); // it wraps
        } else {
            // A four-character text gives a box narrower than a quarter of the row.
            QVERIFY(right - left < width / 4);
        }
    }

    void aStreamedTokenReLaysItsRowOnly() {
        // 300 older messages, with the streaming reply at index 300 at the end.
        QList<ChatEntryRef> entries = longHistory(300);
        const ChatEntryRef reply = messageEntry(message("assistant", "正在"));
        entries << reply;
        showDe(entries);
        auto& s = state();
        s.conversation().streamInto(reply);
        s.notify();
        waitFrame();
        // Keeps the widgets of rows 299 and 300, to show below that they are reused rather than
        // rebuilt.
        QWidget* before = timeline()->rowWidget(299);
        auto* row = qobject_cast<MessageRow*>(timeline()->rowWidget(300));
        QVERIFY(row && before);
        const int height = timeline()->rowHeight(300);
        // Thirty tokens are each touched and notified with no frame in between. The one frame
        // afterwards must update row 300 in place.
        for (int i = 0; i < 30; ++i) {
            reply->message->content += QStringLiteral("生成第 %1 段内容，").arg(i);
            reply->touch();
            s.notify();
        }
        waitFrame();
        QCOMPARE(timeline()->rowWidget(300), row); // the same row, shown again
        // The row above is not rebuilt: only the streaming row is laid out again.
        QCOMPARE(timeline()->rowWidget(299), before);
        QVERIFY(row->bodyView()->body()->text().endsWith(QStringLiteral("生成第 29 段内容，")));
        // The row grows taller and the view stays at its end, so the newest text stays visible.
        QVERIFY(timeline()->rowHeight(300) > height);
        // Still at the end: the new text is in view.
        QCOMPARE(timeline()->offset(), timeline()->maxExtent());
    }

    void streamedTextInParts_data() {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QStringList>("parts");
        // Text is split into parts at blank lines, except inside a code fence or a file block,
        // whose blank lines stay within one part.
        QTest::newRow("one paragraph") << "正在生成" << QStringList{"正在生成"};
        QTest::newRow("two") << "第一段\n\n第二段" << QStringList{"第一段", "第二段"};
        // A trailing blank line is not yet a split: the part stays "第一段\n\n" until more text
        // arrives.
        QTest::newRow("a blank line still open") << "第一段\n\n" << QStringList{"第一段\n\n"};
        QTest::newRow("code keeps its blank lines")
            << "说明\n\n```\nint a;\n\nint b;\n```\n\n结论"
            << QStringList{"说明", "```\nint a;\n\nint b;\n```", "结论"};
        // An unclosed fence keeps everything after it in one part.
        QTest::newRow("an open code block")
            << "说明\n\n```py\nx = 1\n\ny" << QStringList{"说明", "```py\nx = 1\n\ny"};
        QTest::newRow("a list's lines stay together") << "- a\n- b" << QStringList{"- a\n- b"};
        QTest::newRow("a file block keeps its blank lines")
            << "附件：\n\n<file name=\"a.txt\">第一行\n\n第二行</file>\n\n请查收"
            << QStringList{"附件：", "<file name=\"a.txt\">第一行\n\n第二行</file>", "请查收"};
        // An unclosed file block keeps the rest in one part, and the tag matches in upper case
        // too.
        QTest::newRow("a file block still arriving")
            << "附件：\n\n<FILE name=\"a.txt\">第一行\n\n第二"
            << QStringList{"附件：", "<FILE name=\"a.txt\">第一行\n\n第二"};
        // A fence opened inside a file block ends with that block, so "结论" still becomes a part of
        // its own.
        QTest::newRow("a fence inside a file block")
            << "<file name=\"a.md\">```\n\nx</file>\n\n结论"
            << QStringList{"<file name=\"a.md\">```\n\nx</file>", "结论"};
    }
    void streamedTextInParts() {
        QFETCH(QString, text);
        QFETCH(QStringList, parts);
        QCOMPARE(TimelineView::streamingParts(text), parts);
    }

    // A reply being streamed shows what the finished reply shows: a file block with blank lines
    // in it is one part and goes whole, never half-shown with a stray "</file>".
    void aStreamedFileBlockShowsAsTheFinishedReply() {
        const ChatEntryRef reply = messageEntry(message(
            "assistant",
            "附件如下：\n\n<file name=\"纪要.txt\" type=\"text/plain\">第一行\n\n第二行</file>\n\n请查收"));
        showDe({reply});
        // Joins the trimmed plain text of every body view in the row, dropping empty ones, so the
        // finished and streaming forms can be compared.
        auto shownText = [&] {
            QStringList texts;
            for (BodyView* view : messageRows().at(0)->bodyViews())
                texts << view->body()->document()->toPlainText().trimmed();
            texts.removeAll(QString());
            return texts.join(QLatin1Char('\n'));
        };
        const QString finished = shownText();
        // The file block appears in neither body; only the text around it does.
        QCOMPARE(finished, QStringLiteral("附件如下：\n请查收"));
        // Streaming the same finished text must give the same bodies.
        state().conversation().streamInto(reply);
        state().notify();
        waitFrame();
        QVERIFY(messageRows().at(0)->findChild<TypingDots*>());
        QCOMPARE(shownText(), finished);
    }

    void arrowKeysScrollTheTimeline() {
        showDe(longHistory(60));
        // Every row measured once, so that no estimate moves the offsets below.
        for (double y = timeline()->maxExtent(); y > 0; y -= 300) {
            timeline()->jumpTo(y);
            settle();
        }
        timeline()->jumpTo(500);
        settle();
        QCOMPARE(timeline()->offset(), 500.0);
        timeline()->setFocus();
        QTest::keyClick(timeline(), Qt::Key_Down);
        // Each arrow moves the offset by 90: Down takes 500 to 590, and two Ups take 590 to 410.
        QTRY_COMPARE(timeline()->offset(), 590.0);
        QTest::keyClick(timeline(), Qt::Key_Up);
        QTest::keyClick(timeline(), Qt::Key_Up);
        QTRY_COMPARE(timeline()->offset(), 410.0);
        QTest::keyClick(timeline(), Qt::Key_Space); // passed on: no move
        QTest::qWait(150);
        QCOMPARE(timeline()->offset(), 410.0);
        timeline()->jumpTo(30);
        // From 30, one Up would go below zero, so it stops at 0.
        QTest::keyClick(timeline(), Qt::Key_Up);
        QTRY_COMPARE(timeline()->offset(), 0.0);
    }

    void jumpButtonScrollsToTheEnd() {
        showDe(longHistory(80));
        timeline()->jumpTo(0);
        settle();
        // showJump is set once the view is away from its end.
        QTRY_VERIFY(state().conversation().showJump());
        waitFrame();
        auto* jump = find<QToolButton>("jumpButton");
        QVERIFY(jump->isVisible());
        QTest::mouseClick(jump, Qt::LeftButton);
        // The jump button scrolls all the way to the end, after which showJump clears.
        QTRY_COMPARE(timeline()->offset(), timeline()->maxExtent());
        QTRY_VERIFY(!state().conversation().showJump());
    }

    void enterSendsShiftEnterBreaksTheLine_data() {
        QTest::addColumn<QString>("typed");
        QTest::addColumn<int>("modifiers");
        QTest::addColumn<int>("posts");
        QTest::addColumn<QString>("left");
        // posts is the number of chat requests the row expects, and left is the text the input
        // should still hold.
        QTest::newRow("Enter sends") << "整理周报" << int(Qt::NoModifier) << 1 << "";
        QTest::newRow("keypad Enter sends") << "整理周报" << int(Qt::KeypadModifier) << 1 << "";
        QTest::newRow("blank: nothing") << "   " << int(Qt::NoModifier) << 0 << "   ";
        QTest::newRow("Shift+Enter: a new line") << "第一行" << int(Qt::ShiftModifier) << 0 << "第一行\n";
    }
    void enterSendsShiftEnterBreaksTheLine() {
        QFETCH(QString, typed);
        QFETCH(int, modifiers);
        QFETCH(int, posts);
        QFETCH(QString, left);
        showDe({messageEntry(message("assistant", "你好"))});
        // An SSE reply keeps the first answer streaming, so a second Enter finds the composer
        // busy.
        server->sse("POST", apiPath("/chat"));
        input()->setFocus();
        input()->insertPlainText(typed);
        // Keypad Enter arrives as Key_Enter with the keypad modifier; the other rows use Return.
        const Qt::Key key = modifiers == int(Qt::KeypadModifier) ? Qt::Key_Enter : Qt::Key_Return;
        QTest::keyClick(input(), key, Qt::KeyboardModifiers(modifiers));
        if (posts)
            QTest::keyClick(input(), key, Qt::KeyboardModifiers(modifiers)); // a second Enter
        waitFrame();
        // The count must reach the expected number and still be there after another 20 ms.
        QTRY_COMPARE(server->count(apiPath("/chat")), posts);
        QTest::qWait(20);
        QCOMPARE(server->count(apiPath("/chat")), posts); // the second Enter finds the reply running
        // When nothing is sent, the input keeps what was typed, whether blank text or
        // Shift+Enter's new line. A send clears it.
        if (posts == 0)
            QCOMPARE(input()->toPlainText(), left);
        else
            QCOMPARE(input()->toPlainText(), QString());
    }

    // The keyboard stays in the composer: while a reply streams (Enter is taken and sends
    // nothing), after the send button, and after a sheet or a dialog closes. An Enter at whatever
    // holds the focus then never opens anything (the top bar's user chip opens "个人资料").
    void focusStaysInTheComposer_data() {
        QTest::addColumn<QString>("send"); // how a message goes first: "", "enter", "button"
        QTest::addColumn<QString>("then"); // "", "sheet", "dialog"
        QTest::newRow("Enter sends, a reply streams") << "enter"
                                                      << "";
        QTest::newRow("the send button") << "button"
                                         << "";
        // "empty" clicks send with nothing typed: nothing goes, and the focus stays in the input.
        QTest::newRow("the send button with nothing to send") << "empty"
                                                              << "";
        QTest::newRow("a sheet closes") << ""
                                        << "sheet";
        QTest::newRow("a dialog closes while a reply streams") << "enter"
                                                               << "dialog";
    }
    void focusStaysInTheComposer() {
        QFETCH(QString, send);
        QFETCH(QString, then);
        showDe({messageEntry(message("assistant", "你好"))});
        server->sse("POST", apiPath("/chat"));
        // The window must be active for the focus checks to mean anything.
        window->activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(window.get()));
        input()->setFocus(Qt::MouseFocusReason);
        QTRY_VERIFY(input()->hasFocus());
        if (send == "empty") {
            QTest::mouseClick(find<QPushButton>("sendButton"), Qt::LeftButton);
            waitFrame();
            QVERIFY(input()->hasFocus());
        } else if (!send.isEmpty()) {
            input()->insertPlainText(QStringLiteral("写一份总结"));
            if (send == "enter")
                QTest::keyClick(input(), Qt::Key_Return);
            else
                QTest::mouseClick(find<QPushButton>("sendButton"), Qt::LeftButton);
            QTRY_COMPARE(server->count(apiPath("/chat")), 1);
            waitFrame();
            // The composer is busy with the streaming reply, yet the input stays enabled and
            // focused so typing can go on.
            QVERIFY(state().composer().busy());
            QVERIFY(input()->isEnabled());
            QVERIFY(input()->hasFocus());
            input()->insertPlainText(QStringLiteral("再补充一点"));
        }
        if (then == "sheet") {
            // The forward sheet takes the focus. Escape at whatever holds the focus closes the
            // sheet, and the focus must then come back to the input.
            QPointer<ui::Overlay> sheet = panel()->forwardMessage(QStringLiteral("你好"));
            QTRY_VERIFY(!input()->hasFocus());
            QTest::keyClick(QApplication::focusWidget(), Qt::Key_Escape);
            QTRY_VERIFY(!sheet);
        } else if (then == "dialog") {
            menu("profile");
            QPointer<QDialog> dialog;
            QTRY_VERIFY((dialog = find<QDialog>("profileDialog")) && dialog->isVisible());
            QTRY_VERIFY(!input()->hasFocus());
            // Closes the profile dialog with its own button, then reactivates the window.
            dialog->findChild<QPushButton*>("closeButton")->click();
            QTRY_VERIFY(!dialog || !dialog->isVisible());
            window->activateWindow(); // as the window manager does when a dialog goes
            QVERIFY(QTest::qWaitForWindowActive(window.get()));
        }
        QTRY_VERIFY(input()->hasFocus());
        // Enter goes to the focused widget, which must be the input. No dialog opens, and a busy
        // composer sends no second message.
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Return);
        waitFrame();
        QVERIFY(dialogs<QDialog>().isEmpty());
        QCOMPARE(server->count(apiPath("/chat")), send.isEmpty() || send == "empty" ? 0 : 1);
        QVERIFY(input()->hasFocus());
    }

    void actionButtonFollowsTheConversation() {
        showDe({messageEntry(message("assistant", "你好"))});
        auto* send = find<QPushButton>("sendButton");
        auto* stop = find<QPushButton>("stopButton");
        QVERIFY(send->isVisible() && send->isEnabled() && !stop->isVisible());
        // The send button is at least 64 × 44.
        QVERIFY(send->width() >= 64 && send->height() >= 44);
        server->sse("POST", apiPath("/chat"));
        state().composer().setText(QStringLiteral("写一份总结"));
        // Sending through the state, not by a click, starts the streaming reply.
        state().send();
        waitFrame();
        QVERIFY(stop->isVisible() && !send->isVisible());
        QCOMPARE(stop->toolTip(), QStringLiteral("停止生成"));
        QVERIFY(input()->isEnabled()); // the keyboard stays here; Enter only sends nothing
        // Stop ends the busy state and brings the send button back.
        QTest::mouseClick(stop, Qt::LeftButton);
        waitFrame();
        QVERIFY(!state().composer().busy());
        QVERIFY(send->isVisible());

        // A direct conversation while its message is sent: "发送", disabled.
        const workbench::OpenConversation& c = state().conversation();
        // Reopens the same conversation as a direct message, keeping the DE, peer, group and both
        // ids, so that only the kind changes.
        state().conversation().open(
            {ConvKind::Dm, c.currentDe(), c.currentPeer(), c.currentGroup(), c.convId(), c.deSessionId()},
            false);
        state().composer().markBusy();
        state().notify();
        waitFrame();
        // For a direct conversation, a busy composer shows send disabled and no stop button.
        QVERIFY(send->isVisible() && !send->isEnabled() && !stop->isVisible());
        // A group without its conversation: nothing may be sent.
        state().composer().markIdle();
        // With nullopt as the group's conversation, both the input and send are disabled, and the
        // input shows the "choose a conversation" hint.
        showGroup({messageEntry(message("assistant", "hi"))}, std::nullopt);
        QVERIFY(!send->isEnabled());
        QVERIFY(!input()->isEnabled());
        QCOMPARE(input()->placeholderText(), QStringLiteral("请先选择左侧会话"));
    }

    // The input's hint once a conversation is open, for every way of opening one; the hint on
    // screen is repainted, not only set.
    void hintOnEveryKindOfSelection_data() {
        QTest::addColumn<QString>("edition");
        QTest::addColumn<QString>("open");
        QTest::addColumn<QString>("hint");
        const QString task = "给数字员工下达任务，回车发送（Shift+Enter 换行，Ctrl/Cmd+V 粘贴图片）";
        const QString tutor =
            "向老师提问，或让老师出题练习（回车发送，Shift+Enter 换行，Ctrl/Cmd+V 粘贴图片）";
        QTest::newRow("DE") << "standard"
                            << "de" << task;
        QTest::newRow("DE without a session") << "standard"
                                              << "de-new" << task;
        QTest::newRow("tutor") << "education"
                               << "de" << tutor;
        QTest::newRow("task session") << "standard"
                                      << "task" << task;
        QTest::newRow("group") << "standard"
                               << "group" << task;
        // A colleague's conversation is never offered as a task for a digital employee.
        const auto to = [](const char* name) {
            return QStringLiteral("给 %1 发送消息，回车发送（Shift+Enter 换行，Ctrl/Cmd+V 粘贴图片）")
                .arg(QString::fromUtf8(name));
        };
        QTest::newRow("colleague") << "standard"
                                   << "peer" << to("李雷");
        QTest::newRow("DM by conversation id") << "standard"
                                               << "dm-by-id" << to("李雷");
        QTest::newRow("member with a conversation") << "standard"
                                                    << "member" << to("李雷");
        QTest::newRow("new member") << "standard"
                                    << "member-new"
                                    << "给 李雷 发送消息，回车发送（Shift+Enter 换行，Ctrl/Cmd+V 粘贴图片）";
    }
    void hintOnEveryKindOfSelection() {
        QFETCH(QString, edition);
        QFETCH(QString, open);
        QFETCH(QString, hint);
        // A screen whose lists load without a notice: nothing but the hint repaints the input.
        tearDown();
        // The screen is rebuilt with its own server replies, so the lists load without a notice
        // and only the new hint can cause a repaint.
        setUpServer();
        const QByteArray peers = R"([{"conversationId":35,"peer":{"id":8,"display_name":"李雷"}}])";
        server->on("GET", apiPath("/chat/digital-employees"), FakeReply::json(R"([{"id":7,"name":"小析"}])"));
        // "member-new" gets no peers, so opening 李雷 as a member finds no conversation.
        server->on("GET", apiPath("/chat/peers"), FakeReply::json(open == "member-new" ? "[]" : peers));
        server->on("GET", apiPath("/chat/groups"), FakeReply::json(R"([{"id":9,"name":"产品组"}])"));
        server->on("GET", apiPath("/notifications/unread-count"), FakeReply::json(R"({"count":0})"));
        // "de-new" gets no sessions, so the DE opens without one.
        server->on("GET", apiPath("/chat/sessions"),
                   FakeReply::json(open == "de-new" ? "[]" : R"([{"id":70,"digital_employee_id":7}])"));
        const api::Json empty{{"messages", api::Json::array()}, {"hasMore", false}};
        // Serves empty histories for DE session 70, group 9 and peer conversation 35.
        for (const char* family : {"sessions/70", "groups/9", "peers/35"})
            server->on("GET", apiPath(QStringLiteral("/chat/%1/messages").arg(QLatin1String(family))),
                       FakeReply::json(api::dumpJson(empty)));
        openScreen(edition);
        auto& s = state();
        // The lists must be loaded before the starting hint is checked.
        QTRY_VERIFY(!s.lists().listsLoading());
        waitFrame();
        QCOMPARE(ui::Notice::current(window.get()), QString());
        QCOMPARE(input()->placeholderText(), QStringLiteral("请先选择左侧会话"));
        // Paints of the input's text area from here on.
        struct Paints : QObject {
            // Counts each Paint event that reaches the input's viewport. The filter returns false,
            // so painting still goes ahead.
            int count = 0;
            bool eventFilter(QObject*, QEvent* e) override {
                count += e->type() == QEvent::Paint;
                return false;
            }
        } paints;
        // Without focus no caret blinks, so any paint counted below comes from the hint changing.
        input()->clearFocus(); // no caret blinking in it
        waitFrame();
        input()->viewport()->installEventFilter(&paints);

        // The open column chooses how the conversation is opened. The last branch covers both
        // member rows.
        if (open.startsWith("de"))
            await(s.selectDE(employee(7, QStringLiteral("小析"))));
        else if (open == "task")
            await(s.openTaskSession(7));
        else if (open == "group")
            await(s.selectGroup(s.lists().groups().at(0)));
        else if (open == "peer")
            await(s.selectPeer(s.lists().peers().at(0)));
        else if (open == "dm-by-id")
            await(s.openDMByConv(35));
        else
            await(s.selectMember(api::Json{{"id", 8}, {"display_name", "李雷"}}));
        QTRY_COMPARE(input()->placeholderText(), hint);
        waitFrame();
        // A paint after the hint changes shows that the hint on screen was repainted, not only
        // set.
        if (hint != QStringLiteral("请先选择左侧会话"))
            QVERIFY(paints.count > 0);
        QVERIFY(input()->isEnabled());
        input()->viewport()->removeEventFilter(&paints);
    }

    void mentionPopupKeys() {
        openGroupWithDirectory(6);
        input()->insertPlainText(QStringLiteral("请 @同"));
        waitFrame();
        // The popup opens for "@同" and lists all six names, since each begins with 同.
        MentionPopup* popup = composer()->mentionPopup();
        QVERIFY(popup->isVisible());
        QCOMPARE(popup->items().size(), 6);
        QCOMPARE(popup->index(), 0);
        QVERIFY(popup->height() <= MentionPopup::kMaxHeight);
        // Up on the first wraps to the last, which scrolls into view.
        QTest::keyClick(input(), Qt::Key_Up);
        // Up at index 0 wraps to 5, the last entry, and the popup scrolls that entry into view.
        QCOMPARE(state().composer().mentionIndex(), 5);
        QTRY_VERIFY(popup->verticalScrollBar()->value() > 0);
        QTest::keyClick(input(), Qt::Key_Down);
        QCOMPARE(state().composer().mentionIndex(), 0);
        // Down from 0 selects 同事1. Return inserts its name and a space in place of "同", moves the
        // cursor to the end and closes the popup without sending.
        QTest::keyClick(input(), Qt::Key_Down);
        QTest::keyClick(input(), Qt::Key_Return);
        waitFrame();
        QCOMPARE(input()->toPlainText(), QStringLiteral("请 @同事1 "));
        QCOMPARE(input()->textCursor().position(), int(input()->toPlainText().size()));
        QVERIFY(!state().composer().mentionOpen());
        QVERIFY(!popup->isVisible());
        // Choosing a name is not a send, so the group message endpoint receives nothing.
        QCOMPARE(server->count(apiPath("/chat/group/9/message")), 0);
        // Escape closes the popup and keeps the text.
        input()->insertPlainText(QStringLiteral("@"));
        // A new "@" reopens the popup, and Escape then closes it and leaves the text as typed.
        waitFrame();
        QVERIFY(popup->isVisible());
        QTest::keyClick(input(), Qt::Key_Escape);
        waitFrame();
        QVERIFY(!popup->isVisible());
        QCOMPARE(input()->toPlainText(), QStringLiteral("请 @同事1 @"));
    }

    // The input is one line tall at rest beside a hint that fits on one line, as tall as the
    // send button; a hint that wraps in a narrow window shows whole; typed text takes 1 to 4
    // lines.
    void inputLines_data() {
        QTest::addColumn<int>("windowWidth");
        QTest::addColumn<QString>("typed");
        QTest::addColumn<int>("lines");
        // Window widths of 1400 and 900 decide whether the hint fits on one line or wraps to two.
        QTest::newRow("at rest") << 1400 << "" << 1;
        QTest::newRow("at rest, the hint wraps") << 900 << "" << 2;
        QTest::newRow("a line typed in a narrow window") << 900 << "好" << 1;
        QTest::newRow("two lines typed") << 1400 << "第一行\n第二行" << 2;
        QTest::newRow("six lines typed") << 1400 << "1\n2\n3\n4\n5\n6" << 4;
    }
    void inputLines() {
        QFETCH(int, windowWidth);
        QFETCH(QString, typed);
        QFETCH(int, lines);
        showDe({messageEntry(message("assistant", "你好"))});
        window->resize(windowWidth, 800);
        waitFrame();
        input()->setPlainText(typed);
        waitFrame();
        QCOMPARE(input()->placeholderText(),
                 QStringLiteral("给数字员工下达任务，回车发送（Shift+Enter 换行，Ctrl/Cmd+V 粘贴图片）"));
        const int line = input()->fontMetrics().lineSpacing();
        // Height is lines × line spacing, plus 10 px of padding at top and bottom, plus 8, and
        // never under 44. With a line spacing of 20, six typed lines are capped at 4, giving 80 +
        // 28 = 108.
        QCOMPARE(input()->height(), std::max(44, lines * line + 2 * 10 + 8));
        QVERIFY(input()->viewport()->height() >= lines * line); // every line in view, the hint's too
        // At one line, the input matches the send button's height.
        if (lines == 1)
            QCOMPARE(input()->height(), find<QPushButton>("sendButton")->height());
    }

    void mentionPopupWithoutCandidatesLetsEnterSend() {
        openGroupWithDirectory(2);
        server->sse("POST", apiPath("/chat/group/9/message"));
        input()->insertPlainText(QStringLiteral("@无此人"));
        waitFrame();
        // The popup is open but has no candidates, so Return passes through it and sends.
        QVERIFY(composer()->mentionPopup()->isVisible());
        QVERIFY(composer()->mentionPopup()->items().isEmpty());
        QTest::keyClick(input(), Qt::Key_Return);
        QTRY_COMPARE(server->count(apiPath("/chat/group/9/message")), 1);
    }

    void tapOnACandidateChoosesIt() {
        openGroupWithDirectory(3);
        input()->insertPlainText(QStringLiteral("@"));
        waitFrame();
        MentionPopup* popup = composer()->mentionPopup();
        const int rowH = ui::theme::size::mentionRowHeight;
        // The click lands in the middle of the third row, below the top padding, so it picks 同事2.
        QTest::mouseClick(popup->viewport(), Qt::LeftButton, {},
                          QPoint(40, MentionPopup::kPad + rowH * 2 + rowH / 2));
        waitFrame();
        QCOMPARE(input()->toPlainText(), QStringLiteral("@同事2 "));
        // The initial keeps the whole emoji sequence joined by a zero-width joiner. An empty name
        // gives "?".
        QCOMPARE(MentionPopup::initial(QStringLiteral("👩‍💻工程师")),
                 QStringLiteral("👩‍💻"));
        QCOMPARE(MentionPopup::initial(QString()), QStringLiteral("?"));
    }

    void pasteUploadsAnImageOnly_data() {
        QTest::addColumn<bool>("image");
        QTest::newRow("text only") << false;
        QTest::newRow("an image") << true;
    }
    void pasteUploadsAnImageOnly() {
        QFETCH(bool, image);
        showDe({messageEntry(message("assistant", "你好"))});
        QImage picture(8, 8, QImage::Format_ARGB32);
        picture.fill(Qt::red);
        // The first service supplies the clipboard's image, and a null QImage stands for a
        // clipboard without one.
        composer()->setServices({[&] { return image ? picture : QImage(); }, {}});
        QApplication::clipboard()->setText(QStringLiteral("剪贴板文字"));
        // The upload is held so the uploading label can be checked before the upload ends.
        server->hold("POST", apiPath("/uploads"),
                     FakeReply::json(R"({"name":"pasted.png","key":"k9","url":"data:,"})"));
        input()->setFocus();
        QTest::keyClick(input(), Qt::Key_V, Qt::ControlModifier);
        // Ctrl+V pastes the clipboard text in both cases; only an image is also uploaded.
        QCOMPARE(input()->toPlainText(), QStringLiteral("剪贴板文字"));
        if (!image) {
            QTest::qWait(30);
            QCOMPARE(server->count(apiPath("/uploads")), 0);
            return;
        }
        QTRY_COMPARE(server->count(apiPath("/uploads")), 1);
        waitFrame();
        // The label shows while the held upload is pending.
        QVERIFY(shown<QLabel>("uploadingLabel"));
        QCOMPARE(find<QLabel>("uploadingLabel")->text(), QStringLiteral("附件上传中…"));
        // Another paste meanwhile is ignored; sending stays possible.
        QTest::keyClick(input(), Qt::Key_V, Qt::ControlModifier);
        // A second paste during the upload sends nothing more, and the send button stays enabled.
        QVERIFY(find<QPushButton>("sendButton")->isEnabled());
        server->release("POST", apiPath("/uploads"));
        QTRY_COMPARE(state().composer().attachments().size(), 1);
        QCOMPARE(server->count(apiPath("/uploads")), 1);
        const auto request = server->last(apiPath("/uploads"));
        // The pasted image is uploaded under a file name of the form "pasted-…png".
        QVERIFY(request->parts[0].fileName.startsWith(QStringLiteral("pasted-")));
        QVERIFY(request->parts[0].fileName.endsWith(QStringLiteral(".png")));
        waitFrame();
        QVERIFY(!shown<QLabel>("uploadingLabel"));
        auto* thumb = find<QWidget>("composerAttachments")->findChild<AttachmentThumb*>();
        QVERIFY(thumb && thumb->isRemovable());
    }

    void pickedFilesAttachAndRemove() {
        showDe({messageEntry(message("assistant", "你好"))});
        QTemporaryDir files;
        const QString path = files.filePath(QStringLiteral("方案.docx"));
        QFile f(path);
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.write("doc");
        f.close();
        int picks = 0;
        // The picker service hands back the temporary file through done, so no real dialog opens.
        composer()->setServices({{}, [&](QWidget*, std::function<void(QStringList)> done) {
                                     ++picks;
                                     done({path});
                                 }});
        server->on("POST", apiPath("/uploads"), FakeReply::json(R"({"name":"方案.docx","key":"k5"})"));
        auto* attach = find<QToolButton>("attachButton");
        QCOMPARE(attach->toolTip(), QStringLiteral("附件"));
        QTest::mouseClick(attach, Qt::LeftButton);
        QTRY_COMPARE(state().composer().attachments().size(), 1);
        waitFrame();
        auto* thumb = find<QWidget>("composerAttachments")->findChild<AttachmentThumb*>();
        QVERIFY(thumb && thumb->isRemovable());
        QCOMPARE(picks, 1);
        // A cancelled picker changes nothing.
        composer()->setServices({{}, [&](QWidget*, std::function<void(QStringList)> done) { done({}); }});
        // A picker that returns no paths leaves the upload count at one.
        QTest::mouseClick(attach, Qt::LeftButton);
        QTest::qWait(20);
        QCOMPARE(server->count(apiPath("/uploads")), 1);
        // Removing the only attachment hides the attachment strip.
        state().composer().removeAttachment(0);
        waitFrame();
        QVERIFY(!shown<QWidget>("composerAttachments"));
    }

    void contextMenuCopyForwardTranscribe() {
        api::Message voice = message("assistant", "语音消息");
        voice.attachments = {api::Attachment(QStringLiteral("a.m4a"), std::nullopt, QStringLiteral("v1"), 3,
                                             QStringLiteral("voice"), std::nullopt, QStringLiteral("第一段")),
                             api::Attachment(QStringLiteral("b.m4a"), std::nullopt, QStringLiteral("v2"), 3,
                                             QStringLiteral("voice"), std::nullopt,
                                             QStringLiteral("第二段"))};
        showDe({messageEntry(voice), messageEntry(message("user", "普通消息"))});
        api::Peer peer;
        peer.peerId = 55;
        peer.name = QStringLiteral("王磊");
        state().lists().setPeers({peer});

        // The second entry is the plain user message, whose menu offers copy and forward only.
        QMenu* plain = panel()->bubbleContextMenuBuilder(*state().conversation().entries()[1]->message,
                                                         panel(), QPoint(10, 10));
        QStringList texts;
        for (QAction* a : plain->actions())
            texts << a->text();
        QCOMPARE(texts, (QStringList{"复制", "转发"}));
        plain->findChild<QAction*>("copyAction")->trigger();
        QCOMPARE(QApplication::clipboard()->text(), QStringLiteral("普通消息"));
        // Copying also shows the "已复制" notice.
        QTRY_COMPARE(ui::Notice::current(panel()), QStringLiteral("已复制"));
        plain->close();

        QMenu* menu = panel()->bubbleContextMenuBuilder(voice, panel(), QPoint(10, 10));
        // A voice message adds exactly one transcribe action.
        QCOMPARE(menu->findChildren<QAction*>("transcribeAction").size(), 1);
        menu->findChild<QAction*>("transcribeAction")->trigger();
        QDialog* dialog = nullptr;
        QTRY_VERIFY((dialog = find<QDialog>("voiceTranscriptDialog")));
        // The dialog shows "第一段", the first voice attachment's text.
        QCOMPARE(dialog->findChild<QPlainTextEdit*>("transcriptText")->toPlainText(),
                 QStringLiteral("第一段"));
        dialog->findChild<QPushButton*>("transcriptClose")->click();
        menu->close();

        // Forward: every DE, then every colleague; a tap sends and closes the sheet.
        server->on("POST", apiPath("/chat/peer"), FakeReply::json(R"({"ok":true})"));
        // forwardMessage returns the sheet it opens, so its rows can be read directly.
        ui::Overlay* sheet = panel()->forwardMessage(QStringLiteral("普通消息"));
        QStringList targets;
        for (auto* row : sheet->findChildren<QAbstractButton*>("forwardTarget"))
            targets << row->text().trimmed();
        // The targets come in order: the DE first, then the colleague.
        QCOMPARE(targets.size(), 2);
        QVERIFY(targets[0].endsWith(QStringLiteral("小析")));
        QCOMPARE(targets[1], QStringLiteral("王磊"));
        QPointer<ui::Overlay> open(sheet);
        // Clicking the colleague sends one request, closes the sheet and shows a notice that names
        // them.
        sheet->findChildren<QAbstractButton*>("forwardTarget")[1]->click();
        QTRY_VERIFY(!open);
        QTRY_COMPARE(server->count(apiPath("/chat/peer")), 1);
        QTRY_COMPARE(ui::Notice::current(panel()), QStringLiteral("已转发到 王磊"));
        // Forwarding adds no entry to the conversation on screen.
        QCOMPARE(state().conversation().entries().size(), 2);
    }

    // The bubble's menu opens anywhere in its column (a voice message without text has no text
    // box: its "转文字" is reached from its attachment), and not beside it.
    void contextMenuOnTheWholeBubbleColumn_data() {
        QTest::addColumn<QString>("where");
        QTest::addColumn<bool>("menu");
        QTest::newRow("the attachment") << "attachment" << true;
        QTest::newRow("the time line") << "time" << true;
        QTest::newRow("beside the column") << "beside" << false;
    }
    void contextMenuOnTheWholeBubbleColumn() {
        QFETCH(QString, where);
        QFETCH(bool, menu);
        api::Message voice = message("user", "", "2026-03-01T09:12:00");
        voice.attachments = {api::Attachment(QStringLiteral("语音.m4a"), std::nullopt, QStringLiteral("v1"),
                                             3, QStringLiteral("voice"), std::nullopt,
                                             QStringLiteral("明早九点开会"))};
        showDe({messageEntry(voice)});
        MessageRow* row = messageRows().at(0);
        // With empty text the voice message has no body view, so the menu must open from the
        // attachment and the time line.
        QVERIFY(!row->bodyView());
        QWidget* target = row;
        QPoint at;
        if (where == "attachment") {
            target = row->findChild<AttachmentThumb*>();
            at = target->rect().center();
        } else if (where == "time") {
            target = row->findChild<QLabel*>("messageTime");
            at = target->rect().center();
        } else {
            // A tenth of the way across the row lies outside the user's right-hand column.
            at = QPoint(row->width() / 10, row->height() / 2); // left of the user's right-hand column
        }
        // The event goes straight to the target widget, with the same point mapped to global
        // coordinates.
        QContextMenuEvent event(QContextMenuEvent::Mouse, at, target->mapToGlobal(at));
        QApplication::sendEvent(target, &event);
        QMenu* shown = nullptr;
        // A visible menu named "bubbleMenu" under the panel counts; for a point beside the column,
        // none appears.
        for (QMenu* m : panel()->findChildren<QMenu*>("bubbleMenu")) {
            if (m->isVisible())
                shown = m;
        }
        QCOMPARE(bool(shown), menu);
        if (!shown)
            return;
        QVERIFY(shown->findChild<QAction*>("transcribeAction"));
        shown->findChild<QAction*>("transcribeAction")->trigger();
        QDialog* dialog = nullptr;
        QTRY_VERIFY((dialog = find<QDialog>("voiceTranscriptDialog")));
        QCOMPARE(dialog->findChild<QPlainTextEdit*>("transcriptText")->toPlainText(),
                 QStringLiteral("明早九点开会"));
        dialog->close();
        shown->close();
    }

    void approvalCardDecides() {
        api::Approval approval;
        approval.id = 31;
        approval.title = QStringLiteral("导出客户名单");
        approval.description = QStringLiteral("发送到外部邮箱");
        // One approval entry gives one ApprovalCard.
        showDe({approvalEntry(approval)});
        auto cards = rows<ApprovalCard>();
        QCOMPARE(cards.size(), 1);
        server->on("POST", apiPath("/approvals/31/resolve"), FakeReply::json(R"({"ok":true})"));
        QCOMPARE(cards[0]->reasonField()->placeholderText(), QStringLiteral("拒绝理由（可选）"));
        cards[0]->reasonField()->insert(QStringLiteral("预算不足"));
        cards[0]->findChild<QPushButton*>("rejectButton")->click();
        QTRY_COMPARE(server->count(apiPath("/approvals/31/resolve")), 1);
        // The body is compared as parsed JSON, so the order of its keys does not matter.
        QCOMPARE(api::parseJson(server->last(apiPath("/approvals/31/resolve"))->body).value(),
                 api::parseJson(QByteArray(R"({"decision":"rejected","reason":"预算不足"})")).value());
        QTRY_COMPARE(ui::Notice::current(panel()), QStringLiteral("已拒绝"));
        // The card stays usable, its reason kept.
        QVERIFY(cards[0]->findChild<QPushButton*>("approveButton")->isEnabled());
        QCOMPARE(cards[0]->reasonField()->text(), QStringLiteral("预算不足"));
    }

    void placeholdersAndSpinner() {
        auto& s = state();
        // Opened with its history still loading, so the timeline shows a spinner.
        s.conversation().open({.kind = ConvKind::De, .de = employee(7, QStringLiteral("小析"))}, true);
        s.notify();
        waitFrame();
        QVERIFY(shown("timelineSpinner"));
        // Clearing the loading flag and notifying replaces the spinner with the empty-state
        // placeholder, which names the DE.
        s.conversation().setHistoryLoading(false);
        s.notify();
        waitFrame();
        QVERIFY(shown<QLabel>("chatPlaceholder"));
        QCOMPARE(find<QLabel>("chatPlaceholder")->text(), QStringLiteral("和「小析」开始对话吧 👋"));
    }
};

QTEST_MAIN(TestChatPanel)
#include "tst_chat_panel.moc"
