#include "workbench/local_tool_dialogs.h"

#include "ui/icons.h"
#include "ui/theme.h"
#include "workbench/shown_text_view.h"
#include "workbench/state/workbench_screen_state.h"

#include <QCloseEvent>
#include <QFontDatabase>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScrollBar>
#include <QTimer>
#include <QVBoxLayout>

namespace vantrel::workbench {

using namespace ui::theme;

namespace {

// The most lines the confirmation's heading and rationale take before they scroll.
constexpr int kHeadingLines = 3;
constexpr int kRationaleLines = 3;

QFont monospace() {
    QFont f = QFontDatabase::systemFont(QFontDatabase::FixedFont);
    f.setPixelSize(font::small);
    return f;
}

// The frame of both dialogs: the terminal mark before the title, the dialog's own buttons.
ui::DialogFrame::Geometry commandGeometry() {
    ui::DialogFrame::Geometry g;
    g.closeButton = false;
    return g;
}

void markTitle(ui::DialogFrame* dialog) {
    auto* icon = new QLabel(dialog);
    icon->setPixmap(ui::icon(QStringLiteral("terminal"), color::textTitle, size::dialogIcon)
                        .pixmap(size::dialogIcon, size::dialogIcon));
    dialog->titleRow()->insertWidget(0, icon);
    dialog->titleRow()->setStretchFactor(dialog->titleLabel(), 1);
}

// The height of `lines` lines of `font`, with room for lines set in a taller fallback font.
int linesHigh(const QFont& font, int lines) {
    return lines * QFontMetrics(font).lineSpacing() * 5 / 4;
}

// A box of at most `maxHeight` pixels that shows `text` as shownText gives it, the marks in the
// danger colour, its long lines broken at the box's width.
ShownTextView* textBox(ShownText text, const QString& prefix, const QFont& font, int maxHeight,
                       const QString& name, const QString& style, QWidget* parent) {
    auto* box = new ShownTextView(std::move(text), prefix, font, size::commandOutputWidth, maxHeight, parent);
    box->setObjectName(name);
    box->setStyleSheet(QStringLiteral("#%1 { %2 }").arg(name, style));
    box->fit();
    return box;
}

QString buttonStyle(bool raised) {
    if (raised)
        return QStringLiteral("QPushButton { background: %1; color: %2; border: none; border-radius: %3;"
                              " padding: 6px 18px; font-size: %4; }"
                              "QPushButton:hover { background: %5; }"
                              "QPushButton:focus { outline: none; border: 2px solid %6; }"
                              "QPushButton:disabled { background: %7; }")
            .arg(css(color::brand), css(color::textOnBrand), px(radius::control), px(font::input),
                 css(color::brandHover), css(color::brandBorder), css(color::brandDisabled));
    return QStringLiteral("QPushButton { background: transparent; color: %1; border: 2px solid transparent;"
                          " border-radius: %2; padding: 6px 14px; font-size: %3; }"
                          "QPushButton:hover { background: %4; }"
                          "QPushButton:focus { border: 2px solid %5; }")
        .arg(css(color::brand), px(radius::control), px(font::input), css(color::brandTint),
             css(color::brandBorder));
}

} // namespace

LocalToolConfirmDialog::LocalToolConfirmDialog(const device::LocalToolInvoke& invoke, QWidget* parent)
    : DialogFrame(QStringLiteral("本机执行请求"), commandGeometry(), parent), m_invoke(invoke),
      m_runDelay(WorkbenchTimings{}.confirmRunDelay), m_runTick(new QTimer(this)) {
    setObjectName(QStringLiteral("localToolConfirmDialog"));
    markTitle(this);
    // In the title row, so that the count coming or going moves nothing below it.
    m_waiting = new QLabel(this);
    m_waiting->setObjectName(QStringLiteral("localToolWaiting"));
    m_waiting->setTextFormat(Qt::PlainText);
    m_waiting->setStyleSheet(
        QStringLiteral("color: %1; font-size: %2;").arg(css(color::warning), px(font::small)));
    m_waiting->hide();
    titleRow()->addWidget(m_waiting);
    m_runTick->setSingleShot(true);
    connect(m_runTick, &QTimer::timeout, this, &LocalToolConfirmDialog::updateRun);
    auto* layout = new QVBoxLayout(contentBox());
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);

    // What the request says and what will run, each in a box of bounded height that scrolls, so
    // that no text can push the rest of the dialog or its buttons off the screen.
    // What will run: the built-in script for a disk clean-up, else the request's command. A
    // heading made of the command shows it as the command's box does.
    const QString script = invoke.script();
    const ShownText shownScript = shownText(script);
    QFont headingFont = font();
    headingFont.setPixelSize(font::input);
    headingFont.setWeight(QFont::DemiBold);
    const bool titleIsCommand = invoke.titleIsCommand();
    layout->addWidget(textBox(titleIsCommand ? shownScript : shownText(invoke.title()),
                              titleIsCommand ? device::LocalToolInvoke::kCommandTitle : QString(), headingFont, linesHigh(headingFont, kHeadingLines),
                              QStringLiteral("localToolHeading"),
                              QStringLiteral("background: transparent; color: %1; border: none;")
                                  .arg(css(color::textTitle)),
                              this));

    const QString rationale = invoke.rationale.value_or(QString());
    if (!rationale.isEmpty()) {
        layout->addSpacing(space::s);
        QFont small = font();
        small.setPixelSize(font::small);
        layout->addWidget(textBox(shownText(rationale), QString(), small, linesHigh(small, kRationaleLines),
                                  QStringLiteral("localToolRationale"),
                                  QStringLiteral("background: transparent; color: %1; border: none;")
                                      .arg(css(color::textTertiary)),
                                  this));
    }

    ShownTextView* command = nullptr;
    if (!script.isEmpty()) {
        layout->addSpacing(space::m);
        // Above a command that does not fit in its box: how long it is, and that all of it is to
        // be seen before it can run.
        m_longNotice = new QLabel(this);
        m_longNotice->setObjectName(QStringLiteral("localToolLongNotice"));
        m_longNotice->setTextFormat(Qt::PlainText);
        m_longNotice->setWordWrap(true);
        m_longNotice->setStyleSheet(QStringLiteral("color: %1; font-size: %2;")
                                        .arg(css(color::warning), px(font::small)));
        m_longNotice->setText(QStringLiteral("命令较长：共 %1 行、%2 个字符，请滚动到末尾查看全部")
                                  .arg(sourceLineCount(script))
                                  .arg(characterCount(script)));
        layout->addWidget(m_longNotice);
        m_longNoticeGap = new QWidget(this);
        m_longNoticeGap->setFixedHeight(space::xs);
        layout->addWidget(m_longNoticeGap);
        command = textBox(shownScript, QString(), monospace(), size::commandOutputHeight, QStringLiteral("localToolCommand"),
                          QStringLiteral("background: %1; color: %2; border: none; border-radius: %3;"
                                         " padding: 10px 14px;")
                              .arg(css(color::surfaceSunken), css(color::textTitle), px(radius::control)),
                          this);
        layout->addWidget(command);
        m_command = command;
    }

    m_reject = new QPushButton(QStringLiteral("拒绝"), this);
    m_reject->setObjectName(QStringLiteral("rejectButton"));
    m_run = new QPushButton(QStringLiteral("执行"), this);
    m_run->setObjectName(QStringLiteral("runButton"));
    for (QPushButton* b : {m_reject, m_run}) {
        b->setAutoDefault(false);
        b->setDefault(false);
        b->setCursor(Qt::PointingHandCursor);
    }
    m_reject->setStyleSheet(buttonStyle(false));
    m_run->setStyleSheet(buttonStyle(true));
    // As wide as while it waits, so that "拒绝" beside it stays where it was when it no longer does.
    m_run->setText(QStringLiteral("执行（%1 秒后可用）").arg(99));
    m_run->ensurePolished();
    m_run->setMinimumWidth(m_run->sizeHint().width());
    addAction(m_reject);
    addAction(m_run);

    connect(m_reject, &QPushButton::clicked, this, [this] { answer(false); });
    connect(m_run, &QPushButton::clicked, this, [this] { answer(true); });

    // A command that does not fit runs only once its end has been in view.
    if (command)
        connect(command, &ShownTextView::endReached, this, &LocalToolConfirmDialog::updateRun);
    updateRun();
}

void LocalToolConfirmDialog::setWaiting(qsizetype waiting) {
    m_waiting->setText(QStringLiteral("另有 %1 个命令等待确认").arg(waiting));
    m_waiting->setVisible(waiting > 0);
}

// "执行" waits for the run delay since the dialog showed (all of it before that), and for the end of
// a command that does not fit to have been in view; the notice shows while the command does not
// fit.
void LocalToolConfirmDialog::updateRun() {
    const qint64 delay = m_runDelay.count();
    const qint64 left = m_shownFor.isValid() ? delay - m_shownFor.elapsed() : delay;
    if (left > 0) {
        const qint64 seconds = (left + 999) / 1000;
        m_run->setText(QStringLiteral("执行（%1 秒后可用）").arg(seconds));
        // Again when the seconds shown change, or when the wait is over.
        if (m_shownFor.isValid())
            m_runTick->start(int(left - (seconds - 1) * 1000));
    } else {
        m_run->setText(QStringLiteral("执行"));
    }
    const bool whole = !m_command || m_command->fits();
    if (m_command) {
        m_longNotice->setVisible(!whole);
        m_longNoticeGap->setVisible(!whole);
    }
    m_run->setEnabled(left <= 0 && (whole || m_command->endSeen()));
}

void LocalToolConfirmDialog::answer(bool run) {
    if (m_answered)
        return;
    m_answered = true;
    done(run ? QDialog::Accepted : QDialog::Rejected);
    if (run)
        emit approved();
    else
        emit refused();
}

void LocalToolConfirmDialog::reject() {
    // Only "拒绝" refuses.
}

void LocalToolConfirmDialog::closeEvent(QCloseEvent* event) {
    if (!m_answered)
        event->ignore();
    else
        DialogFrame::closeEvent(event);
}

// Enter answers nothing: neither button is a default one, and the dialog takes no Enter itself.
void LocalToolConfirmDialog::keyPressEvent(QKeyEvent* event) {
    switch (event->key()) {
    case Qt::Key_Return:
    case Qt::Key_Enter:
    case Qt::Key_Escape:
        event->accept();
        return;
    default:
        DialogFrame::keyPressEvent(event);
    }
}

// The run delay starts when the dialog shows.
void LocalToolConfirmDialog::showEvent(QShowEvent* event) {
    DialogFrame::showEvent(event);
    m_reject->setFocus(Qt::OtherFocusReason);
    m_shownFor.start();
    updateRun();
}

LocalToolProgressDialog::LocalToolProgressDialog(QWidget* parent)
    : DialogFrame(QStringLiteral("本机执行中…"), commandGeometry(), parent) {
    setObjectName(QStringLiteral("localToolProgressDialog"));
    markTitle(this);
    m_title = titleLabel();
    m_title->setObjectName(QStringLiteral("localToolTitle"));
    auto* layout = new QVBoxLayout(contentBox());
    layout->setContentsMargins(0, 0, 0, 0);

    m_output = new QPlainTextEdit(this);
    m_output->setObjectName(QStringLiteral("localToolOutput"));
    m_output->setReadOnly(true);
    m_output->setTextInteractionFlags(Qt::TextSelectableByMouse);
    m_output->setFont(monospace());
    m_output->setFixedSize(size::commandOutputWidth, size::commandOutputHeight);
    m_output->setStyleSheet(QStringLiteral("QPlainTextEdit { background: %1; color: %2; border: none;"
                                           " border-radius: %3; padding: 6px; }")
                                .arg(css(color::surfaceSunken), css(color::textTitle), px(radius::control)));
    layout->addWidget(m_output);

    auto* close = new QPushButton(QStringLiteral("关闭"), this);
    close->setObjectName(QStringLiteral("closeButton"));
    close->setAutoDefault(false);
    close->setStyleSheet(buttonStyle(false));
    addAction(close);
    connect(close, &QPushButton::clicked, this, &QDialog::accept);
}

// The newest output stays in view as the text grows.
void LocalToolProgressDialog::append(const QString& piece) {
    QTextCursor end(m_output->document());
    end.movePosition(QTextCursor::End);
    end.insertText(piece);
    m_output->verticalScrollBar()->setValue(m_output->verticalScrollBar()->maximum());
}

void LocalToolProgressDialog::finish(int exitCode, bool started) {
    const QString text = started ? QStringLiteral("本机执行完成（退出码 %1）").arg(exitCode)
                                 : QStringLiteral("本机执行失败：未能启动");
    m_title->setText(text);
    setWindowTitle(text);
}

QString LocalToolProgressDialog::title() const {
    return m_title->text();
}

QString LocalToolProgressDialog::output() const {
    return m_output->toPlainText();
}

} // namespace vantrel::workbench
