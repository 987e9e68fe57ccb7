/*
 * Builds the workbench's account dialogs: about, profile, change of password, its success notice,
 * and a dialog that shows a fixed notice under a given title. Each is a DialogFrame whose content
 * box gets one vertical column from column(); the read-only ones use the frame's close button, the
 * two password dialogs their own buttons passed to addAction. The change of password validates
 * through WorkbenchScreenState::passwordError, sends the change through the state's
 * changePassword, and on success closes, emits changed() and opens the success notice on its
 * parent.
 */
#include "workbench/account_dialogs.h"

#include "platform/async.h"
#include "ui/buttons.h"
#include "ui/text.h"
#include "ui/theme.h"

#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

namespace vantrel::workbench {

using namespace ui::theme;

namespace {

// The frame of the account dialogs: as wide as its content asks, "关闭" or the dialog's own buttons.
ui::DialogFrame::Geometry accountGeometry(bool closeButton) {
    // Only the close button differs between these dialogs; every other geometry field keeps its
    // default.
    ui::DialogFrame::Geometry g;
    g.closeButton = closeButton;
    return g;
}

// The content box's column.
QVBoxLayout* column(ui::DialogFrame* dialog) {
    // Installs the layout on the content box, so each dialog calls this once: a widget holds a
    // single layout.
    auto* column = new QVBoxLayout(dialog->contentBox());
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(space::m);
    return column;
}

} // namespace

namespace {
// Body text the user can select and copy but not edit.
QLabel* plainText(const QString& text, QWidget* parent) {
    QLabel* label = ui::paragraph(text, ui::text::body, parent);
    label->setTextInteractionFlags(Qt::TextSelectableByMouse);
    return label;
}
} // namespace

// ---- about, profile ------------------------------------------------------------------------------

AboutDialog::AboutDialog(const QString& text, QWidget* parent)
    : DialogFrame(QStringLiteral("关于"), accountGeometry(true), parent) {
    setObjectName(QStringLiteral("aboutDialog"));
    QLabel* body = plainText(text, this);
    body->setObjectName(QStringLiteral("aboutText"));
    column(this)->addWidget(body);
}

ProfileDialog::ProfileDialog(const QList<WorkbenchScreenState::ProfileRow>& rows, QWidget* parent)
    : DialogFrame(QStringLiteral("个人资料"), accountGeometry(true), parent) {
    setObjectName(QStringLiteral("profileDialog"));
    setMinimumWidth(size::loginCardWidth - space::xxl * 2);
    auto* grid = new QGridLayout;
    grid->setHorizontalSpacing(space::l);
    grid->setVerticalSpacing(space::l);
    grid->setColumnMinimumWidth(0, size::profileLabelWidth);
    // One grid row per ProfileRow in the given order: the hint-coloured label fixed to the label
    // width, the selectable value taking the spare width through the column stretch set below.
    // Each value's object name carries its row label, so two rows with the same label share a
    // name.
    for (int i = 0; i < rows.size(); ++i) {
        auto* label = ui::label(rows.at(i).label, ui::text::body.in(color::textHint), this);
        label->setFixedWidth(size::profileLabelWidth);
        auto* value = ui::paragraph(rows.at(i).value, ui::text::strong, this);
        value->setObjectName(QStringLiteral("profileValue_") + rows.at(i).label);
        value->setTextInteractionFlags(Qt::TextSelectableByMouse);
        grid->addWidget(label, i, 0, Qt::AlignLeft | Qt::AlignTop);
        grid->addWidget(value, i, 1);
    }
    grid->setColumnStretch(1, 1);
    column(this)->addLayout(grid);
}

// ---- change of password ------------------------------------------------------------------------

ChangePasswordDialog::ChangePasswordDialog(WorkbenchScreenState& state, QWidget* parent)
    : DialogFrame(QStringLiteral("修改密码"), accountGeometry(false), parent), m_state(&state) {
    setObjectName(QStringLiteral("changePasswordDialog"));
    setMinimumWidth(size::loginCardWidth - space::xl * 2);
    QVBoxLayout* fields = column(this);
    // Adds a caption and a masked line edit to the column and returns the edit, so the fields
    // appear in the order they are created: current, new, confirmation.
    const auto field = [this, fields](const QString& name, const QString& label) {
        auto* caption = new QLabel(label, this);
        caption->setStyleSheet(ui::textStyle(ui::text::secondary));
        fields->addWidget(caption);
        auto* edit = new QLineEdit(this);
        edit->setObjectName(name);
        edit->setEchoMode(QLineEdit::Password);
        edit->setFixedHeight(size::fieldHeight);
        // "lineedit-password-character" takes the code point of the masking character "•".
        edit->setStyleSheet(
            QStringLiteral("QLineEdit { lineedit-password-character: %1; background: %2; color: %3;"
                           " border: 1px solid %4; border-radius: %5; padding: 0 %6; font-size: %7; }"
                           "QLineEdit:focus { border-color: %8; }")
                .arg(QString::number(0x2022), css(color::surfaceMuted), css(color::textTitle),
                     css(color::divider), px(radius::control), px(space::l), px(font::input),
                     css(color::brand)));
        fields->addWidget(edit);
        return edit;
    };
    m_current = field(QStringLiteral("currentPasswordField"), QStringLiteral("原密码"));
    m_next = field(QStringLiteral("newPasswordField"), QStringLiteral("新密码（至少 6 位）"));
    m_confirm = field(QStringLiteral("confirmPasswordField"), QStringLiteral("确认新密码"));
    // Starts empty and hidden; setError shows it only for non-empty text.
    m_error = ui::paragraph(QString(), ui::text::error, this);
    m_error->setObjectName(QStringLiteral("passwordError"));
    m_error->hide();
    fields->addWidget(m_error);

    m_cancel = ui::makeButton(ui::ButtonLook::Text, QStringLiteral("取消"), color::brand,
                              QStringLiteral("cancelButton"), this, font::input);
    m_save = ui::makeButton(ui::ButtonLook::Filled, QStringLiteral("保存"), color::brand,
                            QStringLiteral("saveButton"), this, font::input);
    // Not auto-default, so no button becomes a default that Enter would press without a click.
    for (QPushButton* b : {m_cancel, m_save}) {
        b->setAutoDefault(false);
        addAction(b);
    }
    connect(m_cancel, &QPushButton::clicked, this, &QDialog::reject);
    connect(m_save, &QPushButton::clicked, this, &ChangePasswordDialog::save);
}

// Empty while the label is hidden, even if it still holds an old message.
QString ChangePasswordDialog::errorText() const {
    return m_error->isHidden() ? QString() : m_error->text();
}

void ChangePasswordDialog::setError(const QString& text) {
    m_error->setText(text);
    m_error->setVisible(!text.isEmpty());
}

// m_submitting also makes save() ignore further clicks until the request has settled.
void ChangePasswordDialog::setSubmitting(bool on) {
    m_submitting = on;
    m_cancel->setEnabled(!on);
    m_save->setEnabled(!on);
    m_save->setText(on ? QStringLiteral("提交中…") : QStringLiteral("保存"));
}

void ChangePasswordDialog::save() {
    if (m_submitting || !m_state)
        return;
    const QString current = m_current->text();
    const QString next = m_next->text();
    // passwordError gives the message for input that fails its checks and nothing when all three
    // values pass; only then is the old error cleared and the request sent.
    if (const std::optional<QString> error =
            WorkbenchScreenState::passwordError(current, next, m_confirm->text())) {
        setError(*error);
        return;
    }
    setError(QString());
    setSubmitting(true);
    // submit runs up to its first co_await and returns; save does not wait for the request.
    submit(current, next);
}

QCoro::Task<> ChangePasswordDialog::submit(QString current, QString next) {
    QCoro::Task<Outcome<void>> request = settle(this, m_state->changePassword(current, next));
    const Outcome<void> done = co_await request;
    // The dialog may have been closed while the request ran; then nothing more is shown.
    if (!isVisible())
        co_return;
    if (!done) {
        setSubmitting(false);
        setError(QStringLiteral("修改失败：") + done.error());
        co_return;
    }
    // The host is read before accept() closes this dialog, and the success notice opens on it
    // rather than on this dialog; without a parent no notice appears.
    QWidget* host = parentWidget();
    accept();
    emit changed();
    if (host)
        (new PasswordChangedDialog(host))->open();
}

PasswordChangedDialog::PasswordChangedDialog(QWidget* parent)
    : DialogFrame(QStringLiteral("修改成功"), accountGeometry(false), parent) {
    setObjectName(QStringLiteral("passwordChangedDialog"));
    column(this)->addWidget(plainText(QStringLiteral("密码已更新，下次登录请使用新密码。"), this));
    QPushButton* ok = ui::makeButton(ui::ButtonLook::Filled, QStringLiteral("好的"), color::brand,
                                     QStringLiteral("okButton"), this, font::input);
    ok->setAutoDefault(false);
    addAction(ok);
    connect(ok, &QPushButton::clicked, this, &QDialog::accept);
}

// Same frame and close button as the about dialog, with a fixed notice under the caller's title.
StandInDialog::StandInDialog(const QString& title, QWidget* parent)
    : DialogFrame(title, accountGeometry(true), parent) {
    setObjectName(QStringLiteral("standInDialog"));
    QLabel* body = plainText(QStringLiteral("此功能暂未开放。"), this);
    body->setObjectName(QStringLiteral("standInText"));
    column(this)->addWidget(body);
}

} // namespace vantrel::workbench
