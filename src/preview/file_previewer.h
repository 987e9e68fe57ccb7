#pragma once

#include "preview/file_previewer_screen_state.h"
#include "preview/preview_source.h"

#include <QWidget>
#include <optional>

class QLabel;
class QToolButton;
class QVBoxLayout;

namespace vantrel::preview {

// The full-window preview of one file: an app bar and a body that shows a PDF, an image, a
// text, the office-suite card or a fallback. Renders FilePreviewerScreenState. A file at an
// address is downloaded from it, and the address is also its download link ("下载原文件").
class FilePreviewerScreen : public QWidget {
    Q_OBJECT
public:
    FilePreviewerScreen(const QString& title, const PreviewSource& source, QWidget* parent = nullptr);
    // A screen that renders `state`, made for it alone: the screen takes it over.
    explicit FilePreviewerScreen(FilePreviewerScreenState* state, QWidget* parent = nullptr);
    ~FilePreviewerScreen() override;

    FilePreviewerScreenState* state() const { return m_state; }

signals:
    // The app bar's back button: whoever pushed the screen takes it away.
    void closeRequested();

private:
    void render();
    // Asks before a program, a script, a shortcut or a web page is opened with the system's program.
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
