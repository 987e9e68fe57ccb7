#pragma once

// The composer at the bottom of the chat panel: the attachments waiting to be sent, the upload
// line, the @-mention popup, the attach button, the 1–4 line input and the send or stop button.
// It mirrors the composer's `input` and follows its changes; the state sends and stops.

#include <QImage>
#include <QPlainTextEdit>
#include <QStringList>
#include <QWidget>
#include <functional>

class QLabel;
class QPushButton;
class QToolButton;

namespace vantrel::ui {
class FrameCoalescer;
}

namespace vantrel::workbench {

class MentionPopup;
class WorkbenchComposer;
class WorkbenchScreenState;

// What the composer takes from the desktop; tests replace them.
struct ComposerServices {
    // The image on the clipboard (a null image: none).
    std::function<QImage()> clipboardImage;
    // Opens the file picker for several files; `done` gets the chosen paths (none: cancelled).
    std::function<void(QWidget* parent, std::function<void(QStringList)> done)> pickFiles;
};

// The input: Enter sends, Shift+Enter breaks the line, keys steer the mention popup.
class ComposerInput : public QPlainTextEdit {
    Q_OBJECT
public:
    ComposerInput(WorkbenchComposer& composer, QWidget* parent = nullptr);
    // The key handler; true when the key was consumed.
    bool handleKey(QKeyEvent* event);
    int linesShown() const;

signals:
    void sendRequested();
    void pasteRequested();
    void mentionMoved();
    void widthChanged();

protected:
    void keyPressEvent(QKeyEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    WorkbenchComposer& m_composer;
};

class Composer : public QWidget {
    Q_OBJECT
public:
    // Shows `composer`; `state` sends, stops a reply and gives the client of the thumbnails.
    Composer(WorkbenchComposer& composer, WorkbenchScreenState& state, ComposerServices services = {},
             QWidget* parent = nullptr);

    // Follows the composer and the open conversation (its hint, whether it may send).
    void render();

    ComposerInput* input() const { return m_input; }
    // Replaces what the composer takes from the desktop (empty members keep the desktop's).
    void setServices(ComposerServices services);
    MentionPopup* mentionPopup() const { return m_popup; }
    // The clipboard's image is uploaded (nothing while an upload runs).
    void handlePaste();
    // The file picker's files are uploaded (nothing while an upload runs).
    void pickFiles();

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    void pushInput();
    void pullInput();
    void fitInput();
    void renderAttachments();

    WorkbenchComposer& m_composer;
    WorkbenchScreenState& m_state;
    ComposerServices m_services;
    ui::FrameCoalescer* m_render;
    QWidget* m_attachmentsRow;
    QList<QWidget*> m_thumbs;
    QList<QString> m_shownAttachments;
    QLabel* m_uploading;
    MentionPopup* m_popup;
    QWidget* m_popupRow;
    QToolButton* m_attach;
    ComposerInput* m_input;
    QPushButton* m_send;
    QPushButton* m_stop;
    bool m_pulling = false;
};

} // namespace vantrel::workbench
