#pragma once

// The exercise card: one exercise with the answer form of its type, its figure, the submit, ask
// and report buttons, the report form and the verdict. The work is done by ExerciseCardState.

#include "education_api/education_records.h"

#include <QFrame>
#include <functional>
#include <memory>

class QAbstractButton;
class QLabel;
class QVBoxLayout;

namespace vantrel::core {
class Session;
}

namespace vantrel::education {

class BusyButton;
class ExerciseCardState;

class ExerciseCard : public QFrame {
    Q_OBJECT
public:
    // `onAsk` gets the request to the tutor ("问老师讲解"); `locked` shows a handed-in paper's card.
    ExerciseCard(Exercise exercise, std::shared_ptr<core::Session> session,
                 std::function<void(QString)> onAsk, bool locked = false, QWidget* parent = nullptr);
    ~ExerciseCard() override;

    ExerciseCardState* state() const { return m_state; }
    // The caller shows a changed value at the same place: the learner's input stays.
    void setExercise(const Exercise& exercise);
    void setLocked(bool locked);

private:
    void rebuild();
    void refresh();
    QWidget* buildForm(QWidget* parent);
    QWidget* buildResult(QWidget* parent);

    ExerciseCardState* m_state;
    std::function<void(QString)> m_onAsk;

    QVBoxLayout* m_layout = nullptr;
    QWidget* m_body = nullptr; // rebuilt when the exercise's content changes
    QWidget* m_form = nullptr;
    QList<QAbstractButton*> m_optionButtons; // single and multiple choice; "optionKey" names each
    QAbstractButton* m_judgeTrue = nullptr;
    QAbstractButton* m_judgeFalse = nullptr;
    QLabel* m_error = nullptr;
    BusyButton* m_submit = nullptr;
    QWidget* m_ask = nullptr;
    QWidget* m_report = nullptr;
    QLabel* m_recorded = nullptr;
    QWidget* m_reportForm = nullptr;
    BusyButton* m_reportSend = nullptr;
    QWidget* m_resultHolder = nullptr;
    int m_shownResult = -1; // the result revision the result box shows
};

} // namespace vantrel::education
