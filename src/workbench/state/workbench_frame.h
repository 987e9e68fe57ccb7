#pragma once

// The frame of the main screen: what fills the window (the normal layout or a panel), the top
// bar's values (grade and track, the inbox's unread count, the user chip, the open
// conversation's title and subject) and the update banner with the update checks. Every change
// is announced by frameChanged().

#include "api/app_version_info.h"
#include "api/feedback_records.h"

#include <QObject>
#include <QString>
#include <QStringList>
#include <optional>
#include <qcoro/qcorotask.h>

class QTimer;

namespace vantrel::workbench {

class WorkbenchScreenState;

class WorkbenchFrame : public QObject {
    Q_OBJECT
public:
    explicit WorkbenchFrame(WorkbenchScreenState& state);

    // What fills the window; the first that holds wins, in this order.
    enum class WindowMode { Reception, Intelligence, FeedbackLoading, Feedback, Normal };
    Q_ENUM(WindowMode)
    WindowMode windowMode() const;
    // The rule of windowMode() over its flags.
    static WindowMode windowModeOf(bool receptionOpen, bool intelOpen, bool feedbackLoading,
                                   bool feedbackOpen, bool hasFeedbackSession);

    bool receptionOpen() const { return m_receptionOpen; }
    bool intelOpen() const { return m_intelOpen; }
    bool feedbackOpen() const { return m_feedbackOpen; }
    bool feedbackLoading() const { return m_feedbackLoading; }
    // The guest session of the help and feedback chat (kept after it closed).
    const std::optional<api::FeedbackSession>& feedbackSession() const { return m_feedbackSession; }

    // The panels' openers (a sidebar row, a menu entry) and their close callbacks.
    void openIntel();
    // Only for a receptionist.
    void openReception();
    // Each opening creates a new guest session; while it is created the window shows a spinner.
    QCoro::Task<> openFeedback();
    void closeReception();
    // Back from the intelligence panel: the unseen dot is read again.
    void closeIntel();
    void closeFeedback();

    // ---- the top bar ----------------------------------------------------------------------
    const QString& grade() const { return m_grade; }
    const QString& track() const { return m_track; }
    qint64 unreadCount() const { return m_unreadCount; }
    // The inbox's unread count as the last load of the lists read it.
    void setUnreadCount(qint64 count);
    // The back button to the sidebar's main list: off the main list only.
    bool backShown() const;
    // The open conversation's title, none while no conversation is open.
    std::optional<QString> title() const;
    QString curDESubject() const;
    QString topbarPrimaryLabel() const;
    static bool isHighSchoolGrade(const QString& grade);
    // The selectors' values, in their order.
    static const QStringList& gradeValues();
    static const QStringList& trackValues();
    // The user chip: the display name, else the user name, else ""; the first whole character of
    // a text ("?" for an empty one); the chip's role label ("admin" → "管理员", "finance" → "财务").
    QString userChipName() const;
    static QString firstGrapheme(const QString& text);
    static QString topbarRoleLabel(const QString& role);
    // The selectors' picks: set the value (one state change), then write its preference. An empty
    // pick changes nothing.
    void pickGrade(const QString& grade);
    void pickTrack(const QString& track);
    void saveGrade(const QString& grade);
    void saveTrack(const QString& track);
    // The stored preferences, read at start: a value the selector does not offer keeps the default.
    void loadGrade();
    void loadTrack();

    // ---- updates -------------------------------------------------------------------------
    const std::optional<api::AppVersionInfo>& updateInfo() const { return m_updateInfo; }
    bool updateAvailable() const { return m_updateAvailable; }
    bool updateDismissed() const { return m_updateDismissed; }
    // The update banner shows under the top bar.
    bool bannerShown() const { return m_updateAvailable && !m_updateDismissed; }
    // The periodic check's timer (none before start-up).
    QTimer* updateTimer() const { return m_updateTimer; }
    // Starts the periodic check; stopUpdateChecks ends it.
    void startUpdateChecks();
    void stopUpdateChecks();
    QCoro::Task<> checkAppUpdate();
    QCoro::Task<> checkUpdateManual();
    // The update dialog's "立即下载": the release's download address in the browser, a notice
    // when it was not opened.
    void openUpdateDownload(const api::AppVersionInfo& info);
    // The banner stays hidden for the rest of the screen's life and the periodic check stops
    // checking; the menu's check still works.
    void dismissUpdate();

signals:
    // The window's mode, the top bar's values or the update banner changed.
    void frameChanged();
    // The menu's update check: nothing newer / a newer release (the dialog).
    void upToDate();
    void updateDialogRequested(const vantrel::api::AppVersionInfo& info);

private:
    WorkbenchScreenState& m_state;
    QString m_grade = QStringLiteral("高二");
    QString m_track = QStringLiteral("理科");
    qint64 m_unreadCount = 0;
    bool m_receptionOpen = false;
    bool m_intelOpen = false;
    bool m_feedbackOpen = false;
    bool m_feedbackLoading = false;
    std::optional<api::FeedbackSession> m_feedbackSession;
    std::optional<api::AppVersionInfo> m_updateInfo;
    bool m_updateAvailable = false;
    bool m_updateDismissed = false;
    QTimer* m_updateTimer = nullptr;
};

} // namespace vantrel::workbench
