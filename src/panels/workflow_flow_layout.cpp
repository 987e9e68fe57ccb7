/*
 * Implements a wrapping QLayout: items go left to right and start a new line when the next one
 * would pass the right edge. One private routine, place(), both positions the items in setGeometry
 * and measures them in heightForWidth, so the height reported for a width matches what setGeometry
 * lays out. Hidden items, which report isEmpty(), take no room. The layout owns its QLayoutItem
 * objects and deletes them when it is destroyed.
 */
#include "panels/workflow_flow_layout.h"

#include <QWidget>

namespace vantrel::panels {

FlowLayout::FlowLayout(int spacing, QWidget* parent) : QLayout(parent), m_gap(spacing) {
    // Margins start at zero; place() and the size hints still honour any margins set later.
    setContentsMargins(0, 0, 0, 0);
}

FlowLayout::~FlowLayout() {
    // takeAt(0) returns null once the list is empty, which ends the loop.
    while (QLayoutItem* item = takeAt(0))
        delete item;
}

void FlowLayout::addItem(QLayoutItem* item) {
    m_items.append(item);
}

int FlowLayout::count() const {
    return int(m_items.size());
}

QLayoutItem* FlowLayout::itemAt(int index) const {
    // QList::value returns null for an index out of range, which is what QLayout expects from
    // itemAt.
    return m_items.value(index);
}

QLayoutItem* FlowLayout::takeAt(int index) {
    if (index < 0 || index >= m_items.size())
        return nullptr;
    return m_items.takeAt(index);
}

Qt::Orientations FlowLayout::expandingDirections() const {
    // No expanding direction: the layout takes the width it is given and asks for its height
    // through heightForWidth.
    return {};
}

bool FlowLayout::hasHeightForWidth() const {
    return true;
}

int FlowLayout::heightForWidth(int width) const {
    return place(QRect(0, 0, width, 0), false);
}

QSize FlowLayout::minimumSize() const {
    // The widest and the tallest single item, since any item may end up on a line of its own.
    QSize size;
    for (const QLayoutItem* item : m_items)
        size = size.expandedTo(item->minimumSize());
    const QMargins m = contentsMargins();
    return size + QSize(m.left() + m.right(), m.top() + m.bottom());
}

QSize FlowLayout::sizeHint() const {
    // One line of every item: what the row asks for when nothing has to wrap.
    int width = 0;
    int height = 0;
    for (const QLayoutItem* item : m_items) {
        if (item->isEmpty())
            continue;
        const QSize hint = item->sizeHint();
        width += (width > 0 ? m_gap : 0) + hint.width();
        height = qMax(height, hint.height());
    }
    const QMargins m = contentsMargins();
    return {width + m.left() + m.right(), height + m.top() + m.bottom()};
}

void FlowLayout::setGeometry(const QRect& rect) {
    QLayout::setGeometry(rect);
    place(rect, true);
}

// Places the items in `rect` (when `apply`) and gives the height they take.
int FlowLayout::place(const QRect& rect, bool apply) const {
    const QRect area = rect.marginsRemoved(contentsMargins());
    int x = area.x();
    int y = area.y();
    int lineHeight = 0;
    for (QLayoutItem* item : m_items) {
        if (item->isEmpty())
            continue;
        QSize hint = item->sizeHint();
        // An item wider than the area is narrowed to it, and never below 1 px, so it still fits a
        // line by itself.
        hint.setWidth(qMin(hint.width(), qMax(area.width(), 1)));
        // Wraps only when the line already holds an item. With the area spanning x 0 to 99, a gap
        // of 6 and items 40 wide, the first sits at 0, the second at 46, and the third would end
        // at 132 > 100, so it starts a new line.
        if (x > area.x() && x + hint.width() > area.right() + 1) {
            x = area.x();
            y += lineHeight + m_gap;
            lineHeight = 0;
        }
        if (apply)
            item->setGeometry(QRect(QPoint(x, y), hint));
        x += hint.width() + m_gap;
        lineHeight = qMax(lineHeight, hint.height());
    }
    const QMargins m = contentsMargins();
    // Measured from rect's top: y already includes the top margin, since area starts below it. An
    // empty layout gives just the two margins.
    return y + lineHeight - rect.y() + m.bottom();
}

} // namespace vantrel::panels
