#pragma once

#include "preview/file_previewer_screen_state.h"

#include <QWidget>
#include <optional>

class QLabel;
class QToolButton;
class QVBoxLayout;

namespace vantrel::preview {

// The full-window preview of one file: an app bar and a body that shows a PDF, an image, a
// text, the office-suite card or a fallback. Renders FilePreviewerScreenState.
class FilePreviewerScreen : public QWidget {
    Q_OBJECT
public:
    FilePreviewerScreen(const QString& title, const QString& localPath = {}, const QString& url = {},
                        const QString& downloadUrl = {}, QWidget* parent = nullptr);
    ~FilePreviewerScreen() override;

    FilePreviewerScreenState* state() const { return m_state; }

signals:
    // The app bar's back button: whoever pushed the screen takes it away.
    void closeRequested();

private:
    void render();
    // Asks before a downloaded program, script or shortcut is opened with the system's program.
    void confirmOpen(const QString& fileName, const QString& typeText);
    void elideTitle();
    QWidget* buildBody(const FilePreviewerScreenState::Body& body);
    QWidget* fallback(const QString& text, bool openButton);
    QWidget* engineCard(bool openButton);

    FilePreviewerScreenState* m_state;
    QLabel* m_title = nullptr;
    QToolButton* m_downloadOriginal = nullptr;
    QToolButton* m_cancelDownload = nullptr;
    QToolButton* m_action = nullptr;
    QVBoxLayout* m_bodyLayout = nullptr;
    QWidget* m_body = nullptr;
    std::optional<FilePreviewerScreenState::Body> m_shown;
};

} // namespace vantrel::preview
