#pragma once

#include "education_api/education_records.h"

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

// The dialog of one exercise to answer again: a header with `title` and a close mark, a divider,
// and the answerable card. The card's request to the tutor closes this dialog, then reaches onAsk.
ui::Overlay* showRedoDialog(QWidget* anyWidget, std::shared_ptr<core::Session> session,
                            const Exercise& exercise, const QString& title,
                            std::function<void(QString)> onAsk);

} // namespace vantrel::education
