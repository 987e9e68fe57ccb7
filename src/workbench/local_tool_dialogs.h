#pragma once

#include "core/device/local_tool_invoke.h"
#include "ui/dialog_frame.h"

#include <QList>
#include <QString>

class QLabel;
class QPlainTextEdit;
class QPushButton;

namespace vantrel::workbench {

// One piece of a text as the confirmation shows it: either the text itself or a mark (drawn in
// the danger colour) standing for what would not show.
struct ShownPiece {
    QString text;
    bool mark = false;
    bool operator==(const ShownPiece&) const = default;
};

// The pieces that show every part of `text` within a few lines: each hidden character (one that
// draws nothing or reorders the text around it) as "<U+202E>"; a run of more than 8 blanks on a
// line as "<空格×N>", "<制表符×N>" or, mixed or other blanks, "<空白×N>"; more than 2 blank lines
// in a row (lines of blanks only) as "<空行×N>" on a line of its own. Everything else is kept as
// it is, so that ordinary indentation and paragraphs read as written. Joined, the pieces are what
// the box shows; the text itself (what runs) is never changed.
QList<ShownPiece> shownPieces(const QString& text);

// "本机执行请求": what the server asks to run on this computer, shown as what will actually run
// (the built-in script for a disk clean-up, never the request's own command). The heading, the
// rationale and the command each sit in a read-only box of bounded height that scrolls and shows
// the text as shownPieces gives it (hidden characters and long blank runs as marks), so no text
// can hide what runs or push the buttons off the screen. It closes only by "拒绝" or "执行", each answering
// once: Enter, Escape and the window's close button do nothing, and the keyboard starts on "拒绝".
class LocalToolConfirmDialog : public ui::DialogFrame {
    Q_OBJECT
public:
    LocalToolConfirmDialog(const device::LocalToolInvoke& invoke, QWidget* parent = nullptr);

    const device::LocalToolInvoke& invoke() const { return m_invoke; }

public slots:
    void reject() override; // Escape: nothing

signals:
    void refused();
    void approved();

protected:
    void closeEvent(QCloseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void showEvent(QShowEvent* event) override;

private:
    void answer(bool run);

    device::LocalToolInvoke m_invoke;
    QPushButton* m_reject;
    QPushButton* m_run;
    bool m_answered = false;
};

// A command the user let run: its output as it arrives, standard output and standard error in one
// buffer in arrival order, kept at its end; the title says when it has ended and with which code.
// "关闭" closes it at any moment; the command runs on and its result still goes to the server.
class LocalToolProgressDialog : public ui::DialogFrame {
    Q_OBJECT
public:
    explicit LocalToolProgressDialog(QWidget* parent = nullptr);

    void append(const QString& piece);
    void finish(int exitCode);

    QString title() const;
    QString output() const;

private:
    QLabel* m_title;
    QPlainTextEdit* m_output;
};

} // namespace vantrel::workbench
