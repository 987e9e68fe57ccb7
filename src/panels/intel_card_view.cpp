/*
 * Builds the cards of the intelligence list, and the pills row they share with the detail page.
 * IntelCardView lays out the pills and time, the title, an optional summary, and a bottom row with
 * the source, star and link. It forwards star and link clicks as its own signals, while CardFrame
 * gives the surface and the card-wide click. It keeps only the id, read flag and published time,
 * which is all that paintEvent and the time refresh need. A CardShadow gives the shadow, and
 * paintEvent draws the left read/unread edge over the frame.
 */
#include "panels/intel_card_view.h"

#include "panels/intelligence_panel_state.h"
#include "panels/workflow_chips.h"
#include "ui/card_shadow.h"
#include "ui/text.h"
#include "ui/theme.h"
#include "workbench/elided_label.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QPushButton>
#include <QVBoxLayout>

namespace vantrel::panels {

using namespace ui::theme;
using State = IntelligencePanelState;

namespace {

// Width of the left edge while unread; the content's left margin always adds this width, so the
// text never sits on the bar.
constexpr int kUnreadBar = 3;
constexpr int kReadLine = 1;
constexpr int kShadowBlur = 14;

// A bare text button: no background or border, intelMedium color and heading font size, so the
// star reads as a glyph.
QString starStyle() {
    return QStringLiteral("QPushButton { color: %1; background: transparent; border: none; font-size: %2;"
                          " padding: 0 4px; }")
        .arg(css(color::intelMedium), px(font::heading));
}

} // namespace

// The pills are parented to the given widget, but the returned layout has no parent and the caller
// adds it. The time label is named intelTime so that setTime and refreshTimes can find it, and it
// exists only when the card has a published time.
QHBoxLayout* intelPillsRow(const api::IntelCard& card, const QString& time, QWidget* parent) {
    auto* row = new QHBoxLayout;
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(space::s);
    row->addWidget(pillLabel(State::categoryPill(card.category), parent));
    if (card.sentiment)
        row->addWidget(pillLabel(State::sentimentPill(*card.sentiment), parent));
    if (card.impactLevel)
        row->addWidget(pillLabel(State::impactPill(*card.impactLevel), parent));
    row->addStretch(1);
    if (card.publishedAt) {
        QLabel* when = ui::label(time, ui::text::hint, parent);
        when->setObjectName(QStringLiteral("intelTime"));
        row->addWidget(when);
    }
    return row;
}

IntelCardView::IntelCardView(const api::IntelCard& card, const QString& time, QWidget* parent)
    : CardFrame({color::surface, color::border, radius::card}, true, parent), m_id(card.id),
      m_read(card.isRead), m_publishedAt(card.publishedAt) {
    setObjectName(QStringLiteral("intelCard"));
    setProperty("cardId", card.id);
    // Painted by the list under the card: a drop-shadow effect would render every card offscreen
    // at each repaint and keep that picture of each one in memory.
    new ui::CardShadow(this, radius::card, kShadowBlur, QPoint(0, 2), color::shadow);

    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(space::xl + kUnreadBar, space::l, space::xl, space::l);
    column->setSpacing(space::s);
    column->addLayout(intelPillsRow(card, time, this));

    auto* title = new TextBlock(card.title.value_or(QString()),
                                {font::emphasis, color::textTitle, QFont::DemiBold, 2, 1.3}, this);
    title->setObjectName(QStringLiteral("intelCardTitle"));
    column->addWidget(title);
    // The summary is added only when present and non-empty; the title is always added, empty if
    // missing.
    if (!card.summary.value_or(QString()).isEmpty()) {
        auto* summary =
            new TextBlock(*card.summary, {font::body, color::textSecondary, QFont::Normal, 2, 1.4}, this);
        summary->setObjectName(QStringLiteral("intelCardSummary"));
        column->addWidget(summary);
    }

    auto* bottom = new QHBoxLayout;
    bottom->setContentsMargins(0, 0, 0, 0);
    bottom->setSpacing(space::m);
    // The source label elides and takes the row's spare width (stretch 1), which pushes the star
    // and the link to the right.
    auto* source = new workbench::ElidedLabel(card.source.value_or(QString()), this);
    source->setObjectName(QStringLiteral("intelCardSource"));
    source->setStyleSheet(ui::textStyle(ui::text::hint));
    // The star's glyph and tooltip follow the card as passed in and are not updated here.
    auto* star = new QPushButton(card.isBookmarked ? QStringLiteral("★") : QStringLiteral("☆"), this);
    star->setObjectName(QStringLiteral("intelCardStar"));
    star->setToolTip(card.isBookmarked ? QStringLiteral("已收藏") : QStringLiteral("收藏"));
    star->setCursor(Qt::PointingHandCursor);
    star->setStyleSheet(starStyle());
    QPushButton* link = makeButton(ButtonLook::Text, QStringLiteral("查看原文 ›"), color::brand,
                                   QStringLiteral("intelCardLink"), this, font::small);
    bottom->addWidget(source, 1);
    bottom->addWidget(star);
    bottom->addWidget(link);
    column->addLayout(bottom);
    connect(star, &QPushButton::clicked, this, &IntelCardView::bookmarkClicked);
    connect(link, &QPushButton::clicked, this, &IntelCardView::sourceClicked);
}

// Finds the time label by name; on a card built without a published time there is none, and the
// call does nothing.
void IntelCardView::setTime(const QString& time) {
    if (auto* when = findChild<QLabel*>(QStringLiteral("intelTime")))
        when->setText(time);
}

// The frame is painted first so that the edge lies on top of it.
void IntelCardView::paintEvent(QPaintEvent* event) {
    CardFrame::paintEvent(event);
    // The left edge: a blue bar while unread, a hairline once read, inside the rounded corners.
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(Qt::NoPen);
    p.setBrush(m_read ? color::intelReadLine : color::intelOtherCategory);
    const int width = m_read ? kReadLine : kUnreadBar;
    QPainterPath clip;
    // The clip is the card's rounded outline inset by half a pixel, so the square bar is cut to
    // the corner radius.
    clip.addRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), radius::card, radius::card);
    p.setClipPath(clip);
    // Full height: kUnreadBar wide while unread, kReadLine wide once read.
    p.drawRect(QRectF(0, 0, width, height()));
}

} // namespace vantrel::panels
