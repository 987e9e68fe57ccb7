/*
 * Holds what the diagnosis dialog shows and runs its two server calls. load fetches the report
 * once; start asks for a diagnostic paper. Both finish through whenDone on this object: they
 * update the flags and the message and emit changed, and start also emits paperReady when the
 * reply carries a paper id. The rest reads the stored report on demand: tiles from its overview,
 * focus chips from its focus list, and canStart from both flags and whether the focus list has
 * items.
 */
#include "education/diagnosis_dialog_state.h"

#include "api/api_error.h"
#include "api/json_read.h"
#include "core/session.h"
#include "education_api/exercise_api.h"
#include "education_api/labels.h"
#include "platform/async.h"

namespace vantrel::education {

namespace read = api::read;

namespace {

// A count in its own text form; "0" when missing.
QString countText(const Json& overview, const char* key) {
    // A missing key, or a value textOf cannot read, shows as "0".
    return read::textOf(read::at(overview, key)).value_or(QStringLiteral("0"));
}

} // namespace

DiagnosisDialogState::DiagnosisDialogState(std::shared_ptr<core::Session> session, QObject* parent)
    : QObject(parent), m_session(std::move(session)) {}

void DiagnosisDialogState::load() {
    // There is no retry: after a failed load m_loadStarted stays set, and only the message tells
    // the user.
    if (m_loadStarted)
        return;
    m_loadStarted = true;
    const std::shared_ptr<api::ApiClient> client = m_session->api();
    // The callbacks capture client, which keeps that ApiClient alive for as long as they are held.
    whenDone(
        ExerciseApi::diagnosis(client->with(this)), this,
        [this, client](std::optional<Json> report) {
            // The report may be empty; tiles then returns nothing, focus returns an empty list,
            // and canStart is false.
            m_report = std::move(report);
            m_loading = false;
            emit changed();
        },
        [this, client](std::exception_ptr error) {
            m_message = QStringLiteral("加载诊断报告失败：") + errorText(error);
            m_loading = false;
            emit changed();
        });
}

void DiagnosisDialogState::start() {
    if (m_starting)
        return;
    m_starting = true;
    emit changed();
    const std::shared_ptr<api::ApiClient> client = m_session->api();
    whenDone(
        ExerciseApi::startDiagnosis(*client), this,
        [this, client](std::optional<Json> reply) {
            try {
                const Json& paperId = reply ? read::at(*reply, "paperId") : Json();
                if (!paperId.is_null()) {
                    // The flag is cleared and changed is emitted before paperReady, so the dialog
                    // has refreshed out of the busy state before it opens the paper.
                    m_starting = false;
                    emit changed();
                    emit paperReady(toInt(paperId));
                    return;
                }
                // Without a paper id, the message names the missing bank points when the reply
                // lists gaps, and is otherwise a generic retry text.
                m_message = (reply ? gapsMessage(*reply) : std::nullopt)
                                .value_or(QStringLiteral("开始诊断失败，请重试"));
            } catch (...) {
                m_message = QStringLiteral("开始诊断失败：") + errorText(std::current_exception());
            }
            m_starting = false;
            emit changed();
        },
        [this, client](std::exception_ptr error) {
            m_message = QStringLiteral("开始诊断失败：") + errorText(error);
            m_starting = false;
            emit changed();
        });
}

std::optional<QString> DiagnosisDialogState::gapsMessage(const Json& reply) {
    const Json& gaps = read::at(reply, "gaps");
    // A missing gaps field, one that is not an array, or an empty array gives no message, and the
    // caller falls back to its generic text.
    if (!gaps.is_array() || gaps.empty())
        return std::nullopt;
    QString joined;
    for (const Json& gap : gaps) {
        if (!gap.is_object())
            throw api::FormatError(QStringLiteral("无法读取题库缺口：不是对象"));
        // For example, gaps [{knowledgePoint:"A"},{knowledgePoint:"B"}] join to 「A」「B」; a gap
        // without a readable point adds empty brackets.
        joined += QStringLiteral("「") + read::textOf(read::at(gap, "knowledgePoint")).value_or(QString()) +
                  QStringLiteral("」");
    }
    return QStringLiteral("题库暂无匹配题目：") + joined +
           QStringLiteral(" 等，可在对话中请老师出题后再诊断");
}

QList<DiagnosisDialogState::Tile> DiagnosisDialogState::tilesOf(const Json& o) {
    return {
        {QStringLiteral("知识点总数"), countText(o, "kpTotal")},
        {QStringLiteral("薄弱知识点"), countText(o, "kpWeak")},
        {QStringLiteral("已练习覆盖"), percentText(toDouble(read::at(o, "coverage")))},
        {QStringLiteral("累计作答"), countText(o, "attempts")},
        {QStringLiteral("总正确率"), percentText(toDouble(read::at(o, "accuracy")))},
        {QStringLiteral("已掌握"), countText(o, "kpStrong")},
    };
}

std::optional<QList<DiagnosisDialogState::Tile>> DiagnosisDialogState::tiles() const {
    if (!m_report)
        return std::nullopt;
    const Json& overview = read::at(*m_report, "overview");
    if (!overview.is_object())
        return std::nullopt;
    return tilesOf(overview);
}

DiagnosisDialogState::FocusChip DiagnosisDialogState::focusChipOf(const Json& item) {
    const QString reason = read::textOf(read::at(item, "reason")).value_or(QString());
    // The text is the subject label, a dot, the knowledge point, then the reason label; a mastery
    // value, when present, adds its percentage at the end.
    QString text = subjLabel(read::textOf(read::at(item, "subject")).value_or(QString())) +
                   QStringLiteral("·") + read::textOf(read::at(item, "knowledgePoint")).value_or(QString()) +
                   QLatin1Char(' ') + focusReasonLabel(reason);
    const Json& mastery = read::at(item, "mastery");
    if (!mastery.is_null())
        text += QLatin1Char(' ') + percentText(toDouble(mastery));
    return {text, reason};
}

bool DiagnosisDialogState::hasFocus() const {
    if (!m_report)
        return false;
    const Json& focus = read::at(*m_report, "focus");
    return focus.is_array() && !focus.empty();
}

QList<DiagnosisDialogState::FocusChip> DiagnosisDialogState::focus() const {
    QList<FocusChip> out;
    if (!hasFocus())
        return out;
    for (const Json& item : read::at(*m_report, "focus")) {
        // Stops after kFocusShown items and keeps the server's order.
        if (out.size() == kFocusShown)
            break;
        out.append(focusChipOf(item));
    }
    return out;
}

} // namespace vantrel::education
