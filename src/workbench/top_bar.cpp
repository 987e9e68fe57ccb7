/*
 * Builds the top bar's widgets once in the constructor, then shows state through render(), which
 * reads the screen's WorkbenchScreenState and its frame afresh on every call. Actions run the
 * other way: each button, menu action and selector calls into the screen or the state through
 * lambdas that capture the screen pointer. The edition (education or not) decides which right-hand
 * controls render shows and which it hides. The inbox badge and the update dot are child labels
 * placed by hand over their buttons. They are placed again at the end of render and, through the
 * event filter, whenever those buttons are resized or shown.
 */
#include "workbench/top_bar.h"

#include "education_api/labels.h"
#include "ui/icons.h"
#include "ui/text.h"
#include "ui/theme.h"
#include "workbench/elided_label.h"
#include "workbench/row_button.h"
#include "workbench/workbench_screen.h"

#include <QComboBox>
#include <QEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QMenu>
#include <QPushButton>
#include <QToolButton>
#include <QVBoxLayout>

namespace vantrel::workbench {

using namespace ui::theme;
using State = WorkbenchScreenState;

namespace {

// Text buttons and icon buttons share this height so the right row lines up; icon buttons are
// squares of this side.
const int kButtonHeight = size::iconButton;

// Placeholders are filled by number, not by their order in the text: the padding's %6 and %7 take
// the last two arguments (xs vertical, m horizontal), after the colours and the font size.
QString toolButtonStyle() {
    return QStringLiteral("QToolButton { border: none; border-radius: %1; padding: %6 %7; color: %2;"
                          " font-size: %3; background: transparent; }"
                          "QToolButton:hover { background: %4; }"
                          "QToolButton:pressed { background: %5; }")
        .arg(px(radius::small), css(color::textBody), px(font::body), css(color::surfaceSunken),
             css(color::divider), px(space::xs), px(space::m));
}

// A small badge at the top right corner of its button.
void placeBadge(QWidget* button, QLabel* badge) {
    // adjustSize runs first so the size hint reflects the text just set, for example an unread
    // count going from "9" to "10".
    badge->adjustSize();
    const QSize hint = badge->sizeHint();
    // Keeping the width at least the height keeps a one-digit badge round: a 12×16 hint becomes
    // 16×16, while longer counts widen it into a pill.
    badge->resize(qMax(hint.width(), hint.height()), hint.height());
    // The badge is a child of the button, so these are button coordinates: its right edge sits 1
    // px inside the button's right edge, and it is 1 px down from the top; raise keeps it above
    // the button's other children.
    badge->move(button->width() - badge->width() - 1, 1);
    badge->raise();
}

} // namespace

TopBar::TopBar(WorkbenchScreen& screen, QWidget* parent) : QFrame(parent), m_screen(screen) {
    setObjectName(QStringLiteral("topBar"));
    setFixedHeight(size::topBarHeight);
    // The object-name selector limits the background and bottom divider to the bar itself, so
    // QFrames inside it (the grade box) do not inherit them.
    setStyleSheet(QStringLiteral("QFrame#topBar { background: %1; border-bottom: 1px solid %2; }")
                      .arg(css(color::surface), css(color::divider)));
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(0);

    // Left: over the sidebar's width.
    auto* left = new QWidget(this);
    // The left part is fixed to the sidebar's width so the back button and chip sit exactly above
    // the sidebar.
    left->setFixedWidth(size::sidebarWidth);
    auto* leftRow = new QHBoxLayout(left);
    leftRow->setContentsMargins(space::m, 0, space::l, 0);
    leftRow->setSpacing(space::xs);
    m_back = iconButton(QStringLiteral("backButton"), QStringLiteral("chevronLeft"), QStringLiteral("返回"));
    leftRow->addWidget(m_back);

    m_chip = new RowButton(left);
    m_chip->setObjectName(QStringLiteral("userChip"));
    m_chip->setRadius(radius::control);
    // This leaves space::s above and below the chip inside the bar's fixed height.
    m_chip->setFixedHeight(size::topBarHeight - 2 * space::s);
    m_chip->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    auto* chipRow = new QHBoxLayout(m_chip);
    chipRow->setContentsMargins(space::xs, 0, space::xs, 0);
    chipRow->setSpacing(space::m);
    m_avatar = new QLabel(m_chip);
    m_avatar->setObjectName(QStringLiteral("userAvatar"));
    m_avatar->setTextFormat(Qt::PlainText);
    m_avatar->setAlignment(Qt::AlignCenter);
    // The avatar is a circle: its side is twice avatarRadius and the stylesheet's border-radius is
    // avatarRadius.
    m_avatar->setFixedSize(2 * size::avatarRadius, 2 * size::avatarRadius);
    m_avatar->setStyleSheet(
        QStringLiteral("background: %1; color: %2; border-radius: %3; font-size: %4;"
                       " font-weight: 600;")
            .arg(css(color::brand), css(color::textOnBrand), px(size::avatarRadius), px(font::body)));
    chipRow->addWidget(m_avatar, 0, Qt::AlignVCenter);
    auto* texts = new QVBoxLayout;
    texts->setSpacing(0);
    texts->setContentsMargins(0, 0, 0, 0);
    auto* nameRow = new QHBoxLayout;
    nameRow->setSpacing(space::s);
    m_name = new ElidedLabel(m_chip);
    m_name->setObjectName(QStringLiteral("userName"));
    m_name->setStyleSheet(ui::textStyle(ui::TextLook{color::textTitle, font::input, 700}));
    m_role = ui::label(QString(), ui::text::caption, m_chip);
    m_role->setObjectName(QStringLiteral("userRole"));
    nameRow->addWidget(m_name, 0);
    nameRow->addWidget(m_role, 0);
    nameRow->addStretch(1);
    texts->addLayout(nameRow);
    m_tagline = new ElidedLabel(m_chip);
    m_tagline->setObjectName(QStringLiteral("userTagline"));
    m_tagline->setStyleSheet(ui::textStyle(ui::text::caption));
    texts->addWidget(m_tagline);
    chipRow->addLayout(texts, 1);
    // These labels let mouse events pass through, so a click anywhere on the chip reaches the
    // RowButton and fires its clicked signal.
    for (QWidget* w : {static_cast<QWidget*>(m_avatar), static_cast<QWidget*>(m_name),
                       static_cast<QWidget*>(m_role), static_cast<QWidget*>(m_tagline)})
        w->setAttribute(Qt::WA_TransparentForMouseEvents);
    leftRow->addWidget(m_chip, 1);
    row->addWidget(left);

    // Right.
    auto* right = new QWidget(this);
    auto* rightRow = new QHBoxLayout(right);
    rightRow->setContentsMargins(space::l, 0, space::l, 0);
    rightRow->setSpacing(space::xs);
    m_title = new ElidedLabel(right);
    m_title->setObjectName(QStringLiteral("chatTitle"));
    m_title->setMaximumWidth(size::chatTitleMaxWidth);
    m_title->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
    m_title->setStyleSheet(ui::textStyle(ui::text::heading));
    rightRow->addWidget(m_title, 1);
    rightRow->addStretch(0);

    m_gradeBox = new QFrame(right);
    m_gradeBox->setObjectName(QStringLiteral("gradeBox"));
    // The QFrame rule is tied to the object name, so only the box gets the sunken background; the
    // QComboBox rule styles both selectors inside it.
    m_gradeBox->setStyleSheet(
        QStringLiteral(
            "QFrame#gradeBox { background: %1; border-radius: %2; }"
            "QComboBox { border: none; background: transparent; color: %3; font-size: %4; padding: 0px %5; }")
            .arg(css(color::surfaceSunken), px(radius::control), css(color::textTitle), px(font::body),
                 px(space::s)));
    m_gradeBox->setFixedHeight(size::iconButton);
    auto* gradeRow = new QHBoxLayout(m_gradeBox);
    gradeRow->setContentsMargins(space::xs, space::xxs, space::xs, space::xxs);
    gradeRow->setSpacing(space::xxs);
    m_grade = new QComboBox(m_gradeBox);
    m_grade->setObjectName(QStringLiteral("gradeSelector"));
    // The item texts are the values themselves. The activated handlers pass itemText to the frame,
    // and render finds the current value with findText, which gives -1 (no selection) for a value
    // not in the list.
    m_grade->addItems(WorkbenchFrame::gradeValues());
    m_track = new QComboBox(m_gradeBox);
    m_track->setObjectName(QStringLiteral("trackSelector"));
    m_track->addItems(WorkbenchFrame::trackValues());
    for (QComboBox* box : {m_grade, m_track})
        box->setSizeAdjustPolicy(QComboBox::AdjustToContents);
    gradeRow->addWidget(m_grade);
    gradeRow->addWidget(m_track);
    rightRow->addWidget(m_gradeBox, 0, Qt::AlignVCenter);
    // activated fires only on a user's choice, so the selections that render makes do not call
    // pickGrade or pickTrack back.
    connect(m_grade, &QComboBox::activated, this,
            [this](int index) { m_screen.state().frame().pickGrade(m_grade->itemText(index)); });
    connect(m_track, &QComboBox::activated, this,
            [this](int index) { m_screen.state().frame().pickTrack(m_track->itemText(index)); });

    m_approvals =
        textButton(QStringLiteral("approvalsButton"), QStringLiteral("checklist"), QStringLiteral("审批"));
    m_taskBoard =
        textButton(QStringLiteral("taskBoardButton"), QStringLiteral("board"), QStringLiteral("任务"));
    m_inbox = textButton(QStringLiteral("inboxButton"), QStringLiteral("bell"), QStringLiteral("事件"));
    // Room at the right for the badge.
    m_inbox->setStyleSheet(
        toolButtonStyle() +
        QStringLiteral("QToolButton#inboxButton { padding-right: %1; }").arg(px(space::xl + space::xxs)));
    // The badge is a child of the button so it moves with it, and clicks on it still press the
    // button.
    m_inboxBadge = new QLabel(m_inbox);
    m_inboxBadge->setObjectName(QStringLiteral("inboxBadge"));
    m_inboxBadge->setAlignment(Qt::AlignCenter);
    m_inboxBadge->setAttribute(Qt::WA_TransparentForMouseEvents);
    m_inboxBadge->setStyleSheet(QStringLiteral("background: %1; color: %2; border-radius: %3; font-size: %4;"
                                               " font-weight: 600; padding: 0px %5;")
                                    .arg(css(color::unreadBadge), css(color::textOnBrand),
                                         px(size::countBadge / 2), px(font::tiny), px(space::xs)));
    m_inboxBadge->setFixedHeight(size::countBadge);
    // The button's width follows its text and layout, so the badge must be placed again on resize
    // and show (see eventFilter).
    m_inbox->installEventFilter(this);
    m_overview = iconButton(QStringLiteral("learningOverviewButton"), QStringLiteral("school"),
                            QStringLiteral("学情看板（总览）"));
    // The tooltip is left empty here; render sets it from the current subject and hides the button
    // when there is none.
    m_subject = iconButton(QStringLiteral("subjectDashboardButton"), QStringLiteral("barChart"), QString());
    m_more =
        iconButton(QStringLiteral("moreButton"), QStringLiteral("moreHorizontal"), QStringLiteral("更多"));
    m_moreDot = new QLabel(m_more);
    m_moreDot->setObjectName(QStringLiteral("moreDot"));
    m_moreDot->setFixedSize(size::unreadDot, size::unreadDot);
    m_moreDot->setAttribute(Qt::WA_TransparentForMouseEvents);
    m_moreDot->setStyleSheet(QStringLiteral("background: %1; border-radius: %2;")
                                 .arg(css(color::unreadBadge), px(size::unreadDot / 2)));
    // The same filter places the update dot when this button is resized or shown.
    m_more->installEventFilter(this);
    for (QWidget* w : {m_approvals, m_taskBoard, m_inbox, m_overview, m_subject, m_more})
        rightRow->addWidget(w);
    row->addWidget(right, 1);

    // The menu.
    m_menu = new QMenu(this);
    m_menu->setObjectName(QStringLiteral("moreMenu"));
    m_menu->setStyleSheet(QStringLiteral("QMenu { background: %1; border: 1px solid %2; padding: %3 0px; }"
                                         "QMenu::item { padding: %4 %5; color: %6; font-size: %7; }"
                                         "QMenu::item:selected { background: %8; }"
                                         "QMenu::separator { height: 1px; background: %2; margin: %9 0px; }")
                              .arg(css(color::surface), css(color::divider), px(space::s), px(space::m),
                                   px(space::xl), css(color::textTitle), px(font::input),
                                   css(color::brandTint), px(space::xs)));
    // The actions capture the screen, not the bar, and read the state through it when they fire,
    // so they always act on the current state.
    WorkbenchScreen* s = &m_screen;
    // Each action's object name is the given value (for example "logout"), so an action can be
    // found by name; the connection has the bar as its context and ends with it.
    const auto add = [this](const char* value, const QString& text, std::function<void()> action) {
        QAction* a = m_menu->addAction(text);
        a->setObjectName(QLatin1String(value));
        connect(a, &QAction::triggered, this, std::move(action));
    };
    add("profile", QStringLiteral("👤 个人资料"), [s] { s->openProfile(); });
    add("pwd", QStringLiteral("🔑 修改密码"), [s] { s->openChangePassword(); });
    add("feedback", QStringLiteral("📣 帮助和反馈"), [s] { s->state().frame().openFeedback(); });
    add("check_update", QStringLiteral("🔄 检查更新"), [s] { s->state().frame().checkUpdateManual(); });
    add("about", QStringLiteral("ℹ️ 关于"), [s] { s->openAbout(); });
    m_menu->addSeparator();
    add("switchAccount", QStringLiteral("🔄 切换账号"), [s] { s->state().showSwitchAccount(); });
    add("logout", QStringLiteral("🚪 退出登录"), [s] { s->state().logout(); });

    connect(m_back, &QToolButton::clicked, this, [s] { s->state().lists().backToMainPane(); });
    connect(m_chip, &RowButton::clicked, this, [s] { s->openProfile(); });
    connect(m_approvals, &QToolButton::clicked, this, [s] { s->openApprovals(); });
    connect(m_taskBoard, &QToolButton::clicked, this, [s] { s->openTaskBoard(); });
    connect(m_inbox, &QToolButton::clicked, this, [s] { s->openInbox(); });
    connect(m_overview, &QToolButton::clicked, this, [s] { s->openLearningPanel(); });
    // The subject is read again from the frame at click time, not taken from what the last render
    // showed.
    connect(m_subject, &QToolButton::clicked, this,
            [s] { s->openLearningPanel(s->state().frame().curDESubject()); });
    connect(m_more, &QToolButton::clicked, this, &TopBar::openMoreMenu);
    // Renders once so the bar reflects the state from its first show, before any later render
    // call.
    render();
}

// Only the height is fixed, so the width follows the icon and text, for example the task board's
// label, which render may change.
QToolButton* TopBar::textButton(const QString& objectName, const QString& iconName, const QString& text) {
    auto* b = new QToolButton(this);
    b->setObjectName(objectName);
    b->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
    b->setIcon(ui::icon(iconName, color::textBody));
    b->setIconSize(QSize(size::icon, size::icon));
    b->setText(text);
    b->setFixedHeight(kButtonHeight);
    b->setCursor(Qt::PointingHandCursor);
    b->setStyleSheet(toolButtonStyle());
    return b;
}

// The appended zero padding overrides the shared style's padding so the icon centres in the fixed
// square.
QToolButton* TopBar::iconButton(const QString& objectName, const QString& iconName, const QString& toolTip) {
    auto* b = new QToolButton(this);
    b->setObjectName(objectName);
    b->setIcon(ui::icon(iconName, color::textBody));
    b->setIconSize(QSize(size::icon, size::icon));
    b->setToolTip(toolTip);
    b->setFixedSize(kButtonHeight, kButtonHeight);
    b->setCursor(Qt::PointingHandCursor);
    b->setStyleSheet(toolButtonStyle() + QStringLiteral("QToolButton { padding: 0px; }"));
    return b;
}

// Sets every control from the state each time, so it can be called after any change without
// tracking what changed.
void TopBar::render() {
    const State& state = m_screen.state();
    const WorkbenchFrame& frame = state.frame();
    const bool edu = state.isEduEdition();

    m_back->setVisible(frame.backShown());
    const QString name = frame.userChipName();
    m_avatar->setText(WorkbenchFrame::firstGrapheme(name));
    // An empty name shows a placeholder label, while the avatar still takes firstGrapheme of the
    // empty name.
    m_name->setText(name.isEmpty() ? QStringLiteral("未登录") : name);
    // The role label is shown only for a signed-in user with a non-empty label; hiding it
    // otherwise leaves no gap beside the name.
    const QString role = state.user() ? WorkbenchFrame::topbarRoleLabel(state.user()->role) : QString();
    m_role->setText(role);
    m_role->setVisible(!role.isEmpty());
    m_tagline->setText(edu ? QStringLiteral("AI 学习辅导 · 工作台")
                           : QStringLiteral("企业数字员工 · 工作台"));

    // Only a missing title (nullopt) hides the label; an empty string keeps it visible but blank.
    const std::optional<QString> title = frame.title();
    m_title->setText(title.value_or(QString()));
    m_title->setVisible(title.has_value());

    m_gradeBox->setVisible(edu);
    if (edu) {
        // Signals are blocked while the selections are set from the frame, so these programmatic
        // changes emit nothing.
        const QSignalBlocker blockGrade(m_grade);
        const QSignalBlocker blockTrack(m_track);
        m_grade->setCurrentIndex(m_grade->findText(frame.grade()));
        m_track->setCurrentIndex(m_track->findText(frame.track()));
        // The track selector is shown only for high-school grades, judged by the frame's grade and
        // not by the combo box.
        m_track->setVisible(WorkbenchFrame::isHighSchoolGrade(frame.grade()));
    }
    m_approvals->setVisible(!edu);
    m_taskBoard->setVisible(!edu);
    m_taskBoard->setText(frame.topbarPrimaryLabel());
    m_inbox->setVisible(!edu);
    // The count is set even when it is zero; the badge is then hidden.
    m_inboxBadge->setText(QString::number(frame.unreadCount()));
    m_inboxBadge->setVisible(frame.unreadCount() > 0);
    m_overview->setVisible(edu);
    // Outside the education edition the subject is forced empty, which hides the subject button.
    const QString subject = edu ? frame.curDESubject() : QString();
    m_subject->setVisible(!subject.isEmpty());
    m_subject->setToolTip(subject.isEmpty() ? QString()
                                            : education::subjLabel(subject) + QStringLiteral("学情看板"));
    m_moreDot->setVisible(frame.updateAvailable());
    // The badges follow their texts.
    placeBadge(m_inbox, m_inboxBadge);
    placeBadge(m_more, m_moreDot);
}

bool TopBar::eventFilter(QObject* watched, QEvent* event) {
    // On Resize or Show of either watched button, its badge is placed again against the button's
    // current width.
    if (event->type() == QEvent::Resize || event->type() == QEvent::Show) {
        if (watched == m_inbox)
            placeBadge(m_inbox, m_inboxBadge);
        else if (watched == m_more)
            placeBadge(m_more, m_moreDot);
    }
    // The event is passed on rather than consumed, so the buttons still resize and show normally.
    return QFrame::eventFilter(watched, event);
}

// An x of the button's width minus the menu's hint width aligns the menu's right edge with the
// button's right edge, just below it. For a 32 px button and a 180 px menu, the menu opens at x =
// −148 relative to the button.
void TopBar::openMoreMenu() {
    m_menu->popup(
        m_more->mapToGlobal(QPoint(m_more->width() - m_menu->sizeHint().width(), m_more->height())));
}

} // namespace vantrel::workbench
