#pragma once

#include "workbench/state/workbench_screen_state.h"

#include <QFrame>

namespace vantrel::ui {
class Overlay;
}

namespace vantrel::workbench {

// The bottom sheet "转发到": one row per forward target, every DE with its avatar emoji first,
// then every colleague, then every group. The rows keep their height and scroll once the overlay
// holds the sheet to 70 % of the window. A tap closes the sheet, then sends the text.
class ForwardSheet : public QFrame {
    Q_OBJECT
public:
    ForwardSheet(const WorkbenchScreenState& state, QWidget* parent = nullptr);

    // Opens the sheet for `text` over the window of `anyWidget`.
    static ui::Overlay* open(QWidget* anyWidget, WorkbenchScreenState& state, const QString& text);

    // As tall as the heading and every row.
    QSize sizeHint() const override;

signals:
    void chosen(const WorkbenchScreenState::ForwardTarget& target);

private:
    QWidget* m_heading;
    QWidget* m_list;
};

} // namespace vantrel::workbench
