/*
 * Builds a panel of exercise cards and opens it as a ui::Overlay over anyWidget's window.
 * showCardDialog stacks a header row (title and close button), a divider, and a scroll area whose
 * body holds one ExerciseCard per exercise, in order; showRedoDialog only fills a CardDialogLook
 * for a single exercise and delegates. The child widgets that get object names take them from
 * look.name, and the stylesheet selectors use those names, so each rule reaches only its own
 * widget. The overlay exists only once open returns, so the cards' ask callbacks reach it through
 * a shared cell that is filled afterwards.
 */
#include "education/card_dialog.h"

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

ui::Overlay* showCardDialog(QWidget* anyWidget, std::shared_ptr<core::Session> session,
                            const QList<Exercise>& exercises, const CardDialogLook& look,
                            std::function<void(QString)> onAsk) {
    // With look.name "redo", named("Close") gives "redoClose"; the close button's selectors use
    // that name.
    const auto named = [&look](const char* part) { return look.name + QLatin1String(part); };
    auto* panel = new CardPanel(look.panelName, look.maxSize);
    auto* column = new QVBoxLayout(panel);
    column->setContentsMargins(0, 0, 0, radius::sheet); // the rounded corners stay clear
    column->setSpacing(0);

    auto* header = new QWidget(panel);
    auto* headerRow = new QHBoxLayout(header);
    headerRow->setContentsMargins(space::xl, space::l, space::m, space::l);
    QLabel* heading = ui::paragraph(look.title, ui::text::heading, header);
    heading->setObjectName(named("Title"));
    headerRow->addWidget(heading, 1);
    auto* close = new QPushButton(header);
    close->setObjectName(named("Close"));
    close->setCursor(Qt::PointingHandCursor);
    close->setFixedSize(size::iconButton, size::iconButton);
    // The text mark takes its colour from the stylesheet and turns to the title colour on hover.
    // The icon variant has its colour drawn into the icon and only shades its background on hover.
    if (look.textClose) {
        close->setText(QStringLiteral("×"));
        close->setStyleSheet(
            QStringLiteral("QPushButton#%4 { background: transparent; border: none; color: %1;"
                           " font-size: %2; }"
                           "QPushButton#%4:hover { color: %3; }")
                .arg(css(color::textHint), px(size::closeIcon), css(color::textTitle), close->objectName()));
    } else {
        close->setIcon(ui::icon(QStringLiteral("close"), color::textHint, size::closeIcon));
        close->setIconSize(QSize(size::closeIcon, size::closeIcon));
        close->setStyleSheet(QStringLiteral("QPushButton#%3 { background: transparent; border: none; }"
                                            "QPushButton#%3:hover { background: %1; border-radius: %2; }")
                                 .arg(css(color::surfaceMuted), px(radius::small), close->objectName()));
    }
    headerRow->addWidget(close);
    column->addWidget(header);
    column->addWidget(dividerLine(panel));

    auto* scroll = new QScrollArea(panel);
    scroll->setObjectName(named("Body"));
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setWidgetResizable(true);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    // The body is created without a parent; setWidget below hands it to the scroll area.
    auto* body = new QWidget;
    body->setObjectName(named("Cards"));
    body->setStyleSheet(
        QStringLiteral("QWidget#%1 { background: %2; }").arg(body->objectName(), css(color::surface)));
    auto* cards = new QVBoxLayout(body);
    cards->setContentsMargins(space::xl, space::l, space::xl, space::xl);
    // The default of -1, or any negative value, leaves the layout's own spacing as it is.
    if (look.cardSpacing >= 0)
        cards->setSpacing(look.cardSpacing);
    scroll->setWidget(body);
    // Named, so that the white stops at the viewport (an open rule would paint every label of the
    // cards white, over the tinted verdict box).
    scroll->viewport()->setObjectName(named("Viewport"));
    scroll->viewport()->setStyleSheet(QStringLiteral("QWidget#%1 { background: %2; }")
                                          .arg(scroll->viewport()->objectName(), css(color::surface)));
    column->addWidget(scroll, 1);
    panel->setParts(header, scroll);

    // The cell is still empty while the cards are built. A card that asks before open has filled
    // it, or after the overlay is gone (QPointer then reads null), skips the close and still calls
    // onAsk.
    auto shown = std::make_shared<QPointer<ui::Overlay>>();
    for (const Exercise& exercise : exercises) {
        // The false is the card's locked flag, so these cards can be answered.
        auto* card = new ExerciseCard(
            exercise, session,
            [shown, onAsk](QString text) {
                if (*shown)
                    (*shown)->close();
                if (onAsk)
                    onAsk(text);
            },
            false, body);
        cards->addWidget(card);
    }
    // The trailing stretch keeps the cards at the top when they are shorter than the viewport.
    cards->addStretch(1);

    ui::Overlay::Options options;
    // The overlay's width cap matches the look's largest width.
    options.maxWidth = look.maxSize.width();
    options.maxHeightPercent = 100;
    ui::Overlay* overlay = ui::Overlay::open(anyWidget, panel, options);
    *shown = overlay;
    // Connected only after open, because the overlay is the receiver; the connection ends with the
    // overlay.
    QObject::connect(close, &QPushButton::clicked, overlay, &ui::Overlay::close);
    return overlay;
}

ui::Overlay* showRedoDialog(QWidget* anyWidget, std::shared_ptr<core::Session> session,
                            const Exercise& exercise, const QString& title,
                            std::function<void(QString)> onAsk) {
    CardDialogLook look;
    look.panelName = QStringLiteral("redoDialog");
    look.name = QStringLiteral("redo");
    look.title = title;
    look.maxSize = QSize(size::redoMax, size::redoMax);
    // The braces make a one-element list, so the redo dialog shows exactly one card.
    return showCardDialog(anyWidget, std::move(session), {exercise}, look, std::move(onAsk));
}

} // namespace vantrel::education
