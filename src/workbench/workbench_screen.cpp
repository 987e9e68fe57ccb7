#include "workbench/workbench_screen.h"

#include "core/app_state.h"
#include "core/session.h"
#include "platform/app_info.h"
#include "ui/frame_coalescer.h"
#include "ui/icons.h"
#include "ui/notice.h"
#include "ui/overlay.h"
#include "ui/spinner.h"
#include "ui/text.h"
#include "ui/theme.h"
#include "update/update_checker.h"
#include "workbench/account_dialogs.h"
#include "workbench/account_sheet.h"
#include "workbench/chat_panel_slot.h"
#include "workbench/composer.h"
#include "workbench/local_tool_dialogs.h"
#include "workbench/part_slot.h"
#include "workbench/question_sheet.h"
#include "workbench/sidebar_slot.h"
#include "workbench/top_bar.h"
#include "workbench/update_banner.h"
#include "workbench/update_dialog.h"

#include <QApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QStackedLayout>
#include <QTimer>
#include <QVBoxLayout>

namespace vantrel::workbench {

using namespace ui::theme;
using Mode = WorkbenchFrame::WindowMode;

namespace {

// The update check and the browser of the program.
WorkbenchServices programServices(const WorkbenchTimings& timings = {}) {
    WorkbenchServices services;
    services.timings = timings;
    // Both services call the static `UpdateChecker` functions, so every screen built this way
    // shares the same checker behaviour; only the timings vary.
    services.checkUpdate = [] { return update::UpdateChecker::check(); };
    services.openDownload = [](const api::AppVersionInfo& info) {
        return update::UpdateChecker::openDownload(info);
    };
    return services;
}

// Where a panel of another part of the program is not built in: its name and the way back.
QWidget* standInPanel(const QString& title, std::function<void()> onBack, QWidget* parent) {
    // A bar of top-bar height with a back button and the title, above a centred "not yet
    // available" text filling the rest.
    auto* panel = new QFrame(parent);
    panel->setObjectName(QStringLiteral("standInPanel"));
    panel->setStyleSheet(
        QStringLiteral("QFrame#standInPanel { background: %1; }").arg(css(color::windowBackground)));
    auto* layout = new QVBoxLayout(panel);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    auto* bar = new QFrame(panel);
    bar->setObjectName(QStringLiteral("standInBar"));
    bar->setFixedHeight(size::topBarHeight);
    bar->setStyleSheet(QStringLiteral("QFrame#standInBar { background: %1; border-bottom: 1px solid %2; }")
                           .arg(css(color::surface), css(color::divider)));
    auto* row = new QHBoxLayout(bar);
    row->setContentsMargins(space::m, 0, space::l, 0);
    auto* back = new QPushButton(ui::icon(QStringLiteral("chevronLeft"), color::textBody),
                                 QStringLiteral("返回"), bar);
    back->setObjectName(QStringLiteral("panelBackButton"));
    back->setCursor(Qt::PointingHandCursor);
    back->setStyleSheet(
        QStringLiteral("QPushButton { border: none; background: transparent; color: %1; font-size: %2;"
                       " padding: %3; }")
            .arg(css(color::textBody), px(font::body), px(space::s)));
    row->addWidget(back);
    auto* name = new QLabel(title, bar);
    name->setStyleSheet(ui::textStyle(ui::text::heading));
    row->addWidget(name);
    row->addStretch();
    layout->addWidget(bar);
    auto* text = new QLabel(QStringLiteral("此功能暂未开放。"), panel);
    text->setObjectName(QStringLiteral("standInText"));
    text->setAlignment(Qt::AlignCenter);
    text->setStyleSheet(ui::textStyle(ui::text::hint.sized(font::input)));
    layout->addWidget(text, 1);
    // `onBack` is moved into the lambda, and the panel is the connection's context, so the
    // connection ends when the panel is deleted.
    QObject::connect(back, &QPushButton::clicked, panel, [onBack = std::move(onBack)] { onBack(); });
    return panel;
}

} // namespace

WorkbenchScreen::WorkbenchScreen(std::shared_ptr<core::Session> session, core::AppState& app,
                                 WorkbenchPanels panels, QWidget* parent)
    : WorkbenchScreen(std::move(session), app, std::move(panels), WorkbenchTimings{}, parent) {}

// `m_session` is declared before `m_state`, so it is already set when the state's initializer
// reads it; reading the moved-from parameter `session` there would give null.
WorkbenchScreen::WorkbenchScreen(std::shared_ptr<core::Session> session, core::AppState& app,
                                 WorkbenchPanels panels, const WorkbenchTimings& timings, QWidget* parent)
    : QWidget(parent), m_session(std::move(session)), m_panels(std::move(panels)),
      m_state(new WorkbenchScreenState(app, m_session, programServices(timings), this)) {
    setObjectName(QStringLiteral("workbenchScreen"));
    setMinimumSize(size::windowMinWidth, size::windowMinHeight);
    m_pages = new QStackedLayout(this);
    m_pages->setContentsMargins(0, 0, 0, 0);

    // The normal layout: top bar, banner, then the sidebar beside the chat panel.
    m_normal = new QWidget(this);
    auto* column = new QVBoxLayout(m_normal);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    // Each part is built by a lambda inside its slot; `TopBar` receives the whole screen to call
    // back into.
    m_topSlot = new PartSlot(
        QStringLiteral("topBar"), [this](QWidget* p) -> QWidget* { return new TopBar(*this, p); }, m_normal);
    m_bannerSlot = new PartSlot(
        QStringLiteral("updateBanner"),
        [this](QWidget* p) -> QWidget* {
            // Records the release this banner was built for; `renderBanner` compares it with the
            // frame's current release to decide on a rebuild.
            m_bannerInfo = m_state->frame().updateInfo();
            auto* banner = new UpdateBanner(m_state->frame().updateInfo(), p);
            // Dismissing goes to the frame; the banner disappears on the next render, once
            // `bannerShown()` turns false.
            connect(banner, &UpdateBanner::dismissed, &m_state->frame(), &WorkbenchFrame::dismissUpdate);
            return banner;
        },
        m_normal);
    // Starts hidden; `renderBanner` shows it only while the frame says so.
    m_bannerSlot->hide();
    column->addWidget(m_topSlot);
    column->addWidget(m_bannerSlot);
    auto* body = new QHBoxLayout;
    body->setContentsMargins(0, 0, 0, 0);
    body->setSpacing(0);
    m_sidebarSlot = new PartSlot(
        QStringLiteral("sidebar"), [this](QWidget* p) { return createSidebarView(*this, p); }, m_normal);
    // The sidebar keeps a fixed width; the chat slot, added with stretch 1, takes the rest.
    m_sidebarSlot->setFixedWidth(size::sidebarWidth);
    m_chatSlot = new PartSlot(
        QStringLiteral("chatPanel"), [this](QWidget* p) { return createChatPanelView(*this, p); }, m_normal);
    body->addWidget(m_sidebarSlot);
    body->addWidget(m_chatSlot, 1);
    column->addLayout(body, 1);
    // Pages are added in order: normal, panel, loading. `applyMode` switches by widget, not by
    // index.
    m_pages->addWidget(m_normal);

    m_panelPage = new QWidget(this);
    auto* panelLayout = new QVBoxLayout(m_panelPage);
    panelLayout->setContentsMargins(0, 0, 0, 0);
    m_pages->addWidget(m_panelPage);

    m_loadingPage = new QWidget(this);
    m_loadingPage->setObjectName(QStringLiteral("feedbackLoading"));
    auto* loadingLayout = new QVBoxLayout(m_loadingPage);
    loadingLayout->addWidget(
        new ui::Spinner(color::brand, size::iconButton, size::spinnerStroke, m_loadingPage), 0,
        Qt::AlignCenter);
    m_pages->addWidget(m_loadingPage);

    // What the state asks of its views.
    WorkbenchScreenState* s = m_state;
    // State changes only request a render; the coalescer runs `render` once for all requests made
    // in the same turn.
    m_render = new ui::FrameCoalescer([this] { render(); }, this);
    WorkbenchFrame* frame = &s->frame();
    connect(frame, &WorkbenchFrame::frameChanged, this, &WorkbenchScreen::scheduleRender);
    connect(s, &WorkbenchScreenState::notice, this, [this](const QString& text, int ms) {
        // A duration of 0 or less means the default, e.g. `notice(text, 0)` shows for
        // `kDefaultMs`.
        ui::Notice::show(this, text, ms > 0 ? ms : ui::Notice::kDefaultMs);
    });
    // The screen this one replaces goes at the next turn of the event loop and may hand its focus
    // on as it goes: the list takes the focus after that.
    connect(&s->lists(), &WorkbenchLists::listFocusRequested, this, [this] {
        QTimer::singleShot(0, this, [this] {
            // Checked when the deferred call runs, because by then the state may have been
            // unmounted, or the sidebar slot may have no content.
            if (QWidget* list = m_sidebarSlot->content(); list && m_state->mounted())
                list->setFocus(Qt::OtherFocusReason);
        });
    });
    connect(s, &WorkbenchScreenState::localToolRequested, this, &WorkbenchScreen::onLocalToolRequested);
    connect(s, &WorkbenchScreenState::localToolsWaitingChanged, this, [this](int waiting) {
        // `m_confirm` is a `QPointer`, so once the confirmation dialog is destroyed the count is
        // dropped rather than sent to a dead dialog.
        if (m_confirm)
            m_confirm->setWaiting(waiting);
    });
    connect(s, &WorkbenchScreenState::localToolRunStarted, this, &WorkbenchScreen::onLocalToolRunStarted);
    connect(s, &WorkbenchScreenState::localToolOutput, this, [this](int run, const QString& piece) {
        // `value` gives null for an unknown run or for a progress dialog already destroyed, so
        // that output is dropped.
        if (LocalToolProgressDialog* d = m_progress.value(run))
            d->append(piece);
    });
    connect(s, &WorkbenchScreenState::localToolFinished, this, [this](int run, int code, bool started) {
        if (LocalToolProgressDialog* d = m_progress.value(run))
            d->finish(code, started);
    });
    connect(s, &WorkbenchScreenState::switchAccountSheetRequested, this,
            [this](const QList<core::Account>& accounts, const QString& activeId) {
                // `keepOverlay` remembers the sheet so the destructor can delete it if it is still
                // open.
                keepOverlay(AccountSheet::open(this, *m_state, accounts, activeId));
            });
    connect(frame, &WorkbenchFrame::upToDate, this, [this] {
        ui::Notice::show(this, QStringLiteral("已是最新版本"), ui::Notice::kDefaultMs,
                         ui::Notice::Tone::Success);
    });
    connect(frame, &WorkbenchFrame::updateDialogRequested, this, &WorkbenchScreen::onUpdateDialogRequested);
    connect(s, &WorkbenchScreenState::exerciseSheetRequested, this,
            &WorkbenchScreen::onExerciseSheetRequested);
    connect(&s->questions(), &AgentQuestions::questionSheetRequested, this,
            [this](const PendingQuestion& question) {
                keepOverlay(QuestionSheet::open(this, m_state->questions(), question));
            });

    // The first render is called directly, not through the coalescer, so a page is chosen before
    // `initState` runs.
    render();
    m_state->initState();
}

// Closing: the state's activities and the device channel of this screen's session end first,
// then the views go while the state still stands, then the state.
WorkbenchScreen::~WorkbenchScreen() {
    m_state->dispose();
    forgetLastMarkdownText();
    // `QPointer` skips overlays that already closed and were destroyed; the ones still alive are
    // deleted before the views and the state.
    for (const QPointer<ui::Overlay>& overlay : std::as_const(m_overlays)) {
        if (overlay)
            delete overlay.data();
    }
    // Direct child widgets are deleted here in the destructor body, not by the base class later.
    // `m_state` was disposed above but has not yet been deleted.
    for (QWidget* child : findChildren<QWidget*>(Qt::FindDirectChildrenOnly))
        delete child;
}

void WorkbenchScreen::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    // Each show asks for a render; if one is already pending, the two are merged.
    scheduleRender();
}

// Many state changes in one turn of the event loop repaint once.
void WorkbenchScreen::scheduleRender() {
    m_render->request();
}

void WorkbenchScreen::render() {
    // The pending request is marked done before any work, so a render requested while this one
    // runs is not folded into it.
    m_render->done();
    // An unmounted state renders nothing, not even the mode.
    if (!m_state->mounted())
        return;
    applyMode();
    // Outside normal mode, the top bar and banner are not refreshed; the next render in normal
    // mode brings them up to date.
    if (m_mode != Mode::Normal)
        return;
    m_topSlot->update<TopBar>([](TopBar* bar) { bar->render(); });
    renderBanner();
}

void WorkbenchScreen::renderBanner() {
    const bool shown = m_state->frame().bannerShown();
    // Rebuilds only while shown, and only if the last build failed or the release differs from
    // `m_bannerInfo`. A banner built for release A, when the frame now reports release B, is
    // rebuilt. The same release only changes visibility.
    if (shown && (m_bannerSlot->failed() || m_bannerInfo != m_state->frame().updateInfo()))
        m_bannerSlot->rebuild();
    m_bannerSlot->setVisible(shown);
}

// The panels are made when their mode begins and go when it ends; the normal layout stays.
void WorkbenchScreen::applyMode() {
    const Mode mode = m_state->frame().windowMode();
    // An unchanged mode does nothing, so the panel slot is not rebuilt on every render.
    if (m_mode == mode)
        return;
    // On the first call `m_mode` is empty, so `fromPanel` is false and focus is not moved. Leaving
    // the loading page counts as leaving a panel.
    const bool fromPanel = m_mode && *m_mode != Mode::Normal;
    // An empty optional is not equal to `Normal`, so focus is recorded only when leaving an
    // earlier normal mode.
    if (m_mode == Mode::Normal) {
        // A text field only: the button that opened the panel is not where the user was.
        QWidget* focus = QApplication::focusWidget();
        m_focusBeforePanel = focus && m_normal->isAncestorOf(focus) &&
                                     focus->testAttribute(Qt::WA_InputMethodEnabled)
                                 ? focus
                                 : nullptr;
    }
    m_mode = mode;
    // The old panel is hidden at once, and its deletion is deferred to the event loop by
    // `deleteLater`.
    if (m_panelSlot) {
        m_panelSlot->hide();
        m_panelSlot->deleteLater();
        m_panelSlot = nullptr;
    }
    switch (mode) {
    case Mode::Normal: {
        m_pages->setCurrentWidget(m_normal);
        if (!fromPanel)
            break;
        // The keyboard goes back to the text field it was in, else to the composer, never to the
        // window's next button (the menu, which Enter would open).
        QWidget* focus = m_focusBeforePanel;
        // When the saved field is gone, hidden or disabled, the first `ComposerInput` among this
        // screen's children is used instead.
        if (!focus || !focus->isVisible() || !focus->isEnabled())
            focus = findChild<ComposerInput*>();
        // If no usable widget is found, focus is left where it is.
        if (focus && focus->isVisible() && focus->isEnabled())
            focus->setFocus(Qt::OtherFocusReason);
        m_focusBeforePanel = nullptr;
        break;
    }
    case Mode::FeedbackLoading:
        m_pages->setCurrentWidget(m_loadingPage);
        break;
    case Mode::Reception:
    case Mode::Intelligence:
    case Mode::Feedback: {
        const QString name = mode == Mode::Reception      ? QStringLiteral("reception")
                             : mode == Mode::Intelligence ? QStringLiteral("intelligence")
                                                          : QStringLiteral("feedback");
        m_panelSlot = new PartSlot(
            name, [this, mode](QWidget* p) { return buildPanel(mode, p); }, m_panelPage);
        m_panelPage->layout()->addWidget(m_panelSlot);
        m_pages->setCurrentWidget(m_panelPage);
        break;
    }
    }
}

QWidget* WorkbenchScreen::buildPanel(Mode mode, QWidget* parent) {
    // A guarded pointer, because panels may call back after the frame is gone; the callbacks then
    // do nothing.
    QPointer<WorkbenchFrame> s = &m_state->frame();
    switch (mode) {
    case Mode::Reception: {
        auto onBack = [s] {
            if (s)
                s->closeReception();
        };
        return m_panels.reception ? m_panels.reception(m_session, onBack, parent)
                                  : standInPanel(QStringLiteral("网站接待"), onBack, parent);
    }
    case Mode::Intelligence: {
        auto onBack = [s] {
            if (s)
                s->closeIntel();
        };
        return m_panels.intelligence ? m_panels.intelligence(m_session, onBack, parent)
                                     : standInPanel(QStringLiteral("情报"), onBack, parent);
    }
    case Mode::Feedback: {
        auto onClose = [s] {
            if (s)
                s->closeFeedback();
        };
        const std::optional<api::FeedbackSession>& feedback = m_state->frame().feedbackSession();
        if (!m_panels.feedback || !feedback)
            return standInPanel(QStringLiteral("帮助和反馈"), onClose, parent);
        // `openPreview` is passed as it is, and may be empty.
        return m_panels.feedback(m_session, *feedback, onClose, m_panels.openPreview, parent);
    }
    default:
        return nullptr;
    }
}

// ---- account dialogs ------------------------------------------------------------------------------

void WorkbenchScreen::openProfile() {
    (new ProfileDialog(m_state->profileRows(), this))->open();
}

void WorkbenchScreen::openChangePassword() {
    (new ChangePasswordDialog(*m_state, this))->open();
}

// The version and build of this program; without a version the text stays empty.
void WorkbenchScreen::openAbout() {
    const QString version = platform::appVersion();
    const QString build = platform::appBuildNumber();
    // E.g. version "1.2" and build "45" give "1.2 (45)". An empty version gives empty text,
    // whatever the build.
    const QString text =
        version.isEmpty() ? QString() : version + QStringLiteral(" (") + build + QStringLiteral(")");
    // Checked after the text is made: an unmounted state opens no dialog.
    if (!m_state->mounted())
        return;
    (new AboutDialog(m_state->aboutText(text), this))->open();
}

// ---- dialogs of the approvals, tasks and events ---------------------------------------------------

void WorkbenchScreen::showThenRefresh(QDialog* dialog) {
    if (!dialog)
        return;
    // Each dialog deletes itself once closed; the screen keeps no pointer to it.
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    QPointer<WorkbenchScreenState> s = m_state;
    // The state is both the context and a `QPointer`, and it is checked for mounting, so a dialog
    // finishing after dispose triggers no reload.
    connect(dialog, &QDialog::finished, m_state, [s] {
        if (s && s->mounted())
            s->lists().loadLists(true);
    });
    dialog->open();
}

void WorkbenchScreen::openApprovals() {
    showThenRefresh(m_panels.approvals ? m_panels.approvals(m_session, this)
                                       : new StandInDialog(QStringLiteral("审批"), this));
}

void WorkbenchScreen::openTaskBoard() {
    QPointer<WorkbenchScreenState> s = m_state;
    auto onOpenSession = [s](qint64 deId) {
        if (s)
            s->openTaskSession(deId);
    };
    showThenRefresh(m_panels.taskBoard ? m_panels.taskBoard(m_session, onOpenSession, this)
                                       : new StandInDialog(m_state->frame().topbarPrimaryLabel(), this));
}

// The inbox's ways on close it first (its refresh runs), then open the thread or the conversation.
void WorkbenchScreen::openInbox() {
    // The callbacks must exist before the dialog does, so they share a pointer slot that is filled
    // once the dialog is created; it reads null after the dialog is deleted.
    auto inbox = std::make_shared<QPointer<QDialog>>();
    QPointer<WorkbenchScreen> self(this);
    const auto closeInbox = [inbox] {
        // Only a visible inbox is finished. Its `finished` signal runs the list reload before the
        // thread or the conversation opens.
        if (*inbox && (*inbox)->isVisible())
            (*inbox)->done(QDialog::Rejected);
    };
    auto onOpenApproval = [self, closeInbox](qint64 id) {
        closeInbox();
        if (self)
            self->openApprovalThread(id);
    };
    auto onOpenDm = [self, closeInbox](qint64 id) {
        closeInbox();
        // Opening a conversation also needs the state to be still mounted.
        if (self && self->m_state->mounted())
            self->m_state->openDMByConv(id);
    };
    QDialog* dialog = m_panels.inbox ? m_panels.inbox(m_session, onOpenApproval, onOpenDm, this)
                                     : new StandInDialog(QStringLiteral("事件"), this);
    *inbox = dialog;
    showThenRefresh(dialog);
}

void WorkbenchScreen::openApprovalThread(qint64 approvalId) {
    showThenRefresh(m_panels.approvalThread ? m_panels.approvalThread(m_session, approvalId, this)
                                            : new StandInDialog(QStringLiteral("审批详情"), this));
}

void WorkbenchScreen::openLearningPanel(std::optional<QString> subject) {
    if (!m_panels.learningPanel) {
        ui::Notice::show(this, QStringLiteral("学情看板暂未开放"));
        return;
    }
    const WorkbenchScreenState& s = *m_state;
    // Without a user, `isAdmin` is false.
    const bool isAdmin = s.user() && s.user()->role == QStringLiteral("admin");
    QPointer<WorkbenchScreenState> target = m_state;
    auto onAsk = [target](QString text) {
        if (target)
            target->askFromDashboard(text);
    };
    const WorkbenchFrame& frame = s.frame();
    // The track is passed only for a high-school grade; for any other grade it is `nullopt`.
    const std::optional<QString> track = WorkbenchFrame::isHighSchoolGrade(frame.grade())
                                             ? std::optional<QString>(frame.track())
                                             : std::nullopt;
    m_panels.learningPanel(this, m_session, frame.grade(), isAdmin, onAsk, track, subject);
}

// ---- what the state asks for ------------------------------------------------------------------------

void WorkbenchScreen::onLocalToolRequested(const device::LocalToolInvoke& invoke) {
    auto* dialog = new LocalToolConfirmDialog(invoke, this);
    dialog->setRunDelay(m_state->timings().confirmRunDelay);
    dialog->setWaiting(m_state->localToolsWaiting());
    // The newest confirmation replaces the last in `m_confirm`, and only it receives later waiting
    // counts.
    m_confirm = dialog;
    QPointer<WorkbenchScreenState> s = m_state;
    // The state is the context, so refusing or approving after the state is destroyed does
    // nothing.
    connect(dialog, &LocalToolConfirmDialog::refused, m_state, [s, invoke] {
        if (s)
            s->rejectLocalTool(invoke);
    });
    connect(dialog, &LocalToolConfirmDialog::approved, m_state, [s, invoke] {
        if (s)
            s->runLocalTool(invoke);
    });
    dialog->open();
}

void WorkbenchScreen::onLocalToolRunStarted(int runId, const device::LocalToolInvoke&) {
    auto* dialog = new LocalToolProgressDialog(this);
    // Registered by run id for the output and finish signals; destruction removes the entry, and
    // later output for that run is dropped.
    m_progress.insert(runId, dialog);
    connect(dialog, &QObject::destroyed, this, [this, runId] { m_progress.remove(runId); });
    dialog->open();
}

void WorkbenchScreen::onExerciseSheetRequested(const QList<education::Exercise>& exercises) {
    QPointer<WorkbenchScreenState> s = m_state;
    ui::Overlay* sheet = nullptr;
    if (m_panels.exerciseSheet) {
        sheet = m_panels.exerciseSheet(this, m_session, exercises, [s](QString text) {
            if (s)
                s->askFromDashboard(text);
        });
    }
    // With no factory, or when the factory gives no sheet, the conversation is told at once that
    // the sheet closed.
    if (!sheet) {
        m_state->conversation().exerciseSheetClosed();
        return;
    }
    connect(sheet, &ui::Overlay::closed, m_state, [s] {
        if (s)
            s->conversation().exerciseSheetClosed();
    });
    keepOverlay(sheet);
}

void WorkbenchScreen::onUpdateDialogRequested(const api::AppVersionInfo& info) {
    auto* dialog = new UpdateDialog(info, this);
    QPointer<WorkbenchFrame> s = &m_state->frame();
    // Only `accepted` starts the download; rejecting in any way just closes.
    connect(dialog, &QDialog::accepted, s, [s, info] {
        if (s)
            s->openUpdateDownload(info);
    });
    dialog->open();
}

void WorkbenchScreen::keepOverlay(ui::Overlay* overlay) {
    if (!overlay)
        return;
    // Pointers to overlays that are already gone are dropped first, so the list does not grow with
    // each sheet.
    m_overlays.removeAll(nullptr);
    m_overlays.append(overlay);
}

} // namespace vantrel::workbench
