#pragma once

#include "api/app_version_info.h"
#include "update/in_app_updater.h"

#include <QObject>
#include <QPointer>
#include <QWidget>
#include <qcoro/qcorotask.h>

class QLabel;
class QProgressBar;
class QPushButton;

namespace vantrel::update {

// The state behind one update button: its own updater, listened to while the state lives.
class UpdateActionButtonState : public QObject {
    Q_OBJECT
public:
    explicit UpdateActionButtonState(api::AppVersionInfo info, QObject* parent = nullptr);
    ~UpdateActionButtonState() override;

    const api::AppVersionInfo& info() const { return m_info; }
    InAppUpdater* updater() const { return m_updater; }

    // Downloads and, when that succeeded, applies and restarts. Failures are swallowed: the
    // updater's state shows them.
    void prepare();
    // Applies what has been prepared and restarts.
    void apply();
    // The error state's manual download; notice() when the address was not opened.
    void openManualDownload();

signals:
    void changed();
    void notice(const QString& text);

private:
    QCoro::Task<> prepareAndApply();
    QCoro::Task<> applyOnly();

    api::AppVersionInfo m_info;
    QPointer<InAppUpdater> m_updater;
};

// Downloads and applies one update; the compact form sits in the login screen's banner.
class UpdateActionButton : public QWidget {
    Q_OBJECT
public:
    UpdateActionButton(api::AppVersionInfo info, bool compact, QWidget* parent = nullptr);

    UpdateActionButtonState* state() const { return m_state; }
    bool isCompact() const { return m_compact; }

    // The text cut to at most `maxLines` lines of `width`, the last one ending in an ellipsis.
    static QString elideToLines(const QString& text, const QFont& font, int width, int maxLines);

private:
    void render();

    bool m_compact;
    UpdateActionButtonState* m_state;
    QPushButton* m_action;
    QWidget* m_progressColumn;
    QProgressBar* m_progress;
    QLabel* m_progressText;
    QWidget* m_errorColumn;
    QPushButton* m_manual;
    QLabel* m_errorText;
};

} // namespace vantrel::update
