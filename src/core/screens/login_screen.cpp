/*
 * Builds the sign-in screen and keeps it in step with the LoginScreenState it owns. The
 * constructor styles every part through one style sheet keyed by object name, then lays out a
 * scrollable, centred card. It wires field edits, Enter, the login button and the eye action into
 * the state, and the state's changed signal into render. render reads busy, obscure and error back
 * from the state and updates the button, spinner, password echo, eye icon and error box. The
 * extras callback runs once the widgets exist and before the state is opened. The gear opens a
 * server settings dialog whose saved text goes back into the state.
 */
#include "core/screens/login_screen.h"

#include "core/app_state.h"
#include "core/screens/server_settings_dialog.h"
#include "ui/card_shadow.h"
#include "ui/icons.h"
#include "ui/spinner.h"
#include "ui/theme.h"

#include <QAction>
#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QPushButton>
#include <QScrollArea>
#include <QToolButton>
#include <QVBoxLayout>

namespace vantrel::core {

using namespace ui::theme;

namespace {

// The object name is what the style sheet's #tenantLabel, #accountLabel and #passwordLabel rules
// match, so a label with any other name loses its colour, weight and title font.
QLabel* fieldLabel(const QString& name, const QString& text, QWidget* parent) {
    auto* label = new QLabel(text, parent);
    label->setObjectName(name);
    return label;
}

// Builds a field with the given object name, a placeholder hint and a leading icon added as a
// line-edit action. Its look comes from the screen's QLineEdit rules; only the minimum height is
// set here.
QLineEdit* field(const QString& name, const QString& hint, const QString& iconName, QWidget* parent) {
    auto* edit = new QLineEdit(parent);
    edit->setObjectName(name);
    edit->setPlaceholderText(hint);
    edit->addAction(ui::icon(iconName), QLineEdit::LeadingPosition);
    edit->setMinimumHeight(size::fieldHeight);
    return edit;
}

} // namespace

// m_state is a plain member built from the app state, so it lives and dies with the screen; the
// widgets below never read it directly, only through render.
LoginScreen::LoginScreen(AppState& app, const Extras& extras, QWidget* parent)
    : QWidget(parent), m_state(app) {
    // Set on the screen itself, the sheet cascades to every child; each arg() call fills that
    // block's %1, %2 and so on in order, so adding a placeholder means adding its value at the
    // matching position.
    setObjectName(QStringLiteral("loginScreen"));
    // The whole screen's look in one style sheet, by object name (the update banner's too).
    setStyleSheet(
        QStringLiteral("QLineEdit { background: %1; border: 1px solid %2; border-radius: %6; padding: 0 8px;"
                       " lineedit-password-character: 8226; }"
                       "QLineEdit:focus { border: 1px solid %3; background: %4; }"
                       "QPushButton#loginButton { background: %3; color: %5; border: none; border-radius: %6;"
                       " font-size: %7; font-weight: 600; }"
                       "QPushButton#loginButton:hover { background: %8; }"
                       "QPushButton#loginButton:disabled { background: %9; }")
            .arg(css(color::surfaceMuted), css(color::divider), css(color::brand), css(color::surface),
                 css(color::textOnBrand), px(radius::control), px(font::emphasis), css(color::brandHover),
                 css(color::brandDisabled)) +
        QStringLiteral(
            "QFrame#errorBox { background: %1; border-radius: %2; }"
            "QFrame#card { background: %3; border-radius: %4; }"
            "QToolButton#serverSettingsButton { border: none; border-radius: %5; background: %6; }"
            "QToolButton#serverSettingsButton:hover { background: %3; }"
            "QScrollArea#loginScroll, QWidget#loginContent { background: transparent; }"
            "QScrollArea#loginScroll QScrollBar:vertical { background: transparent; width: 10px;"
            " margin: 2px; }"
            "QScrollArea#loginScroll QScrollBar::handle:vertical { background: %7; border-radius: 3px;"
            " min-height: 32px; }"
            "QScrollArea#loginScroll QScrollBar::handle:vertical:hover { background: %8; }"
            "QScrollArea#loginScroll QScrollBar::add-line, QScrollArea#loginScroll QScrollBar::sub-line,"
            " QScrollArea#loginScroll QScrollBar::add-page, QScrollArea#loginScroll QScrollBar::sub-page"
            " { height: 0; background: transparent; }")
            .arg(css(color::errorBackground), px(radius::control), css(color::surface), px(radius::dialog),
                 px(size::iconButton / 2), css(color::surfaceTranslucent), css(color::scrollHandle),
                 css(color::scrollHandleHover)) +
        QStringLiteral(
            "QLabel#logo { background: qlineargradient(x1:0, y1:0, x2:1, y2:1, stop:0 %1, stop:1 %2);"
            " color: %3; border-radius: %4; font-size: %5; font-weight: 700; }"
            "QLabel#loginHeading { color: %6; font-size: %7; font-weight: 700; }"
            "QLabel#loginSubheading { color: %8; }"
            "QLabel#tenantLabel, QLabel#accountLabel, QLabel#passwordLabel { color: %6;"
            " font-weight: 600; }")
            .arg(css(color::brand), css(color::secondary), css(color::textOnBrand), px(radius::dialog),
                 px(font::logo), css(color::textTitle), px(font::display), css(color::textHint)) +
        QStringLiteral("QLabel#errorLabel { color: %1; }"
                       "QFrame#loginDivider { background: %2; }"
                       "QPushButton#mobileDownloadLink { border: none; background: transparent; }"
                       "QLabel#mobileDownloadTitle { color: %3; }"
                       "QLabel#mobileDownloadHint { color: %4; }"
                       "QFrame#updateBannerBox { background: %5; border: 1px solid %6; border-radius: 10px; }"
                       "QLabel#updateBannerTitle { color: %7; font-weight: 600; }"
                       "QLabel#updateBannerNotes { color: %8; font-size: 11px; }")
            .arg(css(color::error), css(color::divider), css(color::textLink), css(color::textPlaceholder),
                 css(color::updateBannerBackground), css(color::updateBannerBorder),
                 css(color::updateBannerTitle), css(color::updateBannerNotes)) +
        // The bold titles from the small title face.
        QStringLiteral("QLabel#logo, QLabel#loginHeading, QLabel#tenantLabel, QLabel#accountLabel,"
                       " QLabel#passwordLabel, QPushButton#loginButton, QLabel#updateBannerTitle,"
                       " QFrame#updateBannerBox QPushButton { font-family: %1; }")
            .arg(font::titleFamilyCss()));

    // The card scrolls when the window is too low for it; the gear floats over the top right corner.
    auto* outer = new QVBoxLayout(this);
    // Zero margins let the scroll area cover the whole screen, and its transparent viewport lets
    // the gradient from paintEvent show through everywhere.
    outer->setContentsMargins(0, 0, 0, 0);
    m_scroll = new QScrollArea(this);
    m_scroll->setObjectName(QStringLiteral("loginScroll"));
    m_scroll->setFrameShape(QFrame::NoFrame);
    // With a resizable widget the content takes the viewport's size, so the stretches centre the
    // card; once the viewport is smaller than the card needs, the scroll bar appears instead.
    m_scroll->setWidgetResizable(true);
    // Keeps Tab moving between the fields and the button rather than stopping on the scroll area.
    m_scroll->setFocusPolicy(Qt::NoFocus);
    // Without this the viewport would paint its own background over the gradient.
    m_scroll->viewport()->setAutoFillBackground(false);
    outer->addWidget(m_scroll);
    auto* content = new QWidget(m_scroll);
    content->setObjectName(QStringLiteral("loginContent"));
    auto* column = new QVBoxLayout(content);
    column->setContentsMargins(space::xxl, space::xl, space::xxl, space::xl);
    // Equal stretches above and below the row centre the card vertically; the row's stretches on
    // both sides of the card centre it horizontally.
    column->addStretch(1);
    auto* row = new QHBoxLayout;
    row->addStretch(1);
    column->addLayout(row);
    column->addStretch(1);

    // Parented to the screen and kept out of every layout, so it floats over the scroll area;
    // resizeEvent alone decides its position.
    m_gear = new QToolButton(this);
    m_gear->setObjectName(QStringLiteral("serverSettingsButton"));
    m_gear->setToolTip(QStringLiteral("服务器设置"));
    m_gear->setIcon(ui::icon(QStringLiteral("gear"), color::textSecondary, 20));
    m_gear->setIconSize(QSize(20, 20));
    // The style sheet's border radius is half of size::iconButton, so this fixed square size is
    // what makes the button round.
    m_gear->setFixedSize(size::iconButton, size::iconButton);

    auto* card = new QFrame(content);
    card->setObjectName(QStringLiteral("card"));
    card->setFixedWidth(size::loginCardWidth);
    new ui::CardShadow(card, radius::dialog, 32, QPoint(0, 8), color::shadow);
    row->addWidget(card);
    row->addStretch(1);
    auto* layout = new QVBoxLayout(card);
    // The card's width is fixed, so only its height follows its contents: it grows when the error
    // box or the update banner appears.
    layout->setContentsMargins(space::xxxl, space::xxxl, space::xxxl, space::xxl);
    layout->setSpacing(space::s);

    auto* logo = new QLabel(QStringLiteral("岚序"), card);
    logo->setObjectName(QStringLiteral("logo"));
    logo->setFixedSize(size::logo, size::logo);
    logo->setAlignment(Qt::AlignCenter);
    layout->addWidget(logo, 0, Qt::AlignHCenter);
    layout->addSpacing(space::l);
    auto* heading = new QLabel(QStringLiteral("企业数字员工"), card);
    heading->setObjectName(QStringLiteral("loginHeading"));
    layout->addWidget(heading, 0, Qt::AlignHCenter);
    auto* sub = new QLabel(QStringLiteral("登录到你的团队工作台"), card);
    sub->setObjectName(QStringLiteral("loginSubheading"));
    layout->addWidget(sub, 0, Qt::AlignHCenter);
    layout->addSpacing(space::l);

    // An empty, hidden container; the extras may fill and show it. Its bottom margin only adds
    // space above the tenant field while it is visible.
    m_updateBanner = new QWidget(card);
    m_updateBanner->setObjectName(QStringLiteral("updateBanner"));
    auto* bannerLayout = new QVBoxLayout(m_updateBanner);
    bannerLayout->setContentsMargins(0, 0, 0, space::m);
    m_updateBanner->hide();
    layout->addWidget(m_updateBanner);

    m_tenant = field(QStringLiteral("tenantField"), QStringLiteral("如：vask-mfg"),
                     QStringLiteral("building"), card);
    m_account = field(QStringLiteral("accountField"), QStringLiteral("管理员或员工账号"),
                      QStringLiteral("person"), card);
    m_password =
        field(QStringLiteral("passwordField"), QStringLiteral("登录密码"), QStringLiteral("lock"), card);
    // Added with an empty icon: render sets the eye or eyeOff icon from the obscure flag, and the
    // first render is what gives it one.
    m_eye = m_password->addAction(QIcon(), QLineEdit::TrailingPosition);
    m_eye->setObjectName(QStringLiteral("obscureToggle"));
    // The order of these calls is the visual order: label, field, a gap, then the next pair.
    layout->addWidget(fieldLabel(QStringLiteral("tenantLabel"), QStringLiteral("团队标识"), card));
    layout->addWidget(m_tenant);
    layout->addSpacing(space::m);
    layout->addWidget(fieldLabel(QStringLiteral("accountLabel"), QStringLiteral("账号"), card));
    layout->addWidget(m_account);
    layout->addSpacing(space::m);
    layout->addWidget(fieldLabel(QStringLiteral("passwordLabel"), QStringLiteral("密码"), card));
    layout->addWidget(m_password);
    layout->addSpacing(space::l);

    // The whole error text, wrapped: the box grows with it.
    m_errorBox = new QFrame(card);
    // Created visible; the first render hides it when there is no error.
    m_errorBox->setObjectName(QStringLiteral("errorBox"));
    auto* errorLayout = new QHBoxLayout(m_errorBox);
    errorLayout->setContentsMargins(10, space::m, 10, space::m);
    auto* errorIcon = new QLabel(m_errorBox);
    errorIcon->setPixmap(ui::icon(QStringLiteral("error"), color::error, 16).pixmap(16, 16));
    // Top alignment keeps the icon beside the first line when a long message wraps onto several.
    errorIcon->setAlignment(Qt::AlignTop);
    m_errorLabel = new QLabel(m_errorBox);
    m_errorLabel->setObjectName(QStringLiteral("errorLabel"));
    // Plain text, so a message taken from a failure, such as an ApiError's text, is shown
    // literally and never as markup.
    m_errorLabel->setTextFormat(Qt::PlainText);
    m_errorLabel->setWordWrap(true);
    // Selectable so the user can copy the whole message.
    m_errorLabel->setTextInteractionFlags(Qt::TextSelectableByMouse);
    errorLayout->addWidget(errorIcon);
    errorLayout->addWidget(m_errorLabel, 1);
    layout->addWidget(m_errorBox);

    m_loginButton = new QPushButton(QStringLiteral("登 录"), card);
    m_loginButton->setObjectName(QStringLiteral("loginButton"));
    m_loginButton->setMinimumHeight(size::buttonHeight);
    m_loginButton->setCursor(Qt::PointingHandCursor);
    // A layout inside the button centres the spinner over it; render empties the button text while
    // busy so the spinner stands alone.
    auto* buttonLayout = new QHBoxLayout(m_loginButton);
    buttonLayout->setContentsMargins(0, 0, 0, 0);
    m_spinner = new ui::Spinner(color::textOnBrand, 18, size::spinnerStroke, m_loginButton);
    buttonLayout->addWidget(m_spinner, 0, Qt::AlignCenter);
    // Hidden until render sees a sign-in in progress.
    m_spinner->hide();
    layout->addWidget(m_loginButton);
    layout->addSpacing(space::l);

    auto* line = new QFrame(card);
    line->setObjectName(QStringLiteral("loginDivider"));
    line->setFixedHeight(1);
    layout->addWidget(line);
    layout->addSpacing(space::m);
    // A flat button carrying two labels in its own layout, so the whole line is clickable; it
    // stays hidden until the extras show it.
    m_downloadLink = new QPushButton(card);
    m_downloadLink->setObjectName(QStringLiteral("mobileDownloadLink"));
    m_downloadLink->setFlat(true);
    m_downloadLink->setCursor(Qt::PointingHandCursor);
    auto* linkLayout = new QHBoxLayout(m_downloadLink);
    linkLayout->setContentsMargins(0, 0, 0, 0);
    auto* linkMain = new QLabel(QStringLiteral("📱 下载手机客户端"), m_downloadLink);
    linkMain->setObjectName(QStringLiteral("mobileDownloadTitle"));
    auto* linkSub = new QLabel(QStringLiteral("在手机上随时指挥你的数字员工"), m_downloadLink);
    linkSub->setObjectName(QStringLiteral("mobileDownloadHint"));
    linkLayout->addStretch();
    linkLayout->addWidget(linkMain);
    linkLayout->addWidget(linkSub);
    linkLayout->addStretch();
    m_downloadLink->setMinimumHeight(28);
    m_downloadLink->hide();
    layout->addWidget(m_downloadLink);

    // Installed last, after every child is in place; with setWidgetResizable it then follows the
    // viewport's size.
    m_scroll->setWidget(content);
    // The scroll area is a sibling covering the whole screen, so the gear is raised to stay above
    // it and keep taking clicks.
    m_gear->raise();

    // textEdited fires only for the user's own edits, not for setText, so the state holds what was
    // typed; nothing here writes the state's values back into the fields.
    connect(m_tenant, &QLineEdit::textEdited, &m_state, &LoginScreenState::setTenantSlug);
    connect(m_account, &QLineEdit::textEdited, &m_state, &LoginScreenState::setAccount);
    connect(m_password, &QLineEdit::textEdited, &m_state, &LoginScreenState::setPassword);
    // Enter in the password field and the button both reach submit, which returns at once while a
    // sign-in is running, so a double submit starts only one.
    connect(m_password, &QLineEdit::returnPressed, &m_state, &LoginScreenState::submit);
    connect(m_loginButton, &QPushButton::clicked, &m_state, &LoginScreenState::submit);
    connect(m_eye, &QAction::triggered, &m_state, &LoginScreenState::toggleObscure);
    connect(m_gear, &QToolButton::clicked, this, &LoginScreen::openServerSettings);
    // Every change of the state redraws the whole screen through render.
    connect(&m_state, &LoginScreenState::changed, this, &LoginScreen::render);

    // Runs once the widgets exist and before the first render, so the callback can fill
    // updateBanner() and wire downloadLink().
    if (extras)
        extras(*this);
    // open clears any old error, takes the session's server and emits changed, which already
    // reaches render through the connection above.
    m_state.open();
    render();
}

// Derives every state-dependent widget from the state in one pass, so calling it any number of
// times gives the same screen.
void LoginScreen::render() {
    const bool busy = m_state.busy();
    m_loginButton->setEnabled(!busy);
    // The label is emptied while busy so only the spinner shows, and restored when the sign-in
    // ends either way.
    m_loginButton->setText(busy ? QString() : QStringLiteral("登 录"));
    m_spinner->setVisible(busy);
    m_password->setEchoMode(m_state.obscure() ? QLineEdit::Password : QLineEdit::Normal);
    m_eye->setIcon(ui::icon(m_state.obscure() ? QStringLiteral("eyeOff") : QStringLiteral("eye")));
    // No error hides the box and empties the label; an error shows the box with the whole text
    // wrapped.
    const std::optional<QString> error = m_state.error();
    m_errorBox->setVisible(error.has_value());
    m_errorLabel->setText(error.value_or(QString()));
}

// A new dialog for each click, deleted when it closes; open() returns at once. Only its saved
// signal changes the state, through setServerText, which trims the text.
void LoginScreen::openServerSettings() {
    auto* dialog = new ServerSettingsDialog(m_state.serverText(), this);
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    connect(dialog, &ServerSettingsDialog::saved, &m_state, &LoginScreenState::setServerText);
    dialog->open();
}

// Fills the whole widget with a three-stop diagonal gradient from the top-left to the bottom-right
// corner; the transparent scroll area and content let it show behind the card.
void LoginScreen::paintEvent(QPaintEvent*) {
    QPainter p(this);
    QLinearGradient g(rect().topLeft(), rect().bottomRight());
    g.setColorAt(0, color::loginGradientStart);
    g.setColorAt(0.5, color::loginGradientMiddle);
    g.setColorAt(1, color::loginGradientEnd);
    p.fillRect(rect(), g);
}

// Keeps the gear space::xl in from the top and right edges: with a width of 800, space::xl of 24
// and a 36-pixel button, it moves to x = 740, y = 24.
void LoginScreen::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    m_gear->move(width() - space::xl - m_gear->width(), space::xl);
}

} // namespace vantrel::core
