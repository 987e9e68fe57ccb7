#pragma once

// The state of the paper view: one practice paper, diagnostic paper or timed exam, loaded from
// the server; an exam's start, its countdown against the server's clock and the automatic
// hand-in; handing in and the report; the text that asks the tutor for more exercises; and the
// exercises appended to this paper while a tutor's reply streams in (PaperAppendedBus).

#include "education_api/education_records.h"

#include <QDateTime>
#include <QObject>
#include <QTimer>
#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <qcoro/qcorotask.h>

namespace vantrel::core {
class Session;
}

namespace vantrel::education {

class PaperViewState : public QObject {
    Q_OBJECT
public:
    struct Timings {
        std::chrono::milliseconds tick{1000}; // the countdown's period
    };
    using Clock = std::function<QDateTime()>;

    PaperViewState(qint64 paperId, QList<Exercise> exercises, std::shared_ptr<core::Session> session,
                   QObject* parent = nullptr);
    ~PaperViewState() override;

    void setTimings(const Timings& timings) { m_timings = timings; }
    // The local clock the countdown reads (the current time by default).
    void setClock(Clock clock) { m_clock = std::move(clock); }

    qint64 paperId() const { return m_paperId; }
    const std::optional<Paper>& paper() const { return m_paper; }
    const QList<Exercise>& exercises() const { return m_exercises; }
    bool loading() const { return m_loading; }
    const std::optional<QString>& examStatus() const { return m_examStatus; }
    const std::optional<QDateTime>& deadline() const { return m_deadline; }
    const QString& countdown() const { return m_countdown; }
    const std::optional<api::Json>& report() const { return m_report; }
    const std::optional<QString>& message() const { return m_message; }
    bool submitting() const { return m_submitting > 0; }
    bool starting() const { return m_starting; }

    // Derived: the loaded paper is an exam; its cards are locked once it is over; not started yet.
    bool isExam() const { return m_paper && m_paper->isExam(); }
    bool locked() const { return isExam() && m_examStatus && *m_examStatus != QLatin1String("ongoing"); }
    bool notStarted() const { return isExam() && !m_examStatus; }

    // Loads the paper (the view does it once, when first shown). A failure only ends loading.
    QCoro::Task<> load();
    QCoro::Task<> startExam();
    // Hands the paper in (the learner's button or the time-out).
    QCoro::Task<> submit();

    // "请再出 n 道练习题…": n from the count text (3 when it is not a decimal integer).
    static QString continueText(const QString& countText, const QString& topicText);

    // The countdown from a map with "deadlineAt" and "serverNow"; no deadline without both.
    void startCountdown(const api::Json& session);
    void tick();
    // A "paper_appended" payload; only this paper's are taken.
    void takeAppended(const api::Json& payload);

signals:
    void changed();
    // The exercises changed (loaded, put into exam mode, appended).
    void exercisesChanged();

private:
    void stopCountdown();
    QDateTime now() const { return m_clock ? m_clock() : QDateTime::currentDateTimeUtc(); }

    qint64 m_paperId;
    QList<Exercise> m_exercises;
    std::shared_ptr<core::Session> m_session;
    Timings m_timings;
    Clock m_clock;

    std::optional<Paper> m_paper;
    bool m_loading = true;
    bool m_loadStarted = false;
    std::optional<QString> m_examStatus;
    std::optional<QDateTime> m_deadline;
    QString m_countdown;
    std::optional<api::Json> m_report;
    std::optional<QString> m_message;
    int m_submitting = 0; // hand-ins in flight (the time-out may race the learner's own)
    bool m_starting = false;
    QTimer m_timer;
    int m_busListener = 0;
};

} // namespace vantrel::education
