#pragma once

// The bottom sheet in which the user answers a digital employee's question: each question's
// text with its numbered options (one choice, or several for a multiple-choice question), "确认"
// when more than a single tap is needed, a free-text answer and "跳过". It knows nothing of the
// server: it hands the answers map, the custom text or the skip to its callbacks, and whoever
// opened it closes it.

#include "api/json.h"

#include <QFrame>
#include <QList>
#include <functional>

class QLineEdit;
class QPushButton;

namespace vantrel::ui {
class Overlay;
}

namespace vantrel::workbench {

class QuestionOptionsList;
class AgentQuestions;
struct PendingQuestion;

class QuestionSheet : public QFrame {
    Q_OBJECT
public:
    // `questions` as AgentQuestions::normalizeQuestions gives them.
    QuestionSheet(QList<api::Json> questions, std::function<void(api::Json answers)> onSubmit,
                  std::function<void(QString text)> onCustom, std::function<void()> onSkip,
                  QWidget* parent = nullptr);

    // Opens the sheet for `question` over the window of `anyWidget`. Its answers go to the state;
    // the state hears when it has closed, in whatever way, and may ask it to close.
    static ui::Overlay* open(QWidget* anyWidget, AgentQuestions& questions, const PendingQuestion& question);

    // Two or more questions, or a single multiple-choice one: choices wait for "确认".
    bool needConfirm() const;
    const api::Json& answers() const { return m_answers; }
    // The questions' texts and options (painted rows, however many options there are).
    QuestionOptionsList* optionsList() const { return m_list; }

    QSize sizeHint() const override;

protected:
    void showEvent(QShowEvent* event) override;

private:
    void tap(int index, const QString& value);
    bool isChosen(int index, const QString& value) const;
    void sendCustom();

    QList<api::Json> m_questions;
    std::function<void(api::Json)> m_onSubmit;
    std::function<void(QString)> m_onCustom;
    std::function<void()> m_onSkip;
    api::Json m_answers = api::Json::object();

    QWidget* m_header = nullptr;
    QuestionOptionsList* m_list = nullptr;
    QWidget* m_footer = nullptr;
    QLineEdit* m_custom = nullptr;
    QPushButton* m_send = nullptr;
    bool m_shown = false;
};

} // namespace vantrel::workbench
