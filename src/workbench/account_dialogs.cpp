#include "workbench/account_dialogs.h"

#include "platform/async.h"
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

// ---- the frame --------------------------------------------------------------------------------

FrameDialog::FrameDialog(const QString& objectName, const QString& title, QWidget* parent) : QDialog(parent) {
    setObjectName(objectName);
    setWindowTitle(title);
    setAttribute(Qt::WA_DeleteOnClose);
    setStyleSheet(QStringLiteral("QDialog#%1 { background: %2; }").arg(objectName, css(color::surface)));
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(space::xxl, space::xl, space::xxl, space::xl);
    layout->setSpacing(space::xl);
    m_title = ui::label(title, ui::text::dialogTitle, this);
    m_title->setObjectName(QStringLiteral("dialogTitle"));
    layout->addWidget(m_title);
    m_content = new QVBoxLayout;
    m_content->setSpacing(space::m);
    layout->addLayout(m_content, 1);
    m_buttons = new QWidget(this);
    auto* row = new QHBoxLayout(m_buttons);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(space::m);
    row->addStretch();
    layout->addWidget(m_buttons);
}

QString FrameDialog::buttonStyle(bool filled) {
    if (filled)
        return QStringLiteral("QPushButton { background: %1; color: %2; border: none; border-radius: %3;"
                              " padding: %6 %7; font-size: %4; }"
                              "QPushButton:hover { background: %5; }"
                              "QPushButton:disabled { background: %8; }")
            .arg(css(color::brand), css(color::textOnBrand), px(radius::control), px(font::input),
                 css(color::brandHover), px(space::s), px(space::xl), css(color::brandDisabled));
    return QStringLiteral("QPushButton { background: transparent; color: %1; border: none; border-radius: %2;"
                          " padding: %5 %6; font-size: %3; }"
                          "QPushButton:hover { background: %4; }"
                          "QPushButton:disabled { color: %7; }")
        .arg(css(color::brand), px(radius::control), px(font::input), css(color::brandTint), px(space::s),
             px(space::l), css(color::textPlaceholder));
}

QPushButton* FrameDialog::addButton(const QString& objectName, const QString& text, bool filled) {
    auto* button = new QPushButton(text, m_buttons);
    button->setObjectName(objectName);
    button->setCursor(Qt::PointingHandCursor);
    button->setAutoDefault(false);
    button->setStyleSheet(buttonStyle(filled));
    m_buttons->layout()->addWidget(button);
    return button;
}

namespace {
QLabel* plainText(const QString& text, QWidget* parent) {
    auto* label = ui::paragraph(text, ui::text::body, parent);
    label->setTextInteractionFlags(Qt::TextSelectableByMouse);
    return label;
}
} // namespace

// ---- about, profile ------------------------------------------------------------------------------

AboutDialog::AboutDialog(const QString& text, QWidget* parent)
    : FrameDialog(QStringLiteral("aboutDialog"), QStringLiteral("关于"), parent) {
    QLabel* body = plainText(text, this);
    body->setObjectName(QStringLiteral("aboutText"));
    content()->addWidget(body);
    connect(addButton(QStringLiteral("closeButton"), QStringLiteral("关闭")), &QPushButton::clicked, this,
            &QDialog::accept);
}

ProfileDialog::ProfileDialog(const QList<WorkbenchScreenState::ProfileRow>& rows, QWidget* parent)
    : FrameDialog(QStringLiteral("profileDialog"), QStringLiteral("个人资料"), parent) {
    setMinimumWidth(size::loginCardWidth - space::xxl * 2);
    auto* grid = new QGridLayout;
    grid->setHorizontalSpacing(space::l);
    grid->setVerticalSpacing(space::l);
    grid->setColumnMinimumWidth(0, size::profileLabelWidth);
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
    content()->addLayout(grid);
    connect(addButton(QStringLiteral("closeButton"), QStringLiteral("关闭")), &QPushButton::clicked, this,
            &QDialog::accept);
}

// ---- change of password ------------------------------------------------------------------------

ChangePasswordDialog::ChangePasswordDialog(WorkbenchScreenState& state, QWidget* parent)
    : FrameDialog(QStringLiteral("changePasswordDialog"), QStringLiteral("修改密码"), parent),
      m_state(&state) {
    setMinimumWidth(size::loginCardWidth - space::xl * 2);
    const auto field = [this](const QString& name, const QString& label) {
        auto* caption = new QLabel(label, this);
        caption->setStyleSheet(ui::textStyle(ui::text::secondary));
        content()->addWidget(caption);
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
        content()->addWidget(edit);
        return edit;
    };
    m_current = field(QStringLiteral("currentPasswordField"), QStringLiteral("原密码"));
    m_next = field(QStringLiteral("newPasswordField"), QStringLiteral("新密码（至少 6 位）"));
    m_confirm = field(QStringLiteral("confirmPasswordField"), QStringLiteral("确认新密码"));
    m_error = ui::paragraph(QString(), ui::text::error, this);
    m_error->setObjectName(QStringLiteral("passwordError"));
    m_error->hide();
    content()->addWidget(m_error);

    m_cancel = addButton(QStringLiteral("cancelButton"), QStringLiteral("取消"));
    m_save = addButton(QStringLiteral("saveButton"), QStringLiteral("保存"), true);
    connect(m_cancel, &QPushButton::clicked, this, &QDialog::reject);
    connect(m_save, &QPushButton::clicked, this, &ChangePasswordDialog::save);
}

QString ChangePasswordDialog::errorText() const {
    return m_error->isHidden() ? QString() : m_error->text();
}

void ChangePasswordDialog::setError(const QString& text) {
    m_error->setText(text);
    m_error->setVisible(!text.isEmpty());
}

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
    if (const std::optional<QString> error =
            WorkbenchScreenState::passwordError(current, next, m_confirm->text())) {
        setError(*error);
        return;
    }
    setError(QString());
    setSubmitting(true);
    submit(current, next);
}

QCoro::Task<> ChangePasswordDialog::submit(QString current, QString next) {
    QPointer<ChangePasswordDialog> self(this);
    QString failure;
    bool ok = false;
    try {
        QCoro::Task<> request = m_state->changePassword(current, next);
        co_await std::move(request);
        ok = true;
    } catch (...) {
        failure = vantrel::errorText(std::current_exception());
    }
    if (!self || !self->isVisible())
        co_return;
    if (!ok) {
        self->setSubmitting(false);
        self->setError(QStringLiteral("修改失败：") + failure);
        co_return;
    }
    QWidget* host = self->parentWidget();
    self->accept();
    emit self->changed();
    if (host)
        (new PasswordChangedDialog(host))->open();
}

PasswordChangedDialog::PasswordChangedDialog(QWidget* parent)
    : FrameDialog(QStringLiteral("passwordChangedDialog"), QStringLiteral("修改成功"), parent) {
    content()->addWidget(plainText(QStringLiteral("密码已更新，下次登录请使用新密码。"), this));
    connect(addButton(QStringLiteral("okButton"), QStringLiteral("好的"), true), &QPushButton::clicked, this,
            &QDialog::accept);
}

StandInDialog::StandInDialog(const QString& title, QWidget* parent)
    : FrameDialog(QStringLiteral("standInDialog"), title, parent) {
    QLabel* body = plainText(QStringLiteral("此功能暂未开放。"), this);
    body->setObjectName(QStringLiteral("standInText"));
    content()->addWidget(body);
    connect(addButton(QStringLiteral("closeButton"), QStringLiteral("关闭")), &QPushButton::clicked, this,
            &QDialog::accept);
}

} // namespace vantrel::workbench
