// The frame's values: the window's mode, the top bar's texts, the open DE's subject, grade and
// track with their preferences, the panels' openers and ways back, and the update checks.
#include "workbench/state/workbench_frame.h"

#include "api/json_read.h"
#include "core/intel_seen.h"
#include "platform/async.h"
#include "platform/preferences.h"
#include "workbench/state/workbench_screen_state.h"

#include <QTextBoundaryFinder>
#include <QTimer>

namespace vantrel::workbench {

// The frame is a child of the screen state and is deleted with it.
WorkbenchFrame::WorkbenchFrame(WorkbenchScreenState& state) : QObject(&state), m_state(state) {}

WorkbenchFrame::WindowMode WorkbenchFrame::windowModeOf(bool receptionOpen, bool intelOpen,
                                                        bool feedbackLoading, bool feedbackOpen,
                                                        bool hasFeedbackSession) {
    // The checks run in order of priority: reception, then intelligence, then a loading feedback.
    // An open feedback counts only once its session is held.
    if (receptionOpen)
        return WindowMode::Reception;
    if (intelOpen)
        return WindowMode::Intelligence;
    if (feedbackLoading)
        return WindowMode::FeedbackLoading;
    if (feedbackOpen && hasFeedbackSession)
        return WindowMode::Feedback;
    return WindowMode::Normal;
}

WorkbenchFrame::WindowMode WorkbenchFrame::windowMode() const {
    return windowModeOf(m_receptionOpen, m_intelOpen, m_feedbackLoading, m_feedbackOpen,
                        m_feedbackSession.has_value());
}

std::optional<QString> WorkbenchFrame::title() const {
    const OpenConversation& c = m_state.conversation();
    // There is no title until a DE, a peer or a group is chosen.
    if (!c.currentDe() && !c.currentPeer() && !c.currentGroup())
        return std::nullopt;
    return c.chatTitle();
}

bool WorkbenchFrame::backShown() const {
    // The back button shows in every pane except Main.
    return m_state.lists().pane() != PaneMode::Main;
}

void WorkbenchFrame::setUnreadCount(qint64 count) {
    // This stores the count without notifying; the value is picked up on the next redraw.
    m_unreadCount = count;
}

QString WorkbenchFrame::curDESubject() const {
    const std::optional<api::DigitalEmployee>& currentDe = m_state.conversation().currentDe();
    // A subject exists only in a DE conversation with its DE loaded.
    if (m_state.conversation().kind() != ConvKind::De || !currentDe)
        return {};
    // The first word the name contains decides.
    static const QList<std::pair<QString, QString>> subjects{
        {QStringLiteral("语文"), QStringLiteral("chinese")},
        {QStringLiteral("数学"), QStringLiteral("math")},
        {QStringLiteral("英语"), QStringLiteral("english")},
        {QStringLiteral("物理"), QStringLiteral("physics")},
        {QStringLiteral("化学"), QStringLiteral("chemistry")},
        {QStringLiteral("生物"), QStringLiteral("biology")},
        {QStringLiteral("政治"), QStringLiteral("politics")},
        {QStringLiteral("道法"), QStringLiteral("politics")},
        {QStringLiteral("思想政治"), QStringLiteral("politics")},
        {QStringLiteral("历史"), QStringLiteral("history")},
        {QStringLiteral("地理"), QStringLiteral("geography")},
    };
    // The list order decides. A name with both "语文" and "数学" gives "chinese", and "思想政治" is caught
    // by "政治" first, which gives the same code.
    for (const auto& [word, code] : subjects) {
        if (currentDe->name.contains(word))
            return code;
    }
    return {};
}

QString WorkbenchFrame::topbarPrimaryLabel() const {
    const QString fallback = QStringLiteral("任务");
    const std::optional<api::User>& u = m_state.user();
    // The fallback applies when there is no user, no governance data, or a missing or empty label.
    if (!u || !u->governance)
        return fallback;
    const std::optional<QString> label =
        api::read::textOf(api::read::at(*u->governance, "topbar_primary_label"));
    return label && !label->isEmpty() ? *label : fallback;
}

bool WorkbenchFrame::isHighSchoolGrade(const QString& grade) {
    // Only these three grades count as high school.
    return grade == QStringLiteral("高一") || grade == QStringLiteral("高二") ||
           grade == QStringLiteral("高三");
}

const QStringList& WorkbenchFrame::gradeValues() {
    // The function-local static list is built once and shared by every caller.
    static const QStringList grades{
        QStringLiteral("小学一年级"), QStringLiteral("小学二年级"), QStringLiteral("小学三年级"),
        QStringLiteral("小学四年级"), QStringLiteral("小学五年级"), QStringLiteral("小学六年级"),
        QStringLiteral("初一"),       QStringLiteral("初二"),       QStringLiteral("初三"),
        QStringLiteral("高一"),       QStringLiteral("高二"),       QStringLiteral("高三"),
    };
    return grades;
}

const QStringList& WorkbenchFrame::trackValues() {
    static const QStringList tracks{QStringLiteral("理科"), QStringLiteral("文科")};
    return tracks;
}

QString WorkbenchFrame::userChipName() const {
    const std::optional<api::User>& u = m_state.user();
    if (!u)
        return {};
    // The display name is used when present, else the username; without a user the result is
    // empty.
    return u->displayName.isEmpty() ? u->username : u->displayName;
}

// A whole user-perceived character: an emoji with its modifiers and joiners, a letter with its
// combining marks.
QString WorkbenchFrame::firstGrapheme(const QString& text) {
    // An empty text shows "?". A finder that finds no boundary past 0 returns the whole text.
    if (text.isEmpty())
        return QStringLiteral("?");
    QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, text);
    const qsizetype end = finder.toNextBoundary();
    return end > 0 ? text.left(end) : text;
}

QString WorkbenchFrame::topbarRoleLabel(const QString& role) {
    if (role == QStringLiteral("admin"))
        return QStringLiteral("管理员");
    if (role == QStringLiteral("finance"))
        return QStringLiteral("财务");
    // Roles other than these two are shown as they are.
    return role;
}

void WorkbenchFrame::pickGrade(const QString& value) {
    // Empty values and an unmounted state are ignored. The screen is notified before the save, so
    // the choice shows even if writing fails.
    if (value.isEmpty() || !m_state.mounted())
        return;
    m_grade = value;
    m_state.notify();
    saveGrade(value);
}

void WorkbenchFrame::pickTrack(const QString& value) {
    if (value.isEmpty() || !m_state.mounted())
        return;
    m_track = value;
    m_state.notify();
    saveTrack(value);
}

// Failures to write are ignored: the choice stays in effect for this screen.
void WorkbenchFrame::saveGrade(const QString& value) {
    platform::Preferences::set(QStringLiteral("wbGrade"), value);
}

void WorkbenchFrame::saveTrack(const QString& value) {
    platform::Preferences::set(QStringLiteral("wbTrack"), value);
}

// A stored value that the selector does not offer keeps the default: the selector could not show
// it, while the sidebar would still filter by it.
void WorkbenchFrame::loadGrade() {
    const QString value = platform::Preferences::get(QStringLiteral("wbGrade")).value_or(QString());
    // A missing preference reads as "", which the list does not contain, so the default stays.
    if (!gradeValues().contains(value) || !m_state.mounted())
        return;
    m_grade = value;
    m_state.notify();
}

void WorkbenchFrame::loadTrack() {
    const QString value = platform::Preferences::get(QStringLiteral("wbTrack")).value_or(QString());
    if (!trackValues().contains(value) || !m_state.mounted())
        return;
    m_track = value;
    m_state.notify();
}

void WorkbenchFrame::openIntel() {
    if (!m_state.mounted())
        return;
    m_intelOpen = true;
    m_state.notify();
    const QString latest = m_state.lists().intelLatestAt();
    // The intelligence view opens even when no latest time is known; only then is nothing marked
    // as seen.
    if (latest.isEmpty())
        return;
    const std::optional<api::User>& u = m_state.user();
    // The seen mark is stored under the username, or an empty name when no user is signed in. The
    // mount is checked again before the lists are told.
    IntelSeenStore::set(u ? u->username : QString(), latest);
    if (!m_state.mounted())
        return;
    m_state.lists().intelSeen();
}

void WorkbenchFrame::openReception() {
    // Only a receptionist can open reception.
    if (!m_state.mounted() || !m_state.lists().isReceptionist())
        return;
    m_receptionOpen = true;
    m_state.notify();
}

QCoro::Task<> WorkbenchFrame::openFeedback() {
    // A second call while one is open or loading returns at once.
    if (!m_state.mounted() || m_feedbackOpen || m_feedbackLoading)
        co_return;
    m_feedbackLoading = true;
    m_state.notify();
    QCoro::Task<Outcome<api::FeedbackSession>> call =
        settle(this, m_state.api().with(this).feedbackSession());
    Outcome<api::FeedbackSession> created = co_await call;
    // Once the screen is gone after the await, no state is touched.
    if (!m_state.mounted())
        co_return;
    m_feedbackLoading = false;
    if (created) {
        m_feedbackSession = std::move(created).value();
        m_feedbackOpen = true;
        m_state.notify();
        co_return;
    }
    // On failure the loading mark is already cleared, so the notify lets the window leave
    // FeedbackLoading before the notice shows.
    m_state.notify();
    m_state.showNotice(QStringLiteral("打开帮助和反馈失败：") + created.error());
}

void WorkbenchFrame::closeReception() {
    m_receptionOpen = false;
    m_state.notify();
}

void WorkbenchFrame::closeIntel() {
    m_intelOpen = false;
    m_state.notify();
    // Closing reloads the intelligence list, but only while mounted.
    if (m_state.mounted())
        m_state.lists().loadIntel();
}

// The session stays held; the next opening creates a new one.
void WorkbenchFrame::closeFeedback() {
    // Because windowModeOf() needs both the flag and the session, clearing the flag alone returns
    // the window to Normal.
    m_feedbackOpen = false;
    m_state.notify();
}

void WorkbenchFrame::startUpdateChecks() {
    // The timer is a child of the frame; each timeout runs a quiet check at the interval set in
    // the state's timings.
    m_updateTimer = new QTimer(this);
    m_updateTimer->setInterval(m_state.timings().updateCheck);
    connect(m_updateTimer, &QTimer::timeout, this, [this] { checkAppUpdate(); });
    m_updateTimer->start();
}

void WorkbenchFrame::stopUpdateChecks() {
    // Stopping before any start does nothing.
    if (m_updateTimer)
        m_updateTimer->stop();
}

QCoro::Task<> WorkbenchFrame::checkAppUpdate() {
    // Quiet checks stop once the banner is dismissed, and are skipped while unmounted or when no
    // check service is provided.
    if (m_updateDismissed || !m_state.mounted() || !m_state.services().checkUpdate)
        co_return;
    QCoro::Task<Outcome<api::UpdateCheckResult>> check = settle(this, m_state.services().checkUpdate());
    const Outcome<api::UpdateCheckResult> result = co_await check;
    if (!m_state.mounted())
        co_return;
    // The quiet check ignores every failure; a check that finds nothing keeps an earlier finding.
    if (result && result->newer && result->info) {
        m_updateAvailable = true;
        m_updateInfo = *result->info;
        m_state.notify();
    }
}

// The menu's check: runs also after the banner was dismissed, and always answers.
QCoro::Task<> WorkbenchFrame::checkUpdateManual() {
    if (!m_state.mounted())
        co_return;
    api::UpdateCheckResult result;
    if (m_state.services().checkUpdate) {
        QCoro::Task<Outcome<api::UpdateCheckResult>> check = settle(this, m_state.services().checkUpdate());
        Outcome<api::UpdateCheckResult> checked = co_await check;
        // A failed check, or a missing service, keeps the default-constructed result.
        if (checked)
            result = std::move(checked).value();
    }
    if (!m_state.mounted())
        co_return;
    // Without a newer version and its info, the menu is told it is up to date.
    if (!result.newer || !result.info) {
        emit upToDate();
        co_return;
    }
    // A manual finding sets the banner data like a quiet one, then asks for the update dialog.
    m_updateAvailable = true;
    m_updateInfo = *result.info;
    m_state.notify();
    emit updateDialogRequested(*result.info);
}

void WorkbenchFrame::openUpdateDownload(const api::AppVersionInfo& info) {
    if (!m_state.mounted() || !m_state.services().openDownload)
        return;
    // The download service returns a text when it refuses, and that text is shown as a notice.
    if (const std::optional<QString> refused = m_state.services().openDownload(info))
        m_state.showNotice(*refused);
}

void WorkbenchFrame::dismissUpdate() {
    // After dismissal the timer's checks return early; the menu's manual check still runs.
    m_updateDismissed = true;
    m_state.notify();
}

} // namespace vantrel::workbench
