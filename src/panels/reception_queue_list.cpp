/*
 * Backs a list view of reception sessions or leads with a flat model and a delegate that paints
 * each row. setItems swaps the whole list and the leads flag in one model reset. Both data() and
 * the delegate rebuild a row's text through ReceptionPanelState::rowText on every call. The
 * selection is kept in the model as a session id rather than in the view's selection model, so
 * setSelectedSessionId repaints every row and paint compares ids. sizeHint and paint must agree on
 * the line count: three lines, or two for a lead that has no detail.
 */
#include "panels/reception_queue_list.h"

#include "panels/reception_panel_state.h"
#include "ui/theme.h"

#include <QPainter>
#include <QPainterPath>

namespace vantrel::panels {

using namespace ui::theme;
using State = ReceptionPanelState;

namespace {

// Padding at both row edges; the bottom separator is also inset on the left by this amount.
constexpr int kPadH = 12;
// Top and bottom padding; sizeHint counts it twice.
constexpr int kPadV = 10;
constexpr int kGap = 10;
// Gap under the title and under each smaller line; paint advances y by it after every line it
// draws.
constexpr int kLineGap = 4;

// Copies the view's font and changes only the pixel size and weight, so every row keeps the view's
// font family while sizes come from the theme.
QFont sized(const QFont& base, int pixels, int weight = QFont::Normal) {
    QFont f = base;
    f.setPixelSize(pixels);
    f.setWeight(QFont::Weight(weight));
    return f;
}

} // namespace

namespace {

// Compares the listed session fields one by one; setItems uses it to detect a reload that changed
// nothing.
bool sameRow(const api::ReceptionSession& a, const api::ReceptionSession& b) {
    return a.id == b.id && a.sessionId == b.sessionId && a.title == b.title &&
           a.visitorName == b.visitorName && a.company == b.company && a.phone == b.phone &&
           a.email == b.email && a.intent == b.intent && a.lastContent == b.lastContent &&
           a.updatedAt == b.updatedAt && a.msgCount == b.msgCount && a.handoffToName == b.handoffToName &&
           a.needsHuman == b.needsHuman && a.status == b.status;
}

} // namespace

bool ReceptionQueueModel::setItems(const QList<api::ReceptionSession>& items, bool leads) {
    // The four-iterator std::equal also returns false when the sizes differ. Only the same count
    // of equal rows in the same mode is a no-op, and in that case no reset reaches the view.
    if (leads == m_leads && std::equal(items.begin(), items.end(), m_items.begin(), m_items.end(), sameRow))
        return false;
    // The model uses a full reset rather than row inserts, because the leads flag changes the
    // height and layout of every row.
    beginResetModel();
    m_items = items;
    m_leads = leads;
    endResetModel();
    return true;
}

void ReceptionQueueModel::setSelectedSessionId(const QString& sessionId) {
    if (sessionId == m_selected)
        return;
    m_selected = sessionId;
    // The delegate reads the selection from the model rather than from a role, so every row is
    // reported changed; this makes both the old and the new selected row repaint. With no rows
    // there is nothing to repaint.
    if (!m_items.isEmpty())
        emit dataChanged(index(0), index(int(m_items.size()) - 1));
}

int ReceptionQueueModel::rowCount(const QModelIndex& parent) const {
    // The list is flat: only the invisible root has rows.
    return parent.isValid() ? 0 : int(m_items.size());
}

QVariant ReceptionQueueModel::data(const QModelIndex& index, int role) const {
    if (!index.isValid() || index.row() >= m_items.size())
        return {};
    // Row text is rebuilt on every call; nothing is cached.
    const State::RowText row = State::rowText(m_items[index.row()], m_leads);
    if (role == Qt::DisplayRole)
        return row.title;
    if (role == Qt::AccessibleTextRole)
        return QStringList{row.title, row.time, row.detail, row.line, row.meta}.join(QLatin1Char(' '));
    return {};
}

QSize ReceptionQueueDelegate::sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const {
    const auto* model = qobject_cast<const ReceptionQueueModel*>(index.model());
    const QFontMetrics title(sized(option.font, font::body, QFont::DemiBold));
    const QFontMetrics small(sized(option.font, font::small));
    // Session rows always paint the title plus two smaller lines. A lead whose detail is empty
    // drops to two lines, because paint skips that empty detail line.
    int lines = 3;
    if (model && model->leads() && index.row() < model->items().size() &&
        State::rowText(model->items()[index.row()], true).detail.isEmpty())
        lines = 2;
    // Example: a 20 px title, 17 px small lines and three lines give 10+10 + 20 + 2*(17+4) = 82.
    // The max then keeps the avatar plus padding, 36 + 20 = 56, as the minimum height.
    const int height = 2 * kPadV + title.height() + (lines - 1) * (small.height() + kLineGap);
    return {option.rect.width(), std::max(height, kAvatar + 2 * kPadV)};
}

void ReceptionQueueDelegate::paint(QPainter* p, const QStyleOptionViewItem& option,
                                   const QModelIndex& index) const {
    const auto* model = qobject_cast<const ReceptionQueueModel*>(index.model());
    if (!model || index.row() >= model->items().size())
        return;
    const api::ReceptionSession& session = model->items()[index.row()];
    const bool leads = model->leads();
    // An empty selected id selects nothing, even for sessions whose own sessionId is empty.
    const bool selected =
        !model->selectedSessionId().isEmpty() && session.sessionId == model->selectedSessionId();
    const State::RowText row = State::rowText(session, leads);
    const QRect r = option.rect;

    // The painter is shared by all rows, so the pens, brushes and fonts set below are undone by
    // restore at the end.
    p->save();
    p->setRenderHint(QPainter::Antialiasing);
    p->setRenderHint(QPainter::TextAntialiasing);
    // Selection takes priority over hover; a plain row keeps the view's background.
    if (selected)
        p->fillRect(r, color::brandTint);
    else if (option.state & QStyle::State_MouseOver)
        p->fillRect(r, color::surfaceMuted);
    // A one-pixel separator along the row's bottom edge. It starts after the left padding and runs
    // to the right edge.
    p->fillRect(QRect(r.left() + kPadH, r.bottom(), r.width() - kPadH, 1), color::border);

    // Avatar.
    const QRect avatar(r.left() + kPadH, r.top() + kPadV, kAvatar, kAvatar);
    p->setPen(Qt::NoPen);
    p->setBrush(leads ? color::brandTint : color::surfaceSunken);
    // The selected row's tinted background would hide a tinted avatar, so a selected avatar uses
    // the plain surface colour.
    if (selected)
        p->setBrush(color::surface);
    p->drawEllipse(avatar);
    p->setPen(leads ? color::brand : color::textTitle);
    p->setFont(sized(option.font, leads ? font::emphasis : font::emphasis, QFont::DemiBold));
    p->drawText(avatar, Qt::AlignCenter, row.avatar);

    const int left = avatar.right() + 1 + kGap;
    const int right = r.right() - kPadH;
    const QFont titleFont = sized(option.font, font::body, QFont::DemiBold);
    const QFont smallFont = sized(option.font, font::small);
    const QFont captionFont = sized(option.font, font::caption);
    const QFontMetrics titleMetrics(titleFont);
    const QFontMetrics smallMetrics(smallFont);
    const QFontMetrics captionMetrics(captionFont);

    // First line: title, the lead's badge, the time at the right end.
    int y = r.top() + kPadV;
    const int timeWidth = row.time.isEmpty() ? 0 : captionMetrics.horizontalAdvance(row.time);
    // The title's right limit first gives up room for the time and a gap, then room for the badge
    // below.
    int titleRight = right - (timeWidth ? timeWidth + kGap : 0);
    int badgeWidth = 0;
    QFont badgeFont = sized(option.font, font::tiny);
    const QFontMetrics badgeMetrics(badgeFont);
    if (row.badge) {
        // The badge is the label's width plus 6 px on each side, with a minimum of 18 px, so a
        // very short label still forms a pill.
        badgeWidth = std::max(badgeMetrics.horizontalAdvance(row.badge->label) + 12, 18);
        titleRight -= badgeWidth + space::s;
    }
    p->setFont(titleFont);
    p->setPen(selected ? color::textAccent : color::textTitle);
    // The width is clamped at zero when the time and the badge take all the room.
    const QString title = titleMetrics.elidedText(row.title, Qt::ElideRight, std::max(0, titleRight - left));
    const QRect titleRect(left, y, std::max(0, titleRight - left), titleMetrics.height());
    p->drawText(titleRect, Qt::AlignLeft | Qt::AlignVCenter, title);
    if (row.badge) {
        // The badge follows the elided title's actual width, so it sits right after a short title
        // instead of at the column's end.
        const int bx = left + titleMetrics.horizontalAdvance(title) + space::s;
        const int bh = badgeMetrics.height() + 2;
        // The half-pixel offset puts the 1 px outline on pixel centres. The badge is centred
        // vertically on the title line.
        const QRectF badge(bx + 0.5, y + (titleMetrics.height() - bh) / 2.0 + 0.5, badgeWidth, bh);
        p->setBrush(Qt::NoBrush);
        p->setPen(QPen(row.badge->color, 1));
        p->drawRoundedRect(badge, bh / 2.0, bh / 2.0);
        p->setFont(badgeFont);
        p->drawText(badge, Qt::AlignCenter, row.badge->label);
    }
    if (timeWidth) {
        p->setFont(captionFont);
        p->setPen(color::textCaption);
        // The time is right-aligned in a rect exactly as wide as its text, at the right padding.
        p->drawText(QRect(right - timeWidth, y, timeWidth, titleMetrics.height()),
                    Qt::AlignRight | Qt::AlignVCenter, row.time);
    }
    y += titleMetrics.height() + kLineGap;

    // The lines below, each cut with an ellipsis.
    auto line = [&](const QString& text, const QColor& colour) {
        p->setFont(smallFont);
        p->setPen(colour);
        p->drawText(QRect(left, y, right - left, smallMetrics.height()), Qt::AlignLeft | Qt::AlignVCenter,
                    smallMetrics.elidedText(text, Qt::ElideRight, right - left));
        // y is captured by reference, so each call draws one line lower than the last.
        y += smallMetrics.height() + kLineGap;
    };
    // Leads show the detail only when it is not empty, then the line. Sessions always show the
    // line and the meta, which is why sizeHint gives them three lines.
    if (leads) {
        if (!row.detail.isEmpty())
            line(row.detail, color::textSecondary);
        line(row.line, color::textTertiary);
    } else {
        line(row.line, color::textSecondary);
        line(row.meta, color::textTertiary);
    }
    p->restore();
}

} // namespace vantrel::panels
