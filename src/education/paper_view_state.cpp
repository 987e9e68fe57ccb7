#include "education/paper_view_state.h"

#include "api/json_read.h"
#include "api/paper_appended_bus.h"
#include "core/session.h"
#include "education_api/exercise_api.h"
#include "platform/async.h"

namespace vantrel::education {

namespace read = api::read;
using api::Json;

namespace {

QList<Exercise> examCopies(const QList<Exercise>& exercises) {
    QList<Exercise> out;
    out.reserve(exercises.size());
    for (const Exercise& e : exercises)
        out.append(e.copyWith(true));
    return out;
}

// The exercises of a list of exercise maps with an id above 0, in order; an item that is not a
// map fails.
QList<Exercise> exercisesIn(const Json& list) {
    QList<Exercise> out;
    for (const Json& item : list) {
        if (!item.is_object())
            throw api::FormatError(QStringLiteral("无法读取习题：不是对象"));
        Exercise e = Exercise::fromJson(item);
        if (e.id > 0)
            out.append(std::move(e));
    }
    return out;
}

std::optional<QDateTime> isoTime(const Json& value) {
    const std::optional<QString> text = read::textOf(value);
    if (!text)
        return std::nullopt;
    QDateTime t = QDateTime::fromString(text->trimmed(), Qt::ISODateWithMs);
    if (!t.isValid())
        return std::nullopt;
    return t;
}

QString twoDigits(qint64 n) {
    return QStringLiteral("%1").arg(n, 2, 10, QLatin1Char('0'));
}

} // namespace

PaperViewState::PaperViewState(qint64 paperId, QList<Exercise> exercises,
                               std::shared_ptr<core::Session> session, QObject* parent)
    : QObject(parent), m_paperId(paperId), m_exercises(std::move(exercises)), m_session(std::move(session)) {
    connect(&m_timer, &QTimer::timeout, this, &PaperViewState::tick);
    m_busListener =
        api::PaperAppendedBus::listen(this, [this](const Json& payload) { takeAppended(payload); });
}

PaperViewState::~PaperViewState() {
    api::PaperAppendedBus::unlisten(m_busListener);
}

// ---- loading --------------------------------------------------------------------------------

QCoro::Task<> PaperViewState::load() {
    if (m_loadStarted)
        co_return;
    m_loadStarted = true;
    const qint64 id = m_paperId;
    QCoro::Task<Outcome<std::optional<Json>>> call =
        settle(this, ExerciseApi::paper(m_session->api()->with(this), id));
    const Outcome<std::optional<Json>> loaded = co_await call;
    m_loading = false;
    const std::optional<Json> reply = loaded ? loaded.value() : std::nullopt;
    if (!reply) {
        emit changed();
        co_return;
    }
    try {
        const Json& paperJson = read::at(*reply, "paper");
        if (!paperJson.is_object())
            throw api::FormatError(QStringLiteral("无法读取试卷：不是对象"));
        // Only "paperType" decides whether this load found an exam.
        const bool foundExam = read::optText(paperJson, "paperType").value_or(QStringLiteral("practice")) ==
                               QLatin1String("exam");
        const Json& items = read::at(*reply, "items");
        const QList<Exercise> loaded = items.is_array() ? exercisesIn(items) : QList<Exercise>();
        const Json& exam = read::at(*reply, "exam");
        std::optional<QString> status;
        if (foundExam && exam.is_object())
            status = read::optText(exam, "status");
        Paper paper = Paper::fromJson(paperJson);

        const bool ongoing = foundExam && status == QLatin1String("ongoing");
        m_paper = std::move(paper);
        // An ongoing exam shows its cards in exam mode, also when the load read no items.
        if (!loaded.isEmpty())
            m_exercises = ongoing ? examCopies(loaded) : loaded;
        else if (ongoing)
            m_exercises = examCopies(m_exercises);
        m_examStatus = foundExam ? status : std::nullopt;
        emit exercisesChanged();
        emit changed();
        if (ongoing)
            startCountdown(exam);
    } catch (...) {
        // An unreadable paper leaves the view with the exercises it was given.
        emit changed();
    }
}

// ---- the exam -------------------------------------------------------------------------------

QCoro::Task<> PaperViewState::startExam() {
    if (m_starting)
        co_return;
    m_starting = true;
    m_message.reset();
    emit changed();
    const qint64 id = m_paperId;
    QCoro::Task<Outcome<std::optional<Json>>> call =
        settle(this, ExerciseApi::startExam(*m_session->api(), id));
    const Outcome<std::optional<Json>> reply = co_await call;
    m_starting = false;
    if (!reply) {
        m_message = QStringLiteral("开始考试失败：") + reply.error();
    } else if (!reply.value() || !read::at(*reply.value(), "session").is_object()) {
        m_message = QStringLiteral("开始考试失败，请重试");
    } else {
        const Json session = read::at(*reply.value(), "session");
        const std::optional<QString> status = read::optText(session, "status");
        m_examStatus = status;
        if (status == QLatin1String("ongoing")) {
            m_exercises = examCopies(m_exercises);
            emit exercisesChanged();
            emit changed();
            startCountdown(session);
            co_return;
        }
    }
    emit changed();
}

void PaperViewState::startCountdown(const Json& session) {
    stopCountdown();
    const std::optional<QDateTime> deadlineAt = isoTime(read::at(session, "deadlineAt"));
    const std::optional<QDateTime> serverNow = isoTime(read::at(session, "serverNow"));
    if (!deadlineAt || !serverNow) {
        // Without the server's two times there is no countdown and no automatic hand-in.
        m_deadline.reset();
        m_countdown.clear();
        emit changed();
        return;
    }
    // Only the server's two times are compared: a local clock that is off does not change the
    // time the learner has.
    m_deadline = now().addMSecs(serverNow->msecsTo(*deadlineAt));
    m_timer.start(m_timings.tick);
    tick();
}

void PaperViewState::stopCountdown() {
    m_timer.stop();
}

void PaperViewState::tick() {
    if (!m_deadline)
        return;
    const qint64 s = now().msecsTo(*m_deadline) / 1000; // whole seconds, toward zero
    if (s > 0) {
        const qint64 hours = s / 3600;
        const QString mmss = twoDigits((s / 60) % 60) + QLatin1Char(':') + twoDigits(s % 60);
        m_countdown = QStringLiteral("⏱ 剩余 ") +
                      (hours == 0 ? mmss : QString::number(hours) + QLatin1Char(':') + mmss);
        emit changed();
        return;
    }
    stopCountdown();
    m_countdown = QStringLiteral("⏰ 时间到，正在收卷…");
    emit changed();
    // Also while a hand-in by the learner is still running.
    submit();
}

// ---- handing in -----------------------------------------------------------------------------

QCoro::Task<> PaperViewState::submit() {
    ++m_submitting;
    m_message.reset();
    emit changed();
    const qint64 id = m_paperId;
    // Handing in is what the learner asked for: it is sent to its end even when the view goes.
    QCoro::Task<Outcome<std::optional<Json>>> call =
        settle(this, ExerciseApi::submitPaper(*m_session->api(), id));
    Outcome<std::optional<Json>> reply = co_await call;
    --m_submitting;
    if (!reply) {
        if (!m_report)
            m_message = QStringLiteral("交卷失败：") + reply.error();
    } else if (reply.value()) {
        m_report = std::move(reply).value();
        m_message.reset(); // a refusal of a hand-in that raced this one no longer applies
        if (isExam()) {
            stopCountdown();
            m_examStatus = QStringLiteral("submitted");
        }
    } else if (!m_report && isExam()) {
        // A refused exam hand-in is not a hand-in: the learner can try again. (A refusal that
        // follows an accepted hand-in, such as the time-out racing the learner's own, changes
        // nothing.)
        m_message = QStringLiteral("交卷失败，请重试");
    }
    emit changed();
}

// ---- more exercises -------------------------------------------------------------------------

QString PaperViewState::continueText(const QString& countText, const QString& topicText) {
    bool ok = false;
    qint64 n = countText.trimmed().toLongLong(&ok, 10);
    if (!ok)
        n = 3; // also for a number beyond the integer range
    const QString topic = topicText.trimmed();
    QString text = QStringLiteral("请再出 ") + QString::number(n) + QStringLiteral(" 道练习题");
    if (!topic.isEmpty())
        text += QStringLiteral("，主题为「") + topic + QStringLiteral("」");
    return text + QStringLiteral("，难度适中，附答案与解析。");
}

void PaperViewState::takeAppended(const Json& payload) {
    if (!payload.is_object() || toInt(read::at(payload, "paperId")) != m_paperId)
        return;
    const Json& added = read::at(payload, "added");
    if (!added.is_array())
        return;
    QList<Exercise> fresh;
    try {
        fresh = exercisesIn(added);
    } catch (const api::FormatError&) {
        return; // an unreadable item: the whole payload is ignored
    }
    for (const Exercise& e : fresh) {
        const bool present = std::any_of(m_exercises.cbegin(), m_exercises.cend(),
                                         [&e](const Exercise& shown) { return shown.id == e.id; });
        if (!present)
            m_exercises.append(e);
    }
    // The report no longer covers the paper: the hand-in button returns.
    m_report.reset();
    emit exercisesChanged();
    emit changed();
}

} // namespace vantrel::education
