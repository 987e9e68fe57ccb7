#pragma once

// The exercise strip under a chat message, and the exercise sheet ("作答") that its chip opens.

#include "api/chat_records.h"
#include "education_api/education_records.h"

#include <QWidget>
#include <functional>
#include <memory>

namespace vantrel::core {
class Session;
}

namespace vantrel::ui {
class Overlay;
}

namespace vantrel::education {

class ExerciseStripState;
class PaperView;

// Under every message: nothing, a small spinner while the message's exercises load, the inline
// paper view when they all belong to one paper, or the chip that opens the exercise sheet.
class ExerciseCardsForMessage : public QWidget {
    Q_OBJECT
public:
    // onAsk(text): ask the tutor in the open conversation; onContinue(text, paperId): ask for more
    // exercises for the paper.
    ExerciseCardsForMessage(const api::Message& message, std::shared_ptr<core::Session> session,
                            std::function<void(QString text)> onAsk,
                            std::function<void(QString text, qint64 paperId)> onContinue,
                            QWidget* parent = nullptr);
    ~ExerciseCardsForMessage() override;

    // The message's new value (a streamed reply changes while it streams and at "done").
    void setMessage(const api::Message& message);

    ExerciseStripState* state() const { return m_state; }
    PaperView* paperView() const { return m_paper; }
    // Opens the sheet with the strip's exercises (the chip's action); none without exercises.
    ui::Overlay* openSheet();

private:
    void render();

    ExerciseStripState* m_state;
    std::shared_ptr<core::Session> m_session;
    std::function<void(QString)> m_onAsk;
    std::function<void(QString, qint64)> m_onContinue;
    QWidget* m_content = nullptr;
    PaperView* m_paper = nullptr;
    int m_shown = -1; // the display the content was built for
};

// The exercise sheet: a bottom sheet with one card per exercise, in order. A card's request to
// the tutor closes the sheet first, then reaches onAsk. Its closed() signal is the sheet's end.
ui::Overlay* showExerciseSheet(QWidget* anyWidget, std::shared_ptr<core::Session> session,
                               QList<Exercise> exercises, std::function<void(QString)> onAsk);

} // namespace vantrel::education
