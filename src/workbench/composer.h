#pragma once

// The composer at the bottom of the chat panel: the attachments waiting to be sent, the upload
// line, the @-mention popup, the attach button, the 1–4 line input and the send or stop button.
// It mirrors the state's `input` and follows its composer fields; what is sent is the state's.

#include <QImage>
#include <QPlainTextEdit>
#include <QStringList>
#include <QWidget>
#include <functional>

class QLabel;
class QPushButton;
class QToolButton;

namespace vantrel::workbench {

class MentionPopup;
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
    ComposerInput(WorkbenchScreenState& state, QWidget* parent = nullptr);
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
    WorkbenchScreenState& m_state;
};

class Composer : public QWidget {
    Q_OBJECT
public:
    Composer(WorkbenchScreenState& state, ComposerServices services = {}, QWidget* parent = nullptr);

    // Follows the state (after every change).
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

    WorkbenchScreenState& m_state;
    ComposerServices m_services;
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
