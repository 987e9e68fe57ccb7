/*
 * Builds the forward bottom sheet and opens it in an overlay. The constructor makes a heading and
 * one clickable row per entry of state.forwardTargets(), each with a leading mark and an elided
 * name, inside a scroll area. A click on a row emits chosen. open() places the sheet at the bottom
 * of an overlay and connects chosen to closing that overlay and forwarding the text through the
 * state. sizeHint asks for the full height of every row, so a scroll only appears when the overlay
 * gives the sheet less.
 */
#include "workbench/forward_sheet.h"

#include "ui/display_helpers.h"
#include "ui/icons.h"
#include "ui/overlay.h"
#include "ui/text.h"
#include "ui/theme.h"
#include "workbench/elided_label.h"
#include "workbench/row_button.h"
#include "workbench/sheet_scroll.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPointer>
#include <QScrollArea>
#include <QVBoxLayout>

namespace vantrel::workbench {

using namespace ui::theme;
using Target = WorkbenchScreenState::ForwardTarget;

namespace {

// The row's leading mark: a DE's avatar emoji, a person for a colleague, a building for a group.
QLabel* leadingMark(const WorkbenchScreenState& state, const Target& target) {
    auto* mark = new QLabel;
    mark->setObjectName(QStringLiteral("forwardTargetMark"));
    mark->setAlignment(Qt::AlignCenter);
    mark->setMinimumWidth(size::icon);
    if (target.kind == Target::Kind::De) {
        QString emoji;
        // Linear search by id; if no employee matches, emoji stays empty and the mark shows no
        // text.
        for (const api::DigitalEmployee& e : state.lists().employees()) {
            if (e.id == target.id) {
                emoji = ui::deAvatarFor(e).emoji;
                break;
            }
        }
        mark->setTextFormat(Qt::PlainText);
        mark->setText(emoji);
        mark->setStyleSheet(
            QStringLiteral("font-size: %1; background: transparent;").arg(px(font::rowEmoji)));
    } else {
        // Dm gets the person icon; every other non-De kind gets the building.
        const QString icon =
            target.kind == Target::Kind::Dm ? QStringLiteral("person") : QStringLiteral("building");
        mark->setPixmap(ui::icon(icon, color::textHint, size::icon).pixmap(size::icon, size::icon));
    }
    return mark;
}

} // namespace

ForwardSheet::ForwardSheet(const WorkbenchScreenState& state, QWidget* parent) : QFrame(parent) {
    setObjectName(QStringLiteral("forwardSheet"));
    setStyleSheet(QStringLiteral("QFrame#forwardSheet { background: %1; border-top-left-radius: %2;"
                                 " border-top-right-radius: %2; }")
                      .arg(css(color::surface), px(radius::dialog)));
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(space::xl, space::xl, space::xl, space::xl);
    layout->setSpacing(space::m);
    auto* heading = new QLabel(QStringLiteral("转发到"), this);
    heading->setObjectName(QStringLiteral("forwardHeading"));
    heading->setStyleSheet(QStringLiteral("font-weight: 700; font-size: %1; color: %2;")
                               .arg(px(font::emphasis), css(color::textTitle)));
    m_heading = heading;
    layout->addWidget(heading);

    m_list = new QWidget;
    m_list->setObjectName(QStringLiteral("forwardTargets"));
    auto* rows = new QVBoxLayout(m_list);
    rows->setContentsMargins(0, 0, 0, 0);
    rows->setSpacing(space::xs);
    for (const Target& target : state.forwardTargets()) {
        auto* row = new RowButton(m_list);
        row->setObjectName(QStringLiteral("forwardTarget"));
        row->setText(target.name); // what assistive tools read; the labels draw it
        row->setRadius(radius::control);
        auto* line = new QHBoxLayout(row);
        line->setContentsMargins(space::m, space::m, space::m, space::m);
        line->setSpacing(space::m);
        line->addWidget(leadingMark(state, target), 0, Qt::AlignVCenter);
        auto* name = new ElidedLabel(target.name, row);
        name->setObjectName(QStringLiteral("forwardTargetName"));
        name->setStyleSheet(ui::textStyle(ui::TextLook{color::textTitle, font::input, 400}));
        line->addWidget(name, 1, Qt::AlignVCenter);
        // The children ignore the mouse, so a press anywhere in the row reaches the RowButton
        // itself and fires clicked.
        for (QWidget* w : row->findChildren<QWidget*>())
            w->setAttribute(Qt::WA_TransparentForMouseEvents);
        // The target is captured by value, so each row's lambda keeps its own copy after the loop
        // moves on.
        connect(row, &RowButton::clicked, this, [this, target] { emit chosen(target); });
        rows->addWidget(row);
    }
    // The stretch keeps the rows packed at the top when they are shorter than the scroll area.
    rows->addStretch();

    // Stretch factor 1 gives the scroll area all the height the heading leaves over.
    layout->addWidget(sheetScrollArea(m_list, QStringLiteral("forwardScroll"), this), 1);
}

QSize ForwardSheet::sizeHint() const {
    // The frame's margins and its layout's margins both surround the content, so they are summed.
    const QMargins m = contentsMargins() + layout()->contentsMargins();
    // The list's own hint is used rather than the scroll area's, so the sheet asks for every row
    // at full height.
    return {QFrame::sizeHint().width(), m.top() + m.bottom() + m_heading->sizeHint().height() +
                                            layout()->spacing() + m_list->sizeHint().height()};
}

ui::Overlay* ForwardSheet::open(QWidget* anyWidget, WorkbenchScreenState& state, const QString& text) {
    auto* sheet = new ForwardSheet(state);
    ui::Overlay::Options options;
    options.placement = ui::Overlay::Placement::Bottom;
    ui::Overlay* overlay = ui::Overlay::open(anyWidget, sheet, options);
    // Either the overlay or the state may be destroyed before a row is tapped; the lambda checks
    // both guards before using them.
    QPointer<ui::Overlay> guard(overlay);
    QPointer<WorkbenchScreenState> target(&state);
    // With the overlay as context the connection ends when the overlay is destroyed, and the text
    // is captured by value.
    connect(sheet, &ForwardSheet::chosen, overlay, [guard, target, text](const Target& chosen) {
        if (guard)
            guard->close();
        if (target)
            target->forwardTo(chosen, text);
    });
    return overlay;
}

} // namespace vantrel::workbench
