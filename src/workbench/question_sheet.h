#pragma once

// The bottom sheet in which the user answers a digital employee's question: one block per
// question with numbered options (one choice, or several for a multiple-choice question), "确认"
// when more than a single tap is needed, a free-text answer and "跳过". It knows nothing of the
// server: it hands the answers map, the custom text or the skip to its callbacks, and whoever
// opened it closes it.

#include "api/json.h"

#include <QAbstractButton>
#include <QFrame>
#include <QList>
#include <functional>

class QLineEdit;
class QPushButton;
class QLabel;

namespace vantrel::ui {
class Overlay;
}

namespace vantrel::workbench {

class WorkbenchScreenState;
struct PendingQuestion;

// One option of a question: its number in a circle and its label, marked while chosen.
class OptionRow : public QAbstractButton {
    Q_OBJECT
public:
    OptionRow(int number, const QString& label, QWidget* parent = nullptr);

    void setSelected(bool selected);
    bool isSelected() const { return m_selected; }

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;
    bool hasHeightForWidth() const override;
    int heightForWidth(int width) const override;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QLabel* m_number;
    bool m_selected = false;
};

class QuestionSheet : public QFrame {
    Q_OBJECT
public:
    // `questions` as WorkbenchScreenState::normalizeQuestions gives them.
    QuestionSheet(QList<api::Json> questions, std::function<void(api::Json answers)> onSubmit,
                  std::function<void(QString text)> onCustom, std::function<void()> onSkip,
                  QWidget* parent = nullptr);

    // Opens the sheet for `question` over the window of `anyWidget`. Its answers go to the state;
    // the state hears when it has closed, in whatever way, and may ask it to close.
    static ui::Overlay* open(QWidget* anyWidget, WorkbenchScreenState& state,
                             const PendingQuestion& question);

    // Two or more questions, or a single multiple-choice one: choices wait for "确认".
    bool needConfirm() const;
    const api::Json& answers() const { return m_answers; }

    QSize sizeHint() const override;

protected:
    void showEvent(QShowEvent* event) override;

private:
    QWidget* questionBlock(int index);
    OptionRow* optionRow(int index, int position, const api::Json& option, QWidget* parent);
    void tap(int index, const QString& value);
    bool isChosen(int index, const QString& value) const;
    void refreshRows();
    void sendCustom();

    QList<api::Json> m_questions;
    std::function<void(api::Json)> m_onSubmit;
    std::function<void(QString)> m_onCustom;
    std::function<void()> m_onSkip;
    api::Json m_answers = api::Json::object();

    struct Row {
        int question;
        QString value;
        OptionRow* button;
    };
    QList<Row> m_rows;
    QWidget* m_header = nullptr;
    QWidget* m_blocks = nullptr;
    QWidget* m_footer = nullptr;
    QLineEdit* m_custom = nullptr;
    QPushButton* m_send = nullptr;
    bool m_shown = false;
};

} // namespace vantrel::workbench
