// The frame's values: the window's mode, the top bar's texts, the open DE's subject, grade and
// track with their preferences, and the panels' way back.
#include "workbench/state/workbench_screen_state.h"

#include "api/json_read.h"
#include "platform/preferences.h"

#include <QTextBoundaryFinder>

namespace vantrel::workbench {

WorkbenchScreenState::WindowMode WorkbenchScreenState::windowMode() const {
    if (receptionOpen)
        return WindowMode::Reception;
    if (intelOpen)
        return WindowMode::Intelligence;
    if (feedbackLoading)
        return WindowMode::FeedbackLoading;
    if (feedbackOpen && feedbackSession)
        return WindowMode::Feedback;
    return WindowMode::Normal;
}

QString WorkbenchScreenState::curDESubject() const {
    if (kind != ConvKind::De || !currentDe)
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
    for (const auto& [word, code] : subjects) {
        if (currentDe->name.contains(word))
            return code;
    }
    return {};
}

QString WorkbenchScreenState::topbarPrimaryLabel() const {
    const QString fallback = QStringLiteral("任务");
    const std::optional<api::User>& u = user();
    if (!u || !u->governance)
        return fallback;
    const std::optional<QString> label =
        api::read::textOf(api::read::at(*u->governance, "topbar_primary_label"));
    return label && !label->isEmpty() ? *label : fallback;
}

bool WorkbenchScreenState::isHighSchoolGrade(const QString& grade) {
    return grade == QStringLiteral("高一") || grade == QStringLiteral("高二") ||
           grade == QStringLiteral("高三");
}

const QStringList& WorkbenchScreenState::gradeValues() {
    static const QStringList grades{
        QStringLiteral("小学一年级"), QStringLiteral("小学二年级"), QStringLiteral("小学三年级"),
        QStringLiteral("小学四年级"), QStringLiteral("小学五年级"), QStringLiteral("小学六年级"),
        QStringLiteral("初一"),       QStringLiteral("初二"),       QStringLiteral("初三"),
        QStringLiteral("高一"),       QStringLiteral("高二"),       QStringLiteral("高三"),
    };
    return grades;
}

const QStringList& WorkbenchScreenState::trackValues() {
    static const QStringList tracks{QStringLiteral("理科"), QStringLiteral("文科")};
    return tracks;
}

QString WorkbenchScreenState::userChipName() const {
    const std::optional<api::User>& u = user();
    if (!u)
        return {};
    return u->displayName.isEmpty() ? u->username : u->displayName;
}

// A whole user-perceived character: an emoji with its modifiers and joiners, a letter with its
// combining marks.
QString WorkbenchScreenState::firstGrapheme(const QString& text) {
    if (text.isEmpty())
        return QStringLiteral("?");
    QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, text);
    const qsizetype end = finder.toNextBoundary();
    return end > 0 ? text.left(end) : text;
}

QString WorkbenchScreenState::topbarRoleLabel(const QString& role) {
    if (role == QStringLiteral("admin"))
        return QStringLiteral("管理员");
    if (role == QStringLiteral("finance"))
        return QStringLiteral("财务");
    return role;
}

void WorkbenchScreenState::pickGrade(const QString& value) {
    if (value.isEmpty() || !m_mounted)
        return;
    grade = value;
    notify();
    saveGrade(value);
}

void WorkbenchScreenState::pickTrack(const QString& value) {
    if (value.isEmpty() || !m_mounted)
        return;
    track = value;
    notify();
    saveTrack(value);
}

// Failures to write are ignored: the choice stays in effect for this screen.
void WorkbenchScreenState::saveGrade(const QString& value) {
    platform::Preferences::set(QStringLiteral("wbGrade"), value);
}

void WorkbenchScreenState::saveTrack(const QString& value) {
    platform::Preferences::set(QStringLiteral("wbTrack"), value);
}

void WorkbenchScreenState::closeReception() {
    receptionOpen = false;
    notify();
}

// Back from the intelligence panel: the unseen dot is read again.
void WorkbenchScreenState::closeIntel() {
    intelOpen = false;
    notify();
    if (m_mounted)
        loadIntel();
}

// The session stays held; the next opening creates a new one.
void WorkbenchScreenState::closeFeedback() {
    feedbackOpen = false;
    notify();
}

// The banner stays hidden for the rest of the screen's life and the periodic check stops
// checking; the menu's check still works.
void WorkbenchScreenState::dismissUpdate() {
    updateDismissed = true;
    notify();
}

void WorkbenchScreenState::backToMainPane() {
    pane = PaneMode::Main;
    notify();
}

void WorkbenchScreenState::askFromDashboard(const QString& text) {
    if (!m_mounted)
        return;
    input->setText(text);
    send();
}

} // namespace vantrel::workbench
