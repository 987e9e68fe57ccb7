#include "workbench/local_tool_dialogs.h"

#include "ui/icons.h"
#include "ui/theme.h"

#include <QCloseEvent>
#include <QFontDatabase>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScrollBar>
#include <QVBoxLayout>

namespace vantrel::workbench {

using namespace ui::theme;

namespace {

QFont monospace() {
    QFont f = QFontDatabase::systemFont(QFontDatabase::FixedFont);
    f.setPixelSize(font::small);
    return f;
}

QWidget* titleRow(const QString& text, QLabel** label, QWidget* parent) {
    auto* row = new QWidget(parent);
    auto* layout = new QHBoxLayout(row);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(space::m);
    auto* icon = new QLabel(row);
    icon->setPixmap(ui::icon(QStringLiteral("terminal"), color::textTitle, size::dialogIcon)
                        .pixmap(size::dialogIcon, size::dialogIcon));
    layout->addWidget(icon);
    auto* title = new QLabel(text, row);
    title->setObjectName(QStringLiteral("dialogTitle"));
    title->setTextFormat(Qt::PlainText);
    title->setStyleSheet(QStringLiteral("color: %1; font-size: %2; font-weight: 600;")
                             .arg(css(color::textTitle), px(font::title)));
    layout->addWidget(title, 1);
    if (label)
        *label = title;
    return row;
}

QString buttonStyle(bool raised) {
    if (raised)
        return QStringLiteral("QPushButton { background: %1; color: %2; border: none; border-radius: %3;"
                              " padding: 6px 18px; font-size: %4; }"
                              "QPushButton:hover { background: %5; }"
                              "QPushButton:focus { outline: none; border: 2px solid %6; }")
            .arg(css(color::brand), css(color::textOnBrand), px(radius::control), px(font::input),
                 css(color::brandHover), css(color::brandBorder));
    return QStringLiteral("QPushButton { background: transparent; color: %1; border: 2px solid transparent;"
                          " border-radius: %2; padding: 6px 14px; font-size: %3; }"
                          "QPushButton:hover { background: %4; }"
                          "QPushButton:focus { border: 2px solid %5; }")
        .arg(css(color::brand), px(radius::control), px(font::input), css(color::brandTint),
             css(color::brandBorder));
}

} // namespace

LocalToolConfirmDialog::LocalToolConfirmDialog(const device::LocalToolInvoke& invoke, QWidget* parent)
    : QDialog(parent), m_invoke(invoke) {
    setObjectName(QStringLiteral("localToolConfirmDialog"));
    setWindowTitle(QStringLiteral("本机执行请求"));
    setWindowFlags((windowFlags() | Qt::CustomizeWindowHint | Qt::WindowTitleHint) &
                   ~Qt::WindowCloseButtonHint & ~Qt::WindowContextHelpButtonHint);
    setStyleSheet(
        QStringLiteral("QDialog#localToolConfirmDialog { background: %1; }").arg(css(color::surface)));
    setMinimumWidth(size::commandOutputWidth);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(space::xxl, space::xl, space::xxl, space::xl);
    layout->setSpacing(0);
    layout->addWidget(titleRow(QStringLiteral("本机执行请求"), nullptr, this));
    layout->addSpacing(space::xl);

    auto* heading = new QLabel(invoke.title(), this);
    heading->setObjectName(QStringLiteral("localToolHeading"));
    heading->setTextFormat(Qt::PlainText);
    heading->setWordWrap(true);
    heading->setStyleSheet(QStringLiteral("color: %1; font-size: %2; font-weight: 600;")
                               .arg(css(color::textTitle), px(font::input)));
    layout->addWidget(heading);

    const QString rationale = invoke.rationale.value_or(QString());
    if (!rationale.isEmpty()) {
        layout->addSpacing(space::s);
        auto* why = new QLabel(rationale, this);
        why->setObjectName(QStringLiteral("localToolRationale"));
        why->setTextFormat(Qt::PlainText);
        why->setWordWrap(true);
        why->setStyleSheet(
            QStringLiteral("color: %1; font-size: %2;").arg(css(color::textTertiary), px(font::small)));
        layout->addWidget(why);
    }

    // What will run: the built-in script for a disk clean-up, else the request's command.
    const QString script = invoke.script();
    if (!script.isEmpty()) {
        layout->addSpacing(space::m);
        auto* box = new QLabel(script, this);
        box->setObjectName(QStringLiteral("localToolCommand"));
        box->setTextFormat(Qt::PlainText);
        box->setWordWrap(true);
        box->setFont(monospace());
        box->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
        box->setFocusPolicy(Qt::NoFocus);
        box->setStyleSheet(
            QStringLiteral("QLabel#localToolCommand { background: %1; color: %2; border-radius: %3;"
                           " padding: 10px; }")
                .arg(css(color::surfaceSunken), css(color::textTitle), px(radius::control)));
        layout->addWidget(box);
    }

    layout->addSpacing(space::xl);
    auto* buttons = new QHBoxLayout;
    buttons->setSpacing(space::m);
    buttons->addStretch();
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
    buttons->addWidget(m_reject);
    buttons->addWidget(m_run);
    layout->addLayout(buttons);

    connect(m_reject, &QPushButton::clicked, this, [this] { answer(false); });
    connect(m_run, &QPushButton::clicked, this, [this] { answer(true); });
    setAttribute(Qt::WA_DeleteOnClose);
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
        QDialog::closeEvent(event);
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
        QDialog::keyPressEvent(event);
    }
}

void LocalToolConfirmDialog::showEvent(QShowEvent* event) {
    QDialog::showEvent(event);
    m_reject->setFocus(Qt::OtherFocusReason);
}

LocalToolProgressDialog::LocalToolProgressDialog(QWidget* parent) : QDialog(parent) {
    setObjectName(QStringLiteral("localToolProgressDialog"));
    setWindowTitle(QStringLiteral("本机执行中…"));
    setStyleSheet(
        QStringLiteral("QDialog#localToolProgressDialog { background: %1; }").arg(css(color::surface)));
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(space::xxl, space::xl, space::xxl, space::xl);
    layout->setSpacing(space::xl);
    layout->addWidget(titleRow(QStringLiteral("本机执行中…"), &m_title, this));
    m_title->setObjectName(QStringLiteral("localToolTitle"));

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

    auto* buttons = new QHBoxLayout;
    buttons->addStretch();
    auto* close = new QPushButton(QStringLiteral("关闭"), this);
    close->setObjectName(QStringLiteral("closeButton"));
    close->setAutoDefault(false);
    close->setStyleSheet(buttonStyle(false));
    buttons->addWidget(close);
    layout->addLayout(buttons);
    connect(close, &QPushButton::clicked, this, &QDialog::accept);
    setAttribute(Qt::WA_DeleteOnClose);
}

// The newest output stays in view as the text grows.
void LocalToolProgressDialog::append(const QString& piece) {
    QTextCursor end(m_output->document());
    end.movePosition(QTextCursor::End);
    end.insertText(piece);
    m_output->verticalScrollBar()->setValue(m_output->verticalScrollBar()->maximum());
}

void LocalToolProgressDialog::finish(int exitCode) {
    const QString text = QStringLiteral("本机执行完成（退出码 %1）").arg(exitCode);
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
