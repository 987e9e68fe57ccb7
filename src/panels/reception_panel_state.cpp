/*
 * Holds the reception panel's data apart from widgets: the session list of the chosen scope, the
 * selected session, its transcript and the reply being typed. Loads go through the session's API;
 * each load records the scope epoch and a generation number before it waits, and a reply that a
 * newer load or scope switch has overtaken is dropped. Every applied change emits changed(), and
 * the revision counters tell the view whether the list or the transcript must be rebuilt. start()
 * makes the first load and starts the quiet poll; opening, replying and resolving each end in a
 * quiet reload.
 */
#include "panels/reception_panel_state.h"

#include "api/api_client.h"
#include "core/session.h"
#include "panels/panel_time.h"
#include "platform/async.h"
#include "ui/theme.h"

#include <QDateTime>
#include <algorithm>

namespace vantrel::panels {

using api::ReceptionMessage;
using api::ReceptionQueue;
using api::ReceptionSession;
namespace color = ui::theme::color;

namespace {

// Scope keys that choose the request in loadQueue: leads use their own endpoint, and any other key
// goes to the queue endpoint as "all" or "pending".
const QString kLeads = QStringLiteral("leads");
const QString kAll = QStringLiteral("all");

// An absent optional becomes an empty string, so callers test one case with isEmpty.
QString nonEmpty(const std::optional<QString>& text) {
    return text.value_or(QString());
}

// The first character of a text (a whole code point), or "" for an empty one.
QString firstCharacter(const QString& text) {
    if (text.isEmpty())
        return {};
    // A character outside the basic plane is two UTF-16 units starting with a high surrogate, so
    // both are kept; a lone high surrogate at the end is taken alone.
    return text.left(text.at(0).isHighSurrogate() && text.size() > 1 ? 2 : 1);
}

} // namespace

const QList<ReceptionPanelState::Scope>& ReceptionPanelState::scopes() {
    // Built once on first use; "pending" comes first, so it is the scope that scopeFor falls back
    // to.
    static const QList<Scope> list{
        {QStringLiteral("pending"), QStringLiteral("待接待"), QStringLiteral("待接待会话"),
         QStringLiteral("🎉 暂无待接待会话\n官网访客点「转人工」后会出现在这里"), true},
        {kAll, QStringLiteral("全部会话"), QStringLiteral("全部会话"), QStringLiteral("暂无接待会话"), true},
        {kLeads, QStringLiteral("客户线索"), QStringLiteral("客户线索"), QStringLiteral("暂无官网访客线索"),
         false},
    };
    return list;
}

const ReceptionPanelState::Scope& ReceptionPanelState::scopeFor(const QString& key) {
    for (const Scope& s : scopes())
        if (s.key == key)
            return s;
    // An unknown key gives the first scope, whose key then differs from the one asked for;
    // switchScope relies on that to reject unknown keys.
    return scopes().front();
}

ReceptionPanelState::Badge ReceptionPanelState::leadBadge(const std::optional<QString>& status) {
    const QString s = nonEmpty(status);
    if (s == u"new")
        return {QStringLiteral("新进线"), color::leadNew};
    if (s == u"engaged")
        return {QStringLiteral("沟通中"), color::leadEngaged};
    if (s == u"qualified")
        return {QStringLiteral("已留资"), color::leadQualified};
    if (s == u"hot")
        return {QStringLiteral("高意向"), color::leadHot};
    if (s == u"transferred")
        return {QStringLiteral("已转人工"), color::leadTransferred};
    if (s == u"resolved")
        return {QStringLiteral("已解决"), color::leadQualified};
    // An absent or unrecognised status gives an empty label in the unknown colour.
    return {QString(), color::leadUnknown};
}

ReceptionPanelState::RowText ReceptionPanelState::rowText(const ReceptionSession& session, bool lead) {
    RowText row;
    row.time = fmtReceptionTime(session.updatedAt);
    if (!lead) {
        row.avatar = QStringLiteral("💬");
        const QString title = nonEmpty(session.title);
        row.title = QStringLiteral("会话 #") + session.sessionId + QStringLiteral(" · ") +
                    (title.isEmpty() ? QStringLiteral("官网访客") : title);
        row.line = nonEmpty(session.lastContent);
        const QString taker = nonEmpty(session.handoffToName);
        row.meta = QString::number(session.msgCount) + QStringLiteral(" 条消息 · 接手：") +
                   (taker.isEmpty() ? QStringLiteral("-") : taker);
        return row;
    }
    // The title falls back from the visitor's name to the company, then to "访客 #" and the session
    // id.
    QString name = nonEmpty(session.visitorName);
    if (name.isEmpty())
        name = nonEmpty(session.company);
    if (name.isEmpty())
        name = QStringLiteral("访客 #") + session.sessionId;
    row.title = name;
    row.avatar = name.isEmpty() ? QStringLiteral("访") : firstCharacter(name);
    QStringList parts;
    const QString company = nonEmpty(session.company);
    // The company is left out when it already stands as the title.
    if (!company.isEmpty() && company != name)
        parts << QStringLiteral("🏢") + company;
    const QString intent = nonEmpty(session.intent);
    if (!intent.isEmpty())
        parts << QStringLiteral("🎯") + intent;
    QStringList contacts;
    // Phone and email are both kept when present; the dereference is reached only when nonEmpty
    // found a value.
    for (const auto& contact : {session.phone, session.email})
        if (!nonEmpty(contact).isEmpty())
            contacts << *contact;
    if (!contacts.isEmpty())
        parts << QStringLiteral("📞") + contacts.join(QStringLiteral(" · "));
    // The parts are separated by an ideographic space (U+3000).
    row.detail = parts.join(QChar(0x3000));
    const QString last = nonEmpty(session.lastContent);
    row.line = last.isEmpty() ? QStringLiteral("（暂无消息）") : last;
    row.badge = leadBadge(session.status);
    return row;
}

ReceptionPanelState::Sender ReceptionPanelState::senderOf(const ReceptionMessage& message) {
    if (message.role == u"user")
        return Sender::Visitor;
    // Any role other than "user" is staff: a message carrying a sender user id came from a person,
    // otherwise from the AI.
    return message.senderUserId ? Sender::Colleague : Sender::Ai;
}

QString ReceptionPanelState::senderLabel(Sender sender) {
    switch (sender) {
    case Sender::Visitor:
        return QStringLiteral("官网访客");
    case Sender::Colleague:
        return QStringLiteral("人工同事");
    case Sender::Ai:
        break;
    }
    return QStringLiteral("AI 接待");
}

ReceptionPanelState::ReceptionPanelState(std::shared_ptr<core::Session> session, QObject* parent)
    : QObject(parent), m_session(std::move(session)) {
    // The interval comes from the default timings; every tick makes a quiet load, so a failing
    // poll does not replace the list already shown.
    m_timer.setInterval(m_timings.reload);
    connect(&m_timer, &QTimer::timeout, this, [this] { loadQueue(true); });
}

ReceptionPanelState::~ReceptionPanelState() = default;

void ReceptionPanelState::setTimings(const Timings& timings) {
    m_timings = timings;
    // Changing the interval also applies to a timer that is already running.
    m_timer.setInterval(m_timings.reload);
}

int ReceptionPanelState::waitingCount() const {
    return int(
        std::count_if(m_list.begin(), m_list.end(), [](const ReceptionSession& s) { return s.needsHuman; }));
}

std::optional<int> ReceptionPanelState::selectedIndex() const {
    if (!m_selected)
        return std::nullopt;
    // Matched by session id rather than by object, because the list is replaced by every load;
    // nullopt when nothing is selected or the selection is no longer listed.
    for (int i = 0; i < m_list.size(); ++i)
        if (m_list[i].sessionId == m_selected->sessionId)
            return i;
    return std::nullopt;
}

QString ReceptionPanelState::userLabel() const {
    const auto& user = m_session->user();
    if (!user)
        return {};
    return user->displayName.isEmpty() ? user->username : user->displayName;
}

void ReceptionPanelState::start() {
    // Calling start again does nothing, so the poll is never started twice.
    if (m_started)
        return;
    m_started = true;
    // The first load is not quiet, so a failure shows in place of the list.
    loadQueue(false);
    m_timer.start();
}

// Every load clears the loading flag, quiet or not; a quiet load simply never sets it.
QCoro::Task<> ReceptionPanelState::loadQueue(bool quiet) {
    // Captured before the wait, since a scope switch or newer load may change the members
    // meanwhile. Example: loads with generations 3 and 4 are in flight; if 4 returns first,
    // applied becomes 4 and the later reply of 3 fails 3 <= 4 and is dropped.
    const QString scope = m_scope;
    const quint64 epoch = m_scopeEpoch;
    const quint64 generation = ++m_loadGeneration;
    api::Endpoints api = m_session->api()->with(this);
    QCoro::Task<Outcome<ReceptionQueue>> call =
        settle(this, scope == kLeads ? api.receptionLeads()
                                     : api.receptionQueue(scope == kAll ? kAll : QStringLiteral("pending")));
    const Outcome<ReceptionQueue> queue = co_await call;
    // An earlier scope's reply, or one older than the list already shown, is dropped.
    if (epoch != m_scopeEpoch || generation <= m_appliedGeneration)
        co_return;
    m_appliedGeneration = generation;
    m_loading = false;
    if (!queue) {
        // Not an empty queue: the sessions shown and the one open stay. A load the user waits for
        // shows its failure in place of the list; the poll only updates a failure already shown.
        if (!quiet || m_loadFailure)
            m_loadFailure = queue.error();
        emit changed();
        co_return;
    }
    m_loadFailure.reset();
    // The whole list is replaced, and the revision tells the view to rebuild it.
    m_list = queue->items;
    ++m_listRevision;
    if (m_selected) {
        const auto found = std::find_if(m_list.begin(), m_list.end(), [this](const ReceptionSession& s) {
            return s.sessionId == m_selected->sessionId;
        });
        if (found != m_list.end())
            m_selected = *found; // the refreshed record: a new title shows at once
        else
            clearSelection();
    }
    emit changed();
}

void ReceptionPanelState::retryQueue() {
    m_loading = true;
    emit changed();
    loadQueue(false);
}

void ReceptionPanelState::clearSelection() {
    m_selected.reset();
    m_transcript.clear();
    m_transcriptLoading = false;
    ++m_transcriptGeneration; // a transcript still on its way belongs to nobody now
    ++m_transcriptRevision;
}

// Re-choosing the current scope or naming an unknown one does nothing.
void ReceptionPanelState::switchScope(const QString& key) {
    if (key == m_scope || scopeFor(key).key != key)
        return;
    m_scope = key;
    // Raising the epoch makes any load of the old scope still in flight drop its reply.
    ++m_scopeEpoch;
    clearSelection();
    // The old scope's rows are emptied at once, with the spinner shown until the new load lands.
    m_list.clear();
    ++m_listRevision;
    m_loading = true;
    emit changed();
    loadQueue(false);
}

// The session is taken by value, so the coroutine keeps its own copy even when the caller passed a
// row of m_list, which a reload may replace during the wait.
QCoro::Task<> ReceptionPanelState::openSession(ReceptionSession session, bool fromEnd) {
    m_selected = session;
    m_transcript.clear();
    m_transcriptLoading = true;
    m_transcriptFromEnd = fromEnd;
    const quint64 generation = ++m_transcriptGeneration;
    ++m_transcriptRevision;
    emit changed();

    QCoro::Task<Outcome<QList<ReceptionMessage>>> call =
        settle(this, m_session->api()->with(this).receptionSessionMessages(session.sessionId));
    const Outcome<QList<ReceptionMessage>> messages = co_await call;
    // Only the latest opening of the session still selected takes the reply. A transcript that
    // could not be read is not an empty conversation: the user is told.
    if (generation == m_transcriptGeneration) {
        if (messages)
            m_transcript = messages.value();
        else
            emit notice(QStringLiteral("加载失败：") + messages.error(), 0);
        ++m_transcriptRevision;
        m_transcriptLoading = false;
        emit changed();
    }
    // Runs whether or not this opening was overtaken, so the list's counts and states follow the
    // session just read.
    loadQueue(true);
}

QCoro::Task<> ReceptionPanelState::sendReply() {
    // The untrimmed text is kept, so a failed reply comes back exactly as it was written.
    const QString typed = m_reply;
    const QString text = typed.trimmed();
    if (text.isEmpty() || !m_selected)
        co_return;
    // The field is emptied before the request waits, and replyReplaced lets the view show that at
    // once.
    m_reply.clear();
    emit replyReplaced();
    // Taken before the wait, since the selection may change while the request is on its way.
    const QString id = m_selected->id;
    // A reply is what the user wrote: it is sent to its end even when the panel goes.
    QCoro::Task<Outcome<void>> call = settle(this, m_session->api()->receptionReply(id, text));
    const Outcome<void> sent = co_await call;
    if (!sent) {
        emit notice(QStringLiteral("回复失败：") + sent.error(), 0);
        // Nothing typed since: the reply comes back so that it can be sent again.
        if (m_reply.isEmpty()) {
            m_reply = typed;
            emit replyReplaced();
        }
        co_return;
    }
    // Re-read the session still selected, shown from its end where the reply stands; a reload
    // may have cleared the selection meanwhile.
    if (m_selected) {
        QCoro::Task<> reopening = openSession(*m_selected, true);
        co_await std::move(reopening);
    } else {
        loadQueue(true);
    }
}

// Only a selected session can be resolved; on failure the selection stays so that the user can try
// again.
QCoro::Task<> ReceptionPanelState::resolve() {
    if (!m_selected)
        co_return;
    const QString id = m_selected->id;
    QCoro::Task<Outcome<void>> call = settle(this, m_session->api()->receptionResolve(id));
    const Outcome<void> resolved = co_await call;
    if (!resolved) {
        emit notice(QStringLiteral("标记失败：") + resolved.error(), 0);
        co_return;
    }
    // The resolved session leaves the view at once, before the reload confirms its new state.
    clearSelection();
    emit changed();
    loadQueue(true);
    emit notice(QStringLiteral("✅ 已解决，访客已收到结束提示"), 4000);
}

bool ReceptionPanelState::onQueueKey(int key, bool autoRepeat) {
    // Auto-repeat, an empty list and other keys report unhandled, leaving the event to the caller.
    if (autoRepeat || m_list.isEmpty() || (key != Qt::Key_Down && key != Qt::Key_Up))
        return false;
    const std::optional<int> index = selectedIndex();
    const int last = int(m_list.size()) - 1;
    int next;
    // Example with three rows: nothing selected, Down opens row 0 and Up opens row 2; on row 2,
    // Down gives min(3, 2) = 2, so nothing reopens but the key still counts as handled.
    if (key == Qt::Key_Down)
        next = index ? std::min(*index + 1, last) : 0;
    else
        next = index ? std::max(*index - 1, 0) : last;
    if (!index || next != *index) {
        openSession(m_list[next]);
        emit selectedRowScrollRequested();
    }
    return true;
}

QString ReceptionPanelState::fmtReceptionTime(const std::optional<QString>& text) {
    // An absent time gives an empty text.
    return text ? fmtReceptionTime(*text) : QString();
}

QString ReceptionPanelState::fmtReceptionTime(const QString& text) {
    if (text.isEmpty())
        return {};
    // A date without a time is read as midnight UTC; a text readPanelTime cannot read is returned
    // unchanged.
    const std::optional<QDateTime> when = readPanelTime(text, DateAlone::UtcMidnight);
    return when ? when->toString(QStringLiteral("MM-dd HH:mm")) : text;
}

} // namespace vantrel::panels
