#pragma once

#include "education_api/education_records.h"

#include <QList>
#include <QSize>
#include <QString>
#include <functional>
#include <memory>

class QWidget;

namespace vantrel::core {
class Session;
}

namespace vantrel::ui {
class Overlay;
}

namespace vantrel::education {

// What sets a dialog of exercise cards apart: its widgets' names start with `name` ("<name>Title",
// "<name>Close", "<name>Body", "<name>Cards", "<name>Viewport"); the panel itself is `panelName`.
struct CardDialogLook {
    QString panelName;
    QString name;
    QString title;
    QSize maxSize;
    int cardSpacing = -1;   // between the cards; -1: the layout's default
    bool textClose = false; // "×" as text instead of the close icon
};

// A dialog of exercise cards inside the window: a header with the title and a close mark, a
// divider, and the answerable cards in order, in a white panel that follows its cards up to its
// largest size and scrolls beyond. A card's request to the tutor closes the dialog first, then
// reaches onAsk.
ui::Overlay* showCardDialog(QWidget* anyWidget, std::shared_ptr<core::Session> session,
                            const QList<Exercise>& exercises, const CardDialogLook& look,
                            std::function<void(QString)> onAsk);

// The dialog of one exercise to answer again: a header with `title` and a close mark, a divider,
// and the answerable card. The card's request to the tutor closes this dialog, then reaches onAsk.
ui::Overlay* showRedoDialog(QWidget* anyWidget, std::shared_ptr<core::Session> session,
                            const Exercise& exercise, const QString& title,
                            std::function<void(QString)> onAsk);

} // namespace vantrel::education
