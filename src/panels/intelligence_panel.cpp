/*
 * Presents the industry intelligence panel over IntelligencePanelState. A top bar holds the back
 * arrow, title and unread dot, and a stacked widget switches between a list page and a detail
 * page. The list page has category chips, a search box and a LoadingStack of IntelCardView cards;
 * the analyst button and AnalystChatPanel float over it, placed by hand from the page's size. Each
 * changed signal calls render, which picks the page from openCard and rebuilds the cards or the
 * detail only when what they show has moved on. ticked only rewrites the time labels, and loading
 * starts on the first show.
 */
#include "panels/intelligence_panel.h"

#include "panels/analyst_chat_panel.h"
#include "panels/intel_card_view.h"
#include "panels/loading_stack.h"
#include "panels/panel_chrome.h"
#include "panels/workflow_widgets.h"
#include "ui/icons.h"
#include "ui/notice.h"
#include "ui/text.h"
#include "ui/theme.h"

#include <QAction>
#include <QEvent>
#include <QGraphicsDropShadowEffect>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QScroller>
#include <QStackedWidget>
#include <QToolButton>
#include <QVBoxLayout>

namespace vantrel::panels {

using namespace ui::theme;
using State = IntelligencePanelState;

namespace {

constexpr int kButtonShadowBlur = 20;

// Three strings, each with its own arg() chain and placeholders starting again at %1; the
// analystButton rule opens in the second string and is closed by the gradient in the third.
QString panelStyles() {
    return QStringLiteral(
               "QWidget#intelTopBar { background: %1; border-bottom: 1px solid %2; }"
               "QToolButton#intelBack { border: none; border-radius: %3; background: transparent;"
               " padding: 4px 6px; }"
               "QToolButton#intelBack:hover { background: %4; }"
               "QWidget#intelListPage, QScrollArea#intelDetail, QWidget#intelDetailContent { background: %5; "
               "}"
               "QPushButton[intelChip=\"true\"] { border: none; border-radius: %6; background: %4; color: %7;"
               " font-size: %8; padding: 5px 14px; }"
               "QPushButton[intelChip=\"true\"]:checked { background: %9; color: %1; font-weight: 600; }")
               .arg(css(color::surface), css(color::divider), px(radius::control), css(color::surfaceSunken),
                    css(color::windowBackground), px(radius::pill), css(color::textSecondary), px(font::body),
                    css(color::brand)) +
           QStringLiteral(
               "QLineEdit#intelSearch { background: %1; border: 1px solid %2; border-radius: %3;"
               " padding: 0 6px; color: %4; font-size: %5; }"
               "QLineEdit#intelSearch:focus { border-color: %6; }"
               "QPushButton#analystButton { border: none; border-radius: %7; color: %8; font-size: %9;"
               " font-weight: 600; padding: 0 22px 0 18px;")
               .arg(css(color::surface), css(color::divider), px(radius::control), css(color::textTitle),
                    px(font::body), css(color::brand), px(size::analystButtonHeight / 2),
                    css(color::textOnBrand), px(font::emphasis)) +
           QStringLiteral(" background: qlineargradient(x1:0, y1:0, x2:1, y2:0, stop:0 %1, stop:1 %2); }")
               .arg(css(color::analystGradientStart), css(color::analystGradientEnd)) +
           slimScrollBars(QStringLiteral("QScrollArea#intelDetail"));
}

// Lets a detail label wrap and have its text selected by mouse or keyboard; returns the same label
// so the call can wrap ui::label.
QLabel* selectable(QLabel* label) {
    label->setWordWrap(true);
    label->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
    label->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Preferred);
    return label;
}

} // namespace

// The state is created in the initializer list, before any widget, because the chips, retry, chat
// and signals below all connect to it.
IntelligencePanel::IntelligencePanel(std::shared_ptr<core::Session> session, std::function<void()> onBack,
                                     QWidget* parent)
    : QWidget(parent), m_state(new IntelligencePanelState(std::move(session), this)),
      m_onBack(std::move(onBack)) {
    QVBoxLayout* column = panelColumn(this, QStringLiteral("intelligencePanel"), panelStyles());

    // Top bar: the back arrow leaves the panel from the list, closes the card from the detail.
    QHBoxLayout* topRow = addTopBar(column, QStringLiteral("intelTopBar"), this);
    // The top bar's widget parents the back arrow, title and dot.
    QWidget* top = topRow->parentWidget();
    QToolButton* back = backArrowButton(QStringLiteral("intelBack"), QStringLiteral("返回"), top);
    // Back works in two steps: from the detail it closes the card, and only from the list does it
    // call onBack; an empty onBack does nothing there.
    connect(back, &QToolButton::clicked, this, [this] {
        if (m_state->openCard())
            m_state->closeCard();
        else if (m_onBack)
            m_onBack();
    });
    m_title = ui::label(QString(), ui::text::subheading, top);
    m_title->setObjectName(QStringLiteral("intelTitle"));
    // A plain label made round by a border radius of half its size.
    m_dot = new QLabel(top);
    m_dot->setObjectName(QStringLiteral("intelUnreadDot"));
    m_dot->setFixedSize(size::intelUnreadDot, size::intelUnreadDot);
    m_dot->setStyleSheet(QStringLiteral("background: %1; border-radius: %2;")
                             .arg(css(color::unreadBadge), px(size::intelUnreadDot / 2)));
    topRow->addWidget(back);
    topRow->addWidget(m_title);
    topRow->addWidget(m_dot);
    topRow->addStretch(1);

    m_pages = new QStackedWidget(this);
    column->addWidget(m_pages, 1);

    // The list page.
    m_listPage = new QWidget(m_pages);
    m_listPage->setObjectName(QStringLiteral("intelListPage"));
    m_listPage->setAttribute(Qt::WA_StyledBackground);
    // The floating button and chat sit outside any layout, so the panel watches the list page's
    // resizes and shows to place them.
    m_listPage->installEventFilter(this);
    auto* listColumn = new QVBoxLayout(m_listPage);
    listColumn->setContentsMargins(0, space::l, 0, 0);
    listColumn->setSpacing(space::m);
    auto* filters = new QHBoxLayout;
    filters->setContentsMargins(space::xl, 0, space::xl, 0);
    filters->setSpacing(space::m);
    // One checkable chip per category key, stored in m_chips in categoryKeys order; render relies
    // on that order to pair chips and keys by index.
    for (const QString& key : State::categoryKeys()) {
        auto* chip = new QPushButton(State::categoryLabel(key), m_listPage);
        chip->setObjectName(QStringLiteral("intelChip_") + key);
        chip->setProperty("intelChip", true);
        chip->setCheckable(true);
        chip->setCursor(Qt::PointingHandCursor);
        connect(chip, &QPushButton::clicked, this, [this, key] {
            m_state->switchCat(key);
            render(); // the chips show the state's category, also when it was already selected
        });
        filters->addWidget(chip);
        m_chips << chip;
    }
    filters->addStretch(1);
    m_search = new QLineEdit(m_listPage);
    m_search->setObjectName(QStringLiteral("intelSearch"));
    m_search->setPlaceholderText(QStringLiteral("搜索情报…"));
    m_search->setFixedSize(size::intelSearchWidth, size::iconButton);
    m_search->addAction(glyphIcon(Glyph::Search, color::textHint, size::icon), QLineEdit::LeadingPosition);
    // The trailing clear action starts hidden and shows while the box has text.
    m_clear = m_search->addAction(ui::icon(QStringLiteral("close"), color::textHint, size::icon),
                                  QLineEdit::TrailingPosition);
    m_clear->setObjectName(QStringLiteral("intelSearchClear"));
    m_clear->setToolTip(QStringLiteral("清空"));
    m_clear->setVisible(false);
    connect(m_clear, &QAction::triggered, this, [this] {
        m_search->clear();
        m_state->setSearchText(QString());
    });
    // Every edit goes to the state at once, and the clear action's visibility follows whether the
    // text is empty.
    connect(m_search, &QLineEdit::textChanged, this, [this](const QString& text) {
        m_clear->setVisible(!text.isEmpty());
        m_state->setSearchText(text);
    });
    filters->addWidget(m_search);
    listColumn->addLayout(filters);

    // The list, or in its place the spinner, the empty text or a failed load with "重试".
    m_listBody = new LoadingStack(m_listPage);
    m_listBody->setObjectName(QStringLiteral("intelBody"));
    // Retry goes straight to the state's retryLoad.
    connect(m_listBody, &LoadingStack::retryRequested, m_state, &State::retryLoad);
    auto* cards = new QWidget;
    cards->setObjectName(QStringLiteral("intelCards"));
    m_cardLayout = new QVBoxLayout(cards);
    // Room at the bottom so the analyst button never covers the last card.
    m_cardLayout->setContentsMargins(space::xl, space::xs, space::xl,
                                     size::analystButtonHeight + 2 * size::analystMargin);
    m_cardLayout->setSpacing(space::l);
    // This stretch stays the layout's last item; renderCards inserts cards before it and removes
    // everything but it.
    m_cardLayout->addStretch(1);
    // The scroll area's content is the cards widget, which renderCards uses as parent for new
    // cards and refreshTimes searches.
    m_cardScroll = verticalScroll(cards, m_listBody);
    m_cardScroll->setObjectName(QStringLiteral("intelCardList"));
    m_listBody->setBody(m_cardScroll);
    listColumn->addWidget(m_listBody, 1);

    // Over the list: the analyst's button and floating chat.
    m_analystButton = new QPushButton(QStringLiteral("代阅读"), m_listPage);
    m_analystButton->setObjectName(QStringLiteral("analystButton"));
    m_analystButton->setIcon(ui::icon(QStringLiteral("sparkle"), color::textOnBrand, size::icon));
    m_analystButton->setIconSize(QSize(size::icon, size::icon));
    m_analystButton->setFixedHeight(size::analystButtonHeight);
    m_analystButton->setCursor(Qt::PointingHandCursor);
    // The one floating button carries a real drop-shadow effect, blurred kButtonShadowBlur and
    // offset 4 px down.
    auto* buttonShadow = new QGraphicsDropShadowEffect(m_analystButton);
    buttonShadow->setBlurRadius(kButtonShadowBlur);
    buttonShadow->setOffset(0, 4);
    buttonShadow->setColor(color::analystShadow);
    m_analystButton->setGraphicsEffect(buttonShadow);
    // The button only flips the state's chat flag; render then shows or hides the chat.
    connect(m_analystButton, &QPushButton::clicked, this, [this] { m_state->toggleChat(); });
    // The chat is a child of the list page, not of a layout; placeAnalyst sizes it, and it stays
    // hidden until render finds the chat open.
    m_chat = new AnalystChatPanel(m_state, m_listPage);
    m_chat->hide();
    m_pages->addWidget(m_listPage);

    // The detail page.
    m_detail = new QScrollArea(m_pages);
    m_detail->setObjectName(QStringLiteral("intelDetail"));
    m_detail->setFrameShape(QFrame::NoFrame);
    m_detail->setWidgetResizable(true);
    m_detail->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    m_detail->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    // Touch drags scroll the detail through QScroller.
    QScroller::grabGesture(m_detail->viewport(), QScroller::TouchGesture);
    m_pages->addWidget(m_detail);

    // changed redraws through render, and ticked only refreshes the time texts.
    connect(m_state, &State::changed, this, &IntelligencePanel::render);
    connect(m_state, &State::ticked, this, &IntelligencePanel::refreshTimes);
    connect(m_state, &State::notice, this, [this](const QString& text) { ui::Notice::show(this, text); });
    // The first render shows whatever the state holds before start.
    render();
}

IntelligencePanel::~IntelligencePanel() = default;

// The state's start runs on the first show only; showing the panel again after hiding it does
// nothing more.
void IntelligencePanel::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    if (m_shownOnce)
        return;
    m_shownOnce = true;
    m_state->start();
}

// The event is never consumed: after placing the analyst, it goes on to the base class.
bool IntelligencePanel::eventFilter(QObject* watched, QEvent* event) {
    if (watched == m_listPage && (event->type() == QEvent::Resize || event->type() == QEvent::Show))
        placeAnalyst();
    return QWidget::eventFilter(watched, event);
}

// The button keeps its size-hint width at the fixed height and sits analystMargin in from the
// page's bottom-right corner.
void IntelligencePanel::placeAnalyst() {
    const int w = m_listPage->width();
    const int h = m_listPage->height();
    const QSize button(m_analystButton->sizeHint().width(), size::analystButtonHeight);
    m_analystButton->setGeometry(w - size::analystMargin - button.width(),
                                 h - size::analystMargin - button.height(), button.width(), button.height());
    // The chat keeps its size where there is room and shrinks to the page where there is not.
    const int chatW = std::min(size::analystPanelWidth, w - 2 * size::analystMargin);
    // The height is analystPanelHeight, or the room above analystPanelBottom less space::l when
    // that is smaller.
    const int chatH = std::min(size::analystPanelHeight, h - size::analystPanelBottom - space::l);
    m_chat->setCardGeometry(
        QRect(w - size::analystMargin - chatW, h - size::analystPanelBottom - chatH, chatW, chatH));
    // Raised so that both paint above the page's other children, the chat above the button.
    m_analystButton->raise();
    m_chat->raise();
}

// Title, dot, chips and chat visibility are set on every call; the page contents are rebuilt only
// when their revision changes.
void IntelligencePanel::render() {
    const bool detail = m_state->openCard().has_value();
    m_title->setText(detail ? QStringLiteral("📄 情报详情") : QStringLiteral("📡 行业情报"));
    // The unread dot shows only on the list.
    m_dot->setVisible(!detail && m_state->hasUnread());
    // Index i pairs chip i with key i, so only the chip of the state's current category ends up
    // checked.
    for (int i = 0; i < m_chips.size(); ++i)
        m_chips[i]->setChecked(State::categoryKeys()[i] == m_state->category());
    m_chat->setVisible(m_state->chatOpen());
    if (m_state->chatOpen())
        m_chat->raise();
    if (detail) {
        renderDetail();
        m_pages->setCurrentWidget(m_detail);
        return;
    }
    // Leaving the detail resets the shown detail revision to the all-ones marker, so the next card
    // opened counts as fresh and starts at the top.
    m_shownDetailRevision = ~quint64(0);
    m_pages->setCurrentWidget(m_listPage);
    renderCards();
}

// The body's mode is set on every call, but the cards are rebuilt only when the list revision or
// the search text has changed since the last build.
void IntelligencePanel::renderCards() {
    // filtered() is taken first because both the empty-text check and the rebuild use it.
    const QList<api::IntelCard> shown = m_state->filtered();
    if (m_state->loading())
        m_listBody->showSpinner();
    else if (m_state->loadFailure())
        m_listBody->showFailure(*m_state->loadFailure());
    else if (shown.isEmpty())
        m_listBody->showMessage(QStringLiteral("暂无情报，稍后自动采集更新"), color::textTertiary);
    else
        m_listBody->showBody();
    // The early return keeps the existing card widgets, and the list's scroll with them, when
    // neither the revision nor the search has changed.
    if (m_shownListRevision == m_state->listRevision() && m_shownSearch == m_state->searchText())
        return;
    m_shownListRevision = m_state->listRevision();
    m_shownSearch = m_state->searchText();
    // Deletes every card at once, keeping the trailing stretch.
    while (m_cardLayout->count() > 1) {
        QLayoutItem* item = m_cardLayout->takeAt(0);
        delete item->widget();
        delete item;
    }
    int index = 0;
    for (const api::IntelCard& card : shown) {
        // Each card gets its time text formatted now; refreshTimes rewrites it on every tick.
        auto* view = new IntelCardView(card, m_state->fmtIntelTime(card.publishedAt), m_cardScroll->widget());
        // The card is captured by value, so clicks act on the card as it was when this list was
        // built.
        connect(view, &IntelCardView::clicked, this, [this, card] { m_state->open(card); });
        connect(view, &IntelCardView::bookmarkClicked, this, [this, card] { m_state->toggleBookmark(card); });
        connect(view, &IntelCardView::sourceClicked, this, [this, card] { m_state->openUrl(card); });
        m_cardLayout->insertWidget(index++, view);
    }
}

// Rewrites only the time labels, found by name, on the list's cards and on the open detail. Each
// card formats the published time it stored, so nothing is rebuilt on a tick.
void IntelligencePanel::refreshTimes() {
    for (IntelCardView* view : m_cardScroll->widget()->findChildren<IntelCardView*>())
        view->setTime(m_state->fmtIntelTime(view->publishedAt()));
    if (m_state->openCard() && m_detail->widget()) {
        if (auto* when = m_detail->widget()->findChild<QLabel*>(QStringLiteral("intelTime")))
            when->setText(m_state->fmtIntelTime(m_state->openCard()->publishedAt));
    }
}

void IntelligencePanel::renderDetail() {
    // The detail is rebuilt only when the list revision has moved since it was last built, so
    // other renders keep the page and its scroll.
    if (m_shownDetailRevision == m_state->listRevision())
        return;
    // render sets the all-ones value whenever the list is shown; finding it here means the card is
    // being opened, not updated.
    const bool fresh = m_shownDetailRevision == ~quint64(0);
    m_shownDetailRevision = m_state->listRevision();
    const api::IntelCard card = *m_state->openCard();
    // An update keeps the reader's scroll position; a fresh open starts at 0.
    const int scroll = fresh ? 0 : m_detail->verticalScrollBar()->value();

    auto* content = new QWidget;
    content->setObjectName(QStringLiteral("intelDetailContent"));
    content->setAttribute(Qt::WA_StyledBackground);
    // The page is centred by stretches of weight 1 on either side of a page of weight 100, and it
    // is capped at intelDetailMaxWidth.
    auto* outer = new QHBoxLayout(content);
    outer->setContentsMargins(space::xxl, space::xxl, space::xxl, space::xxl);
    auto* page = new QWidget(content);
    page->setMaximumWidth(size::intelDetailMaxWidth);
    auto* column = new QVBoxLayout(page);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(space::l);
    // The same pills row as the cards, with the intelTime label that refreshTimes updates.
    column->addLayout(intelPillsRow(card, m_state->fmtIntelTime(card.publishedAt), page));
    QLabel* title = selectable(
        ui::label(card.title.value_or(QString()), ui::TextLook{color::textTitle, font::display, 700}, page));
    title->setObjectName(QStringLiteral("intelDetailTitle"));
    column->addWidget(title);
    QLabel* summary =
        selectable(ui::label(card.summary.value_or(QString()), ui::text::body.sized(font::input), page));
    summary->setObjectName(QStringLiteral("intelDetailSummary"));
    column->addWidget(summary);

    auto* line = new QHBoxLayout;
    line->setSpacing(space::l);
    // The source is shown only when present; the bookmark button's text and color follow
    // isBookmarked as it was at build time.
    if (card.source) {
        QLabel* source = selectable(ui::label(*card.source, ui::text::body.in(color::textHint), page));
        source->setObjectName(QStringLiteral("intelDetailSource"));
        line->addWidget(source);
    }
    QPushButton* bookmark = card.isBookmarked
                                ? makeButton(ButtonLook::Text, QStringLiteral("★ 已收藏"), color::intelMedium,
                                             QStringLiteral("intelDetailBookmark"), page)
                                : makeButton(ButtonLook::Text, QStringLiteral("☆ 收藏"), color::textHint,
                                             QStringLiteral("intelDetailBookmark"), page);
    connect(bookmark, &QPushButton::clicked, this, [this, card] { m_state->toggleBookmark(card); });
    line->addWidget(bookmark);
    line->addStretch(1);
    column->addLayout(line);
    // The open button appears only for a non-empty sourceUrl.
    if (!card.sourceUrl.value_or(QString()).isEmpty()) {
        QPushButton* open = makeButton(ButtonLook::Filled, QStringLiteral("查看原文 ›"), color::brand,
                                       QStringLiteral("intelDetailOpen"), page, font::input);
        connect(open, &QPushButton::clicked, this, [this, card] { m_state->openUrl(card); });
        column->addWidget(open, 0, Qt::AlignLeft);
    }
    column->addStretch(1);
    outer->addStretch(1);
    outer->addWidget(page, 100);
    outer->addStretch(1);
    m_detail->setWidget(content); // the previous page goes with it
    // The scroll position is set after setWidget, so it applies to the new content.
    m_detail->verticalScrollBar()->setValue(scroll);
}

} // namespace vantrel::panels
