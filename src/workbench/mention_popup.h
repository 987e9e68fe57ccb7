#pragma once

// The @-mention popup of the composer: the composer's candidates (`mentionItems`), the one at
// `mentionIndex` highlighted, in rows of 42 px; "没有匹配的成员" without any. A tap on a row
// chooses it.

#include "workbench/state/workbench_records.h"

#include <QAbstractScrollArea>
#include <QList>

class QVariantAnimation;

namespace vantrel::workbench {

class WorkbenchComposer;

class MentionPopup : public QAbstractScrollArea {
    Q_OBJECT
public:
    static constexpr int kMaxHeight = 220;
    static constexpr int kPad = 4; // above the first and below the last row

    explicit MentionPopup(const WorkbenchComposer& composer, QWidget* parent = nullptr);

    // Shows the composer's candidates and highlight.
    void render();
    const QList<MentionItem>& items() const { return m_items; }
    int index() const { return m_index; }
    // The height the popup takes for its items.
    int preferredHeight() const;
    // Scrolls so that the highlighted row is visible (180 ms, when it moves more than half a pixel).
    void ensureVisible();
    // The row at a point of the viewport, or -1.
    int rowAt(const QPoint& point) const;
    // The first character of a label ("?" for an empty one).
    static QString initial(const QString& label);

signals:
    void chosen(const vantrel::workbench::MentionItem& item);

protected:
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    void setItems(const QList<MentionItem>& items, int index);
    void updateRange();

    const WorkbenchComposer& m_composer;

    QList<MentionItem> m_items;
    int m_index = -1;
    QVariantAnimation* m_scroll;
};

} // namespace vantrel::workbench
