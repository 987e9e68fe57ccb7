#pragma once

// The state of one exercise card: the learner's answer for the exercise's type, the local check,
// submitting it (or, in exam mode, only recording it), the verdict, and reporting a faulty
// exercise. The view (ExerciseCard) renders it and writes the learner's input into it.

#include "education_api/education_records.h"

#include <QObject>
#include <QString>
#include <QStringList>
#include <memory>
#include <optional>
#include <qcoro/qcorotask.h>

namespace vantrel::core {
class Session;
}

namespace vantrel::education {

class ExerciseCardState : public QObject {
    Q_OBJECT
public:
    ExerciseCardState(Exercise exercise, std::shared_ptr<core::Session> session, QObject* parent = nullptr);

    const Exercise& exercise() const { return m_exercise; }
    // A changed value for the same place: the learner's choices, texts, result, error and flags
    // stay; the blank inputs stay those counted at first.
    void setExercise(Exercise exercise);

    // A handed-in paper: the form ignores input, nothing is submitted or reported.
    bool locked() const { return m_locked; }
    void setLocked(bool locked);

    // The number of blanks of a fill exercise: the content's integer "blanks", else the length of
    // its "answer" list, else the runs of two or more underscores in its "stem" (at least 1).
    static int blankCount(const Exercise& exercise);
    // A card offers at most this many blank inputs: the count comes from the server and each blank
    // is an input built at once, so a count in the millions would freeze the window. An exercise
    // with more is not answered in part: the card gets no inputs and says why, and sends nothing.
    static constexpr int kMostBlanks = 50;
    int blanks() const { return m_blankTexts.size(); }
    // Why a fill exercise cannot be answered on the card (more blanks than it offers); else none.
    const std::optional<QString>& blanksNote() const { return m_blanksNote; }

    // ---- the learner's input (ignored while locked) ----
    void chooseOption(const QString& key);             // single choice
    void tickOption(const QString& key, bool ticked);  // multiple choice, in the order ticked
    void setVerdict(bool verdict);                     // judge
    void setBlankText(int index, const QString& text); // fill
    void setAnswerText(const QString& text);           // short, steps and any other type
    const std::optional<QString>& chosenOption() const { return m_chosenOption; }
    const QStringList& chosenOptions() const { return m_chosenOptions; }
    const std::optional<bool>& verdict() const { return m_verdict; }
    const QStringList& blankTexts() const { return m_blankTexts; }
    const QString& answerText() const { return m_answerText; }

    // The local check's error text for the current input; none when it passes.
    std::optional<QString> validate() const;
    // The value posted as "answer" for the exercise's type.
    api::Json answer() const;

    // Checks, then submits (or records, in exam mode). Results for a state that has gone are
    // dropped.
    QCoro::Task<> submit();
    bool submitting() const { return m_submitting; }
    bool examRecorded() const { return m_examRecorded; }
    const std::optional<ExerciseResult>& result() const { return m_result; }
    int resultRevision() const { return m_resultRevision; } // counts the results received
    const std::optional<QString>& error() const { return m_error; }

    // ---- the report form ----
    bool reportOpen() const { return m_reportOpen; }
    void setReportOpen(bool open);
    void setReportReason(const QString& text) { m_reportReason = text; }
    void setReportDetail(const QString& text) { m_reportDetail = text; }
    const QString& reportReason() const { return m_reportReason; }
    const QString& reportDetail() const { return m_reportDetail; }
    QCoro::Task<> sendReport();
    bool reporting() const { return m_reporting; }

    // The request to the tutor: the stem, a line break and the exercise's marker.
    QString askText() const;

signals:
    void changed();
    // A report was accepted: the view shows the transient notice.
    void reported(const QString& notice);

private:
    Exercise m_exercise;
    std::shared_ptr<core::Session> m_session;
    bool m_locked = false;

    std::optional<QString> m_chosenOption;
    QStringList m_chosenOptions;
    std::optional<bool> m_verdict;
    QStringList m_blankTexts;
    std::optional<QString> m_blanksNote;
    QString m_answerText;

    QString m_reportReason;
    QString m_reportDetail;
    bool m_submitting = false;
    bool m_reportOpen = false;
    bool m_examRecorded = false;
    bool m_reporting = false;
    std::optional<ExerciseResult> m_result;
    int m_resultRevision = 0;
    std::optional<QString> m_error;
};

} // namespace vantrel::education
