#pragma once

// The paper view: a practice paper, diagnostic paper or timed exam with its facts, one exercise
// card per exercise, the bar that asks the tutor for more exercises, the hand-in and the report.
// The work is done by PaperViewState.

#include "education_api/education_records.h"
#include "workbench/elided_label.h"

#include <QFrame>
#include <QList>
#include <functional>
#include <memory>
#include <optional>

class QLabel;
class QLineEdit;
class QVBoxLayout;

namespace vantrel::core {
class Session;
}

namespace vantrel::ui {
class Spinner;
}

namespace vantrel::education {

class BusyButton;
class ExerciseCard;
class PaperViewState;

// How the paper view opens the other learning dialogs. An opener that is not set leaves its
// header button disabled.
struct PaperViewOpeners {
    using AskCallback = std::function<void(QString)>;
    // "错题本": the wrong-answer book.
    std::function<void(QWidget* anyWidget, std::shared_ptr<core::Session> session, AskCallback onAsk)>
        wrongBook;
    // "题库组卷": bank compose for the paper; onAdded(paperId) after exercises were added.
    std::function<void(QWidget* anyWidget, std::shared_ptr<core::Session> session, qint64 paperId,
                       std::function<void(qint64)> onAdded)>
        bankCompose;
    // "学情诊断": the diagnosis.
    std::function<void(QWidget* anyWidget, std::shared_ptr<core::Session> session, AskCallback onAsk)>
        diagnosis;

    // The learning dialogs of this library (paper_view_openers.cpp).
    static PaperViewOpeners standard();
};

class PaperView : public QFrame {
    Q_OBJECT
public:
    // `exercises` show until the paper is loaded; `onContinue` (text, paperId) asks the tutor for
    // more exercises for this paper (none: the continue button stays disabled).
    PaperView(qint64 paperId, QList<Exercise> exercises, std::shared_ptr<core::Session> session,
              std::function<void(QString)> onAsk, std::function<void(QString, qint64)> onContinue = {},
              PaperViewOpeners openers = PaperViewOpeners::standard(), QWidget* parent = nullptr);
    ~PaperView() override;

    PaperViewState* state() const { return m_state; }
    QList<ExerciseCard*> cards() const;

protected:
    void showEvent(QShowEvent* event) override;

private:
    void buildHeader(QVBoxLayout* column);
    void buildContinueBar(QVBoxLayout* column);
    void refresh();
    void refreshFacts();
    void refreshCards();
    void refreshReport();
    QWidget* buildReportBox();
    void continueAsking();

    PaperViewState* m_state;
    std::shared_ptr<core::Session> m_session;
    std::function<void(QString)> m_onAsk;
    std::function<void(QString, qint64)> m_onContinue;
    PaperViewOpeners m_openers;
    bool m_sending = false;

    QLabel* m_kind = nullptr;
    QLabel* m_count = nullptr;
    QLabel* m_countdown = nullptr;
    ui::Spinner* m_loadingSpinner = nullptr;
    QWidget* m_facts = nullptr; // the title and the fact chips, rebuilt when the paper loads
    QVBoxLayout* m_factsLayout = nullptr;
    bool m_factsShown = false;
    BusyButton* m_start = nullptr;
    QWidget* m_startRow = nullptr;
    QLabel* m_lockedLine = nullptr;
    QWidget* m_cardsBox = nullptr;
    QVBoxLayout* m_cardsLayout = nullptr;
    struct Slot {
        QWidget* badgeRow;
        QLabel* badge;
        workbench::ElidedLabel* point;
        ExerciseCard* card;
    };
    QList<Slot> m_slots;
    QWidget* m_continueBar = nullptr;
    QLineEdit* m_countInput = nullptr;
    QLineEdit* m_topicInput = nullptr;
    BusyButton* m_continue = nullptr;
    QLabel* m_message = nullptr;
    BusyButton* m_submit = nullptr;
    QWidget* m_reportHolder = nullptr;
    std::optional<api::Json> m_shownReport; // the report the report box shows
    bool m_loadRequested = false;
};

} // namespace vantrel::education
