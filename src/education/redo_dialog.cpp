/*
 * Builds and opens the redo dialog: a CardPanel column of a header row (the title and a close
 * button), a divider and a scroll area holding one answerable ExerciseCard, shown in an Overlay
 * that is returned. The card is made before the overlay exists, so its ask callback reaches the
 * overlay through a shared QPointer that is filled in once the overlay has opened. That callback
 * closes the dialog and only then forwards the text to onAsk.
 */
#include "education/redo_dialog.h"

#include "education/exercise_card.h"
#include "education/learning_widgets.h"
#include "ui/icons.h"
#include "ui/overlay.h"
#include "ui/text.h"
#include "ui/theme.h"

#include <QHBoxLayout>
#include <QPointer>
#include <QPushButton>
#include <QScrollArea>
#include <QVBoxLayout>

namespace vantrel::education {

using namespace ui::theme;

ui::Overlay* showRedoDialog(QWidget* anyWidget, std::shared_ptr<core::Session> session,
                            const Exercise& exercise, const QString& title,
                            std::function<void(QString)> onAsk) {
    auto* panel = new CardPanel(QStringLiteral("redoDialog"), QSize(size::redoMax, size::redoMax));
    auto* column = new QVBoxLayout(panel);
    column->setContentsMargins(0, 0, 0, radius::sheet); // the rounded corners stay clear
    column->setSpacing(0);

    auto* header = new QWidget(panel);
    auto* headerRow = new QHBoxLayout(header);
    headerRow->setContentsMargins(space::xl, space::l, space::m, space::l);
    QLabel* heading = ui::paragraph(title, ui::text::heading, header);
    heading->setObjectName(QStringLiteral("redoTitle"));
    headerRow->addWidget(heading, 1);
    auto* close = new QPushButton(panel);
    close->setObjectName(QStringLiteral("redoClose"));
    close->setCursor(Qt::PointingHandCursor);
    close->setFixedSize(size::iconButton, size::iconButton);
    close->setIcon(ui::icon(QStringLiteral("close"), color::textHint, size::closeIcon));
    close->setIconSize(QSize(size::closeIcon, size::closeIcon));
    close->setStyleSheet(QStringLiteral("QPushButton#redoClose { background: transparent; border: none; }"
                                        "QPushButton#redoClose:hover { background: %1; border-radius: %2; }")
                             .arg(css(color::surfaceMuted), px(radius::small)));
    headerRow->addWidget(close);
    column->addWidget(header);
    column->addWidget(dividerLine(panel));

    auto* scroll = new QScrollArea(panel);
    scroll->setObjectName(QStringLiteral("redoBody"));
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setWidgetResizable(true);
    // With widgetResizable on and no horizontal bar, the body follows the viewport's width and
    // only scrolls vertically.
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    // Created without a parent: setWidget below reparents it into the scroll area, which then owns
    // it.
    auto* body = new QWidget;
    body->setObjectName(QStringLiteral("redoCards"));
    body->setStyleSheet(QStringLiteral("QWidget#redoCards { background: %1; }").arg(css(color::surface)));
    auto* cards = new QVBoxLayout(body);
    cards->setContentsMargins(space::xl, space::l, space::xl, space::xl);
    scroll->setWidget(body);
    // Named, so that the white stops at the viewport (an open rule would paint every label of the
    // cards white, over the tinted verdict box).
    scroll->viewport()->setObjectName(QStringLiteral("redoViewport"));
    scroll->viewport()->setStyleSheet(
        QStringLiteral("QWidget#redoViewport { background: %1; }").arg(css(color::surface)));
    column->addWidget(scroll, 1);
    panel->setParts(header, scroll);

    // Shared between this function and the card's callback, so the overlay assigned after open is
    // seen by the callback; the QPointer turns null if the overlay has been destroyed, and then
    // nothing is closed.
    auto shown = std::make_shared<QPointer<ui::Overlay>>();
    auto* card = new ExerciseCard(
        exercise, session,
        [shown, onAsk](QString text) {
            // The dialog closes first, so it is already going away when onAsk acts on the text; an
            // unset onAsk only closes the dialog.
            if (*shown)
                (*shown)->close();
            if (onAsk)
                onAsk(text);
        },
        false, body);
    cards->addWidget(card);
    cards->addStretch(1);

    ui::Overlay::Options options;
    options.maxWidth = size::redoMax;
    options.maxHeightPercent = 100;
    ui::Overlay* overlay = ui::Overlay::open(anyWidget, panel, options);
    *shown = overlay;
    // The overlay is the receiver, so this connection ends when the overlay is destroyed.
    QObject::connect(close, &QPushButton::clicked, overlay, &ui::Overlay::close);
    return overlay;
}

} // namespace vantrel::education
