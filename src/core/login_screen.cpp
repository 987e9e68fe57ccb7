#include "core/login_screen.h"

#include "core/app_state.h"
#include "core/server_settings_dialog.h"
#include "ui/spinner.h"
#include "ui/theme.h"

#include <QAction>
#include <QFrame>
#include <QGraphicsDropShadowEffect>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QPushButton>
#include <QToolButton>
#include <QVBoxLayout>

namespace vantrel::core {

namespace {

QLabel* fieldLabel(const QString& text, QWidget* parent) {
    auto* label = new QLabel(text, parent);
    label->setStyleSheet(QStringLiteral("color: #1F2D3D; font-weight: 600;"));
    return label;
}

QLineEdit* field(const QString& name, const QString& hint, const QString& iconName, QWidget* parent) {
    auto* edit = new QLineEdit(parent);
    edit->setObjectName(name);
    edit->setPlaceholderText(hint);
    edit->addAction(ui::theme::icon(iconName), QLineEdit::LeadingPosition);
    edit->setMinimumHeight(40);
    return edit;
}

} // namespace

LoginScreen::LoginScreen(AppState& app, QWidget* parent) : QWidget(parent), m_state(app) {
    setObjectName(QStringLiteral("loginScreen"));
    setStyleSheet(QStringLiteral(
        "QLineEdit { background: #F7F9FC; border: 1px solid #E6EBF1; border-radius: 8px; padding: 0 8px;"
        " lineedit-password-character: 8226; }"
        "QLineEdit:focus { border: 1px solid #2F6DF6; background: white; }"
        "QPushButton#loginButton { background: #2F6DF6; color: white; border: none; border-radius: 8px;"
        " font-size: 15px; font-weight: 600; }"
        "QPushButton#loginButton:hover { background: #2A62DD; }"
        "QPushButton#loginButton:disabled { background: #8FB0F9; }"
        "QFrame#errorBox { background: #FDEDED; border-radius: 8px; }"
        "QFrame#card { background: white; border-radius: 16px; }"
        "QToolButton#serverSettingsButton { border: none; border-radius: 16px; background: rgba(255,255,255,0.7); }"
        "QToolButton#serverSettingsButton:hover { background: white; }"));

    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(16, 16, 16, 16);
    auto* topRow = new QHBoxLayout;
    topRow->addStretch();
    m_gear = new QToolButton(this);
    m_gear->setObjectName(QStringLiteral("serverSettingsButton"));
    m_gear->setToolTip(QStringLiteral("服务器设置"));
    m_gear->setIcon(ui::theme::icon(QStringLiteral("gear"), QColor(0x5B, 0x6B, 0x7F), 20));
    m_gear->setIconSize(QSize(20, 20));
    m_gear->setFixedSize(32, 32);
    topRow->addWidget(m_gear);
    outer->addLayout(topRow);
    outer->addStretch();

    auto* card = new QFrame(this);
    card->setObjectName(QStringLiteral("card"));
    card->setFixedWidth(400);
    auto* shadow = new QGraphicsDropShadowEffect(card);
    shadow->setBlurRadius(32);
    shadow->setOffset(0, 8);
    shadow->setColor(QColor(31, 45, 61, 30));
    card->setGraphicsEffect(shadow);
    auto* layout = new QVBoxLayout(card);
    layout->setContentsMargins(32, 32, 32, 24);
    layout->setSpacing(6);

    auto* logo = new QLabel(QStringLiteral("岚序"), card);
    logo->setObjectName(QStringLiteral("logo"));
    logo->setFixedSize(64, 64);
    logo->setAlignment(Qt::AlignCenter);
    logo->setStyleSheet(QStringLiteral(
        "background: qlineargradient(x1:0, y1:0, x2:1, y2:1, stop:0 #2F6DF6, stop:1 #7C5CFF);"
        " color: white; border-radius: 16px; font-size: 20px; font-weight: 700;"));
    layout->addWidget(logo, 0, Qt::AlignHCenter);
    layout->addSpacing(12);
    auto* heading = new QLabel(QStringLiteral("企业数字员工"), card);
    heading->setStyleSheet(QStringLiteral("color: #1F2D3D; font-size: 22px; font-weight: 700;"));
    layout->addWidget(heading, 0, Qt::AlignHCenter);
    auto* sub = new QLabel(QStringLiteral("登录到你的团队工作台"), card);
    sub->setStyleSheet(QStringLiteral("color: #8A94A6;"));
    layout->addWidget(sub, 0, Qt::AlignHCenter);
    layout->addSpacing(16);

    m_updateBanner = new QWidget(card);
    m_updateBanner->setObjectName(QStringLiteral("updateBanner"));
    auto* bannerLayout = new QVBoxLayout(m_updateBanner);
    bannerLayout->setContentsMargins(0, 0, 0, 8);
    m_updateBanner->hide();
    layout->addWidget(m_updateBanner);

    m_tenant = field(QStringLiteral("tenantField"), QStringLiteral("如：vask-mfg"), QStringLiteral("building"), card);
    m_account = field(QStringLiteral("accountField"), QStringLiteral("管理员或员工账号"), QStringLiteral("person"), card);
    m_password = field(QStringLiteral("passwordField"), QStringLiteral("登录密码"), QStringLiteral("lock"), card);
    m_eye = m_password->addAction(QIcon(), QLineEdit::TrailingPosition);
    m_eye->setObjectName(QStringLiteral("obscureToggle"));
    layout->addWidget(fieldLabel(QStringLiteral("团队标识"), card));
    layout->addWidget(m_tenant);
    layout->addSpacing(8);
    layout->addWidget(fieldLabel(QStringLiteral("账号"), card));
    layout->addWidget(m_account);
    layout->addSpacing(8);
    layout->addWidget(fieldLabel(QStringLiteral("密码"), card));
    layout->addWidget(m_password);
    layout->addSpacing(12);

    m_errorBox = new QFrame(card);
    m_errorBox->setObjectName(QStringLiteral("errorBox"));
    auto* errorLayout = new QHBoxLayout(m_errorBox);
    errorLayout->setContentsMargins(10, 8, 10, 8);
    auto* errorIcon = new QLabel(m_errorBox);
    errorIcon->setPixmap(ui::theme::icon(QStringLiteral("error"), ui::theme::error(), 16).pixmap(16, 16));
    errorIcon->setAlignment(Qt::AlignTop);
    m_errorLabel = new QLabel(m_errorBox);
    m_errorLabel->setObjectName(QStringLiteral("errorLabel"));
    m_errorLabel->setTextFormat(Qt::PlainText);
    m_errorLabel->setWordWrap(true);
    m_errorLabel->setTextInteractionFlags(Qt::TextSelectableByMouse);
    m_errorLabel->setStyleSheet(QStringLiteral("color: #D9534F;"));
    errorLayout->addWidget(errorIcon);
    errorLayout->addWidget(m_errorLabel, 1);
    layout->addWidget(m_errorBox);

    m_loginButton = new QPushButton(QStringLiteral("登 录"), card);
    m_loginButton->setObjectName(QStringLiteral("loginButton"));
    m_loginButton->setMinimumHeight(44);
    m_loginButton->setCursor(Qt::PointingHandCursor);
    auto* buttonLayout = new QHBoxLayout(m_loginButton);
    buttonLayout->setContentsMargins(0, 0, 0, 0);
    m_spinner = new ui::Spinner(Qt::white, 18, 2, m_loginButton);
    buttonLayout->addWidget(m_spinner, 0, Qt::AlignCenter);
    m_spinner->hide();
    layout->addWidget(m_loginButton);
    layout->addSpacing(16);

    auto* line = new QFrame(card);
    line->setFixedHeight(1);
    line->setStyleSheet(QStringLiteral("background: #E6EBF1;"));
    layout->addWidget(line);
    layout->addSpacing(8);
    m_downloadLink = new QPushButton(card);
    m_downloadLink->setObjectName(QStringLiteral("mobileDownloadLink"));
    m_downloadLink->setFlat(true);
    m_downloadLink->setCursor(Qt::PointingHandCursor);
    m_downloadLink->setStyleSheet(QStringLiteral("QPushButton { border: none; background: transparent; }"));
    auto* linkLayout = new QHBoxLayout(m_downloadLink);
    linkLayout->setContentsMargins(0, 0, 0, 0);
    auto* linkMain = new QLabel(QStringLiteral("📱 下载手机客户端"), m_downloadLink);
    linkMain->setStyleSheet(QStringLiteral("color: #2F6DF6;"));
    auto* linkSub = new QLabel(QStringLiteral("在手机上随时指挥你的数字员工"), m_downloadLink);
    linkSub->setStyleSheet(QStringLiteral("color: #A0A8B5;"));
    linkLayout->addStretch();
    linkLayout->addWidget(linkMain);
    linkLayout->addWidget(linkSub);
    linkLayout->addStretch();
    m_downloadLink->setMinimumHeight(28);
    m_downloadLink->hide();
    layout->addWidget(m_downloadLink);

    outer->addWidget(card, 0, Qt::AlignHCenter);
    outer->addStretch();
    outer->addSpacing(48);

    connect(m_tenant, &QLineEdit::textEdited, &m_state, &LoginScreenState::setTenantSlug);
    connect(m_account, &QLineEdit::textEdited, &m_state, &LoginScreenState::setAccount);
    connect(m_password, &QLineEdit::textEdited, &m_state, &LoginScreenState::setPassword);
    connect(m_password, &QLineEdit::returnPressed, &m_state, &LoginScreenState::submit);
    connect(m_loginButton, &QPushButton::clicked, &m_state, &LoginScreenState::submit);
    connect(m_eye, &QAction::triggered, &m_state, &LoginScreenState::toggleObscure);
    connect(m_gear, &QToolButton::clicked, this, &LoginScreen::openServerSettings);
    connect(&m_state, &LoginScreenState::changed, this, &LoginScreen::render);

    setUpUpdateUi();
    m_state.open();
    render();
}

void LoginScreen::render() {
    const bool busy = m_state.busy();
    m_loginButton->setEnabled(!busy);
    m_loginButton->setText(busy ? QString() : QStringLiteral("登 录"));
    m_spinner->setVisible(busy);
    m_password->setEchoMode(m_state.obscure() ? QLineEdit::Password : QLineEdit::Normal);
    m_eye->setIcon(ui::theme::icon(m_state.obscure() ? QStringLiteral("eyeOff") : QStringLiteral("eye")));
    const std::optional<QString> error = m_state.error();
    m_errorBox->setVisible(error.has_value());
    m_errorLabel->setText(error.value_or(QString()));
}

void LoginScreen::openServerSettings() {
    auto* dialog = new ServerSettingsDialog(m_state.serverText(), this);
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    connect(dialog, &ServerSettingsDialog::saved, &m_state, &LoginScreenState::setServerText);
    dialog->open();
}

void LoginScreen::paintEvent(QPaintEvent*) {
    QPainter p(this);
    QLinearGradient g(rect().topLeft(), rect().bottomRight());
    g.setColorAt(0, QColor(0xEA, 0xF1, 0xFF));
    g.setColorAt(0.5, ui::theme::background());
    g.setColorAt(1, QColor(0xF1, 0xEC, 0xFF));
    p.fillRect(rect(), g);
}

} // namespace vantrel::core
