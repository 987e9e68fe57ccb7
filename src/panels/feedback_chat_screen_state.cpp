/*
 * Holds the feedback chat's model and talks to the API through the session. start() loads the
 * history and then opens the server-sent event stream, and handleEvent folds each event into the
 * message list. Token events grow one assistant bubble, tracked by m_streamingIndex, until a
 * message, done or new addition ends it. Every change emits changed(), and additions also emit
 * scrollToEndRequested. send, handoff and pickAndUpload are coroutines that await the API and
 * report failures through notice.
 */
#include "panels/feedback_chat_screen_state.h"

#include "api/api_client.h"
#include "api/json_read.h"
#include "core/session.h"
#include "platform/async.h"

#include <algorithm>

namespace vantrel::panels {

using api::Attachment;
using api::Json;
namespace read = api::read;

namespace {

const QString kUser = QStringLiteral("user");
const QString kAssistant = QStringLiteral("assistant");

// The event's data when it is an object, else an empty map.
Json dataOf(const api::SSEEvent& event) {
    // Any non-object payload is treated as empty, so the reads below return nothing instead of
    // failing.
    return event.data.is_object() ? event.data : Json::object();
}

// The text form of the data's "content", else of its "text", else "".
QString dataText(const Json& data) {
    if (auto content = read::textOf(read::at(data, "content")))
        return *content;
    return read::textOf(read::at(data, "text")).value_or(QString());
}

bool present(const Json& data, const char* key) {
    // A key counts as present when read::at gives a non-null value.
    return !read::at(data, key).is_null();
}

} // namespace

FeedbackChatScreenState::FeedbackChatScreenState(std::shared_ptr<core::Session> session,
                                                 api::FeedbackSession feedback, QObject* parent)
    : QObject(parent), m_session(std::move(session)), m_feedback(std::move(feedback)) {}

FeedbackChatScreenState::~FeedbackChatScreenState() {
    // Cancels the stream, so no more events arrive for a state that is being destroyed.
    if (m_events)
        m_events->cancel();
}

void FeedbackChatScreenState::setInput(const QString& text) {
    m_input = text;
}

void FeedbackChatScreenState::start() {
    // Repeated calls do nothing, so history is loaded and the stream opened only once.
    if (m_started)
        return;
    m_started = true;
    auto opening = [](FeedbackChatScreenState* s) -> QCoro::Task<> {
        QCoro::Task<> history = s->loadHistory(); // unwinds this too when the state goes meanwhile
        co_await std::move(history);
        // The stream opens only after the history is in, since the history replaces the list
        // wholesale and later events append on top of it.
        s->connectStream();
    };
    opening(this);
}

QCoro::Task<> FeedbackChatScreenState::loadHistory() {
    QCoro::Task<Outcome<Json>> call =
        settle(this, m_session->api()->with(this).feedbackMessages(m_feedback.sessionId));
    const Outcome<Json> reply = co_await call; // a failure: the list stays as the events made it
    // Loading ends even on failure, so the spinner gives way to the list.
    m_historyLoading = false;
    if (reply) {
        QList<FbMsg> list;
        for (const Json& item : reply.value()) {
            FbMsg m;
            const QString role = read::textOf(read::at(item, "role")).value_or(QString());
            // Any role other than "user", or no role at all, becomes "assistant".
            m.role = role == kUser ? kUser : kAssistant;
            m.content = read::textOf(read::at(item, "content")).value_or(QString());
            const Json& attachments = read::at(item, "attachments");
            if (attachments.is_array())
                for (const Json& a : attachments)
                    m.attachments.append(Attachment::fromJson(a));
            // A message counts as human when it is flagged so, or when it carries a sender user id
            // and is not from the user.
            m.human = read::flag(item, "human") || (present(item, "sender_user_id") && role != kUser);
            list.append(std::move(m));
        }
        m_messages = std::move(list);
        // The old streaming index pointed into the replaced list, so it is dropped.
        m_streamingIndex.reset();
    }
    emit changed();
    if (reply)
        emit scrollToEndRequested();
}

void FeedbackChatScreenState::connectStream() {
    if (m_events)
        return;
    // The stream is parented to the state, and later calls return early because m_events is set.
    api::SseStream* stream = m_session->api()->feedbackStream(m_feedback.sessionId, m_feedback.token, this);
    m_events = stream;
    connect(stream, &api::SseStream::event, this, &FeedbackChatScreenState::handleEvent);
    // An end or a failure of the stream is not reported and not retried.
    stream->start();
}

void FeedbackChatScreenState::handleEvent(const api::SSEEvent& event) {
    const Json data = dataOf(event);
    const QString& name = event.event;
    if (name == u"greeting") {
        add(kAssistant, dataText(data), {});
    } else if (name == u"token") {
        appendToken(dataText(data));
    } else if (name == u"message") {
        const QString role = read::textOf(read::at(data, "role")).value_or(QString());
        const bool human = read::flag(data, "human") || (present(data, "senderUserId") && role != kUser);
        const QString content = read::textOf(read::at(data, "content")).value_or(QString());
        // A message event replaces the bubble being streamed if its index is still inside the
        // list, which ends the stream; otherwise the message is appended as a new bubble.
        if (m_streamingIndex && *m_streamingIndex < m_messages.size()) {
            m_messages[*m_streamingIndex] = FbMsg{kAssistant, content, {}, human};
            m_streamingIndex.reset();
            emit changed();
            emit scrollToEndRequested();
        } else {
            add(kAssistant, content, {}, human);
        }
    } else if (name == u"handoff") {
        setHandoff(QStringLiteral("✅ 已为您转接人工同事，请稍候，对方会在此对话中回复您。"));
    } else if (name == u"timeout_handoff") {
        const auto message = read::textOf(read::at(data, "message"));
        // Uses the server's message when there is one, else a default text.
        setHandoff(QStringLiteral("⏳ ") + message.value_or(QStringLiteral("正在为您转接人工同事…")));
    } else if (name == u"resolved") {
        setBanner(QStringLiteral("🙌 本次接待已结束，感谢您的反馈！"));
    } else if (name == u"done") {
        finalizeStreaming();
    } else if (name == u"error") {
        // An error event without message text changes nothing.
        const QString message = read::textOf(read::at(data, "message")).value_or(QString());
        if (!message.isEmpty())
            setBanner(QStringLiteral("⚠️ ") + message);
    }
}

void FeedbackChatScreenState::add(const QString& role, const QString& content,
                                  const QList<Attachment>& attachments, bool human) {
    m_messages.append(FbMsg{role, content, attachments, human});
    // Any addition ends streaming, so the next token starts a fresh bubble below it.
    m_streamingIndex.reset();
    emit changed();
    emit scrollToEndRequested();
}

void FeedbackChatScreenState::appendToken(const QString& text) {
    // Starts a new bubble when none is streaming or the index is stale; tokens "He" and then "llo"
    // make a single bubble "Hello".
    if (!m_streamingIndex || *m_streamingIndex >= m_messages.size()) {
        m_messages.append(FbMsg{kAssistant, text, {}, false});
        m_streamingIndex = int(m_messages.size()) - 1;
    } else {
        FbMsg& bubble = m_messages[*m_streamingIndex];
        // The bubble is rebuilt as a whole: it keeps its attachments and is marked not human.
        bubble = FbMsg{kAssistant, bubble.content + text, bubble.attachments, false};
    }
    emit changed();
    emit scrollToEndRequested();
}

void FeedbackChatScreenState::finalizeStreaming() {
    // A done event with nothing streaming emits no change.
    if (!m_streamingIndex)
        return;
    m_streamingIndex.reset();
    emit changed();
}

void FeedbackChatScreenState::setBanner(const QString& text) {
    m_banner = text;
    emit changed();
}

void FeedbackChatScreenState::setHandoff(const QString& text) {
    m_handedOff = true;
    setBanner(text);
}

QCoro::Task<> FeedbackChatScreenState::send() {
    const QString text = m_input.trimmed();
    // Needs text or at least one attachment, and no send already in flight.
    if ((text.isEmpty() && m_pending.isEmpty()) || m_sending)
        co_return;
    // The pending list is copied and then cleared, so new attachments can be collected while this
    // send is awaited.
    const QList<Attachment> attachments = m_pending;
    m_input.clear();
    m_pending.clear();
    m_sending = true;
    emit inputCleared();
    add(kUser, text, attachments); // emits changed

    // A message is what the user wrote: it is sent to its end even when the screen goes.
    QCoro::Task<Outcome<void>> call = settle(
        this, m_session->api()->feedbackSend(m_feedback.sessionId, m_feedback.token, text, attachments));
    const Outcome<void> sent = co_await call;
    if (!sent)
        emit notice(QStringLiteral("发送失败：") + sent.error()); // the bubble stays; nothing is resent
    // Sending ends whether the call succeeded or not, which turns the send button back on.
    m_sending = false;
    emit changed();
}

QCoro::Task<> FeedbackChatScreenState::handoff() {
    QCoro::Task<Outcome<void>> call =
        settle(this, m_session->api()->feedbackHandoff(m_feedback.sessionId, m_feedback.token));
    const Outcome<void> handedOff = co_await call;
    if (!handedOff)
        emit notice(QStringLiteral("转人工失败：") + handedOff.error());
    else if (!m_handedOff) // the stream may have announced the hand-off already: its word stands
        setHandoff(QStringLiteral("⏳ 正在为您转接人工同事（Ilvane）…"));
}

QCoro::Task<> FeedbackChatScreenState::pickAndUpload() {
    // Without a picker set, the attach button does nothing.
    if (!m_picker)
        co_return;
    QCoro::Task<Outcome<std::optional<QString>>> picking = settle(this, m_picker());
    const Outcome<std::optional<QString>> path = co_await picking; // a failing dialog: cancelled
    // A failed dialog, a cancel and an empty path all end quietly.
    if (!path || !path.value() || path.value()->isEmpty())
        co_return;

    const std::shared_ptr<api::ApiClient> api = m_session->api();
    // The guest token is read before the awaits, so the link request uses the token this upload
    // started with.
    const QString guestToken = m_feedback.token;
    QCoro::Task<Outcome<Attachment>> upload = settle(this, api->with(this).feedbackUpload(*path.value()));
    const Outcome<Attachment> uploaded = co_await upload;
    if (!uploaded) {
        emit notice(QStringLiteral("附件上传失败：") + uploaded.error());
        co_return;
    }

    // Best effort: without a guest link the attachment keeps the upload's own address. A refused
    // guest token does not sign the user out.
    QCoro::Task<Outcome<std::optional<QString>>> linking =
        settle(this, api->with(this).feedbackAttachmentUrl(uploaded->key.value_or(QString()), guestToken));
    const Outcome<std::optional<QString>> linked = co_await linking;
    // A failed call and a missing link both fall back to the upload's own address.
    const std::optional<QString> link = linked ? linked.value() : std::nullopt;
    m_pending.append(Attachment(uploaded->name, link ? link : uploaded->url, uploaded->key, uploaded->size));
    emit changed();
}

void FeedbackChatScreenState::removePendingAttachment(int index) {
    // An index outside the list, such as one from a stale chip, is ignored.
    if (index < 0 || index >= m_pending.size())
        return;
    m_pending.removeAt(index);
    emit changed();
}

void FeedbackChatScreenState::openAttachment(const Attachment& attachment) {
    const QString address = attachment.url.value_or(QString());
    // An attachment without an address opens nothing.
    if (address.isEmpty())
        return;
    emit previewRequested(attachment.shownFileName(), address);
}

QString FeedbackChatScreenState::labelFor(const FbMsg& message) {
    if (message.role == kUser)
        return QStringLiteral("我");
    return message.human ? QStringLiteral("人工同事") : QStringLiteral("AI 支持");
}

FeedbackChatScreenState::TileKind FeedbackChatScreenState::tileKind(const Attachment& attachment) {
    // An image needs both a non-empty address and a key; the lowercased key is searched anywhere
    // for an extension, so "a/B.PNG" is an Image and "x.svg" is an Svg.
    if (!attachment.url || attachment.url->isEmpty() || !attachment.key)
        return TileKind::File;
    const QString key = attachment.key->toLower();
    for (const char* ext : {".png", ".jpg", ".jpeg", ".gif", ".webp"})
        if (key.contains(QLatin1String(ext)))
            return TileKind::Image;
    if (key.contains(QLatin1String(".svg")))
        return TileKind::Svg;
    return TileKind::File;
}

QString FeedbackChatScreenState::chipLabel(const Attachment& attachment) {
    const QString name = attachment.name.value_or(QString());
    // A missing or empty name falls back to the generic attachment label.
    return name.isEmpty() ? QStringLiteral("附件") : name;
}

} // namespace vantrel::panels
