#pragma once

#include "core/device/local_tool_invoke.h"
#include "ui/dialog_frame.h"
#include "workbench/shown_text.h"

#include <QElapsedTimer>
#include <QString>
#include <chrono>

class QLabel;
class QTimer;
class QPlainTextEdit;
class QPushButton;

namespace vantrel::workbench {

class ShownTextView;

// "本机执行请求": what the server asks to run on this computer, shown as what will actually run
// (the built-in script for a disk clean-up, never the request's own command). The heading, the
// rationale and the command each sit in a read-only box of bounded height that scrolls and shows
// the text as shownText gives it (hidden characters and long blank runs as marks, long lines
// broken), laying out only the lines in view, so no text can hide what runs, push the buttons off
// the screen or hold up the window. A command that does not fit in its box is announced above it
// ("命令较长：共 N 行、M 个字符，请滚动到末尾查看全部", N its lines and M its characters as it runs)
// and "执行" is enabled only once the end of the command has been in view. "执行" also takes no
// click and no key for a run delay after the dialog shows ("执行（N 秒后可用）" meanwhile, N the
// seconds left), so that a click or key aimed at what was there before cannot approve the
// command; both must hold before it can be used. The title row tells how many more requests wait
// ("另有 N 个命令等待确认"). It closes only by "拒绝" or "执行", each answering once: Enter, Escape
// and the window's close button do nothing, and the keyboard starts on "拒绝".
class LocalToolConfirmDialog : public ui::DialogFrame {
    Q_OBJECT
public:
    LocalToolConfirmDialog(const device::LocalToolInvoke& invoke, QWidget* parent = nullptr);

    const device::LocalToolInvoke& invoke() const { return m_invoke; }
    // How long "执行" waits once the dialog shows (the workbench's timing unless set).
    void setRunDelay(std::chrono::milliseconds delay) { m_runDelay = delay; }
    // The requests waiting behind this one.
    void setWaiting(qsizetype waiting);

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
    // "执行" as the run delay and the command's end allow.
    void updateRun();

    device::LocalToolInvoke m_invoke;
    ShownTextView* m_command = nullptr;
    QLabel* m_longNotice = nullptr;
    QWidget* m_longNoticeGap = nullptr;
    QLabel* m_waiting;
    QPushButton* m_reject;
    QPushButton* m_run;
    std::chrono::milliseconds m_runDelay;
    QElapsedTimer m_shownFor; // since the dialog showed (invalid before)
    QTimer* m_runTick;        // the next change of "执行" while it waits
    bool m_answered = false;
};

// A command the user let run: its output as it arrives, standard output and standard error in one
// buffer in arrival order, kept at its end; the title says when it has ended and with which code,
// or that it never ran when the program could not be started. "关闭" closes it at any moment; the
// command runs on and its result still goes to the server.
class LocalToolProgressDialog : public ui::DialogFrame {
    Q_OBJECT
public:
    explicit LocalToolProgressDialog(QWidget* parent = nullptr);

    void append(const QString& piece);
    void finish(int exitCode, bool started = true);

    QString title() const;
    QString output() const;

private:
    QLabel* m_title;
    QPlainTextEdit* m_output;
};

} // namespace vantrel::workbench
