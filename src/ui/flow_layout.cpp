/*
 * Places layout items left to right and starts a new line when the next item would pass the right
 * edge. arrange both measures and places: heightForWidth calls it with apply false to learn the
 * height for a width, and setGeometry calls it with apply true to move the items. sizeHint
 * describes everything on one unwrapped line, and minimumSize the largest single item. The layout
 * owns its items and deletes them when it goes.
 */
#include "ui/flow_layout.h"

#include <QWidget>

namespace vantrel::ui {

FlowLayout::FlowLayout(QWidget* parent, int hSpacing, int vSpacing, bool lastRight)
    : QLayout(parent), m_hSpacing(hSpacing), m_vSpacing(vSpacing), m_lastRight(lastRight) {
    setContentsMargins(0, 0, 0, 0);
}

FlowLayout::~FlowLayout() {
    // takeAt removes each item, so index 0 runs out and returns nullptr.
    while (QLayoutItem* item = takeAt(0))
        delete item;
}

void FlowLayout::addItem(QLayoutItem* item) {
    m_items.append(item);
}

QLayoutItem* FlowLayout::takeAt(int index) {
    return index >= 0 && index < m_items.size() ? m_items.takeAt(index) : nullptr;
}

void FlowLayout::setGeometry(const QRect& rect) {
    QLayout::setGeometry(rect);
    arrange(rect, true);
}

QSize FlowLayout::sizeHint() const {
    int width = 0;
    int height = 0;
    for (QLayoutItem* item : m_items) {
        if (item->isEmpty())
            continue;
        const QSize hint = item->sizeHint();
        // Spacing goes only between items: three items 40 wide give 40+s+40+s+40.
        width += (width ? m_hSpacing : 0) + hint.width();
        height = qMax(height, hint.height());
    }
    const QMargins m = contentsMargins();
    return {width + m.left() + m.right(), height + m.top() + m.bottom()};
}

QSize FlowLayout::minimumSize() const {
    QSize size;
    for (QLayoutItem* item : m_items)
        if (!item->isEmpty())
            size = size.expandedTo(item->minimumSize());
    const QMargins m = contentsMargins();
    return size + QSize(m.left() + m.right(), m.top() + m.bottom());
}

int FlowLayout::arrange(const QRect& rect, bool apply) const {
    const QMargins m = contentsMargins();
    const QRect area = rect.adjusted(m.left(), m.top(), -m.right(), -m.bottom());
    struct Placed {
        QLayoutItem* item;
        QRect geometry;
    };
    QList<QList<Placed>> lines(1);
    int x = area.x();
    int y = area.y();
    int lineHeight = 0;
    for (QLayoutItem* item : m_items) {
        if (item->isEmpty())
            continue;
        // Capped at the area's width, so an over-wide item takes a line of its own at that width.
        QSize hint = item->sizeHint().boundedTo(QSize(area.width(), QWIDGETSIZE_MAX));
        if (item->hasHeightForWidth())
            hint.setHeight(item->heightForWidth(hint.width()));
        // The x test keeps the first item of a line from wrapping, so no line is left empty. With
        // width 100, spacing 8 and items 60 and 50: x becomes 68, 68+50 passes 100, and the second
        // item wraps.
        if (x > area.x() && x + hint.width() > area.right() + 1) {
            x = area.x();
            y += lineHeight + m_vSpacing;
            lineHeight = 0;
            lines.append(QList<Placed>());
        }
        lines.last().append(Placed{item, QRect(QPoint(x, y), hint)});
        x += hint.width() + m_hSpacing;
        lineHeight = qMax(lineHeight, hint.height());
    }
    if (apply) {
        for (QList<Placed>& line : lines) {
            int height = 0;
            for (const Placed& p : line)
                height = qMax(height, p.geometry.height());
            for (Placed& p : line) {
                QRect g = p.geometry;
                g.moveTop(g.top() + (height - g.height()) / 2); // centred on the line
                // Only the layout's last item, and only when it was placed; a hidden last item
                // moves nothing.
                if (m_lastRight && p.item == m_items.last() && &p == &line.last())
                    g.moveRight(area.right());
                p.item->setGeometry(g);
            }
        }
    }
    // From the rect's top to the last line's bottom plus the bottom margin; with no visible items,
    // just the two margins.
    return y + lineHeight - rect.y() + m.bottom();
}

} // namespace vantrel::ui
