// Sending to a digital employee, a group or a colleague; the group reply stream.
#include "workbench/state/workbench_screen_state.h"

#include "api/chat_records.h"
#include "api/group_records.h"
#include "api/reply_events.h"
#include "api/text_helpers.h"
#include "platform/async.h"

#include <QRegularExpression>
#include <algorithm>

namespace vantrel::workbench {

// Removes every "[[EX:" plus digits plus "]]" marker wherever it occurs, so "a[[EX:12]]b" becomes
// "ab". Text without the "[[EX:" prefix comes back as the very same string. A prefix with no
// digits or no closing brackets stays in the text, because the expression removes nothing there.
QString WorkbenchScreenState::stripExerciseMarkers(const QString& text) {
    static const QRegularExpression marker(QStringLiteral(R"(\[\[EX:\d+\]\])"));
    if (!text.contains(QStringLiteral("[[EX:")))
        return text; // most texts: the expression costs more than this look
    QString out = text;
    out.remove(marker);
    return out;
}

// Sizes are compared to tell whether any marker was removed. Untouched text keeps its own spacing,
// and only stripped text is trimmed, so "Hi [[EX:3]]" becomes "Hi".
QString WorkbenchScreenState::shownUserText(const QString& text) {
    const QString out = stripExerciseMarkers(text);
    return out.size() == text.size() ? text : out.trimmed();
}

// Two texts count as the same if they are identical, or if they match once markers are removed,
// both have passed through api::stripBase64 and both are trimmed.
bool WorkbenchScreenState::sameShownText(const QString& a, const QString& b) {
    auto words = [](const QString& text) { return api::stripBase64(stripExerciseMarkers(text)).trimmed(); };
    return a == b || words(a) == words(b);
}

// raw keeps its markers and is what a digital employee receives. text has the markers stripped and
// is what the echo, the group and the colleague receive. An input that is empty once the markers
// go, or a busy composer, leaves the composer's text untouched.
QCoro::Task<> WorkbenchScreenState::send(std::optional<qint64> appendToPaperId) {
    const QString raw = m_composer->input().text().trimmed();
    const QString text = stripExerciseMarkers(raw).trimmed();
    if (text.isEmpty() || m_composer->busy())
        co_return;
    const ConvKind kind = m_conversation->kind();
    // The DM branch clears the composer before its coroutine starts. sendDM itself checks for a
    // current peer.
    if (kind == ConvKind::Dm) {
        m_composer->clearText();
        auto dm = sendDM(text);
        co_await dm;
        co_return;
    }
    // A group with no id, or a DE conversation with no selected DE, returns before clearing, so
    // the typed text stays in the composer.
    if ((kind == ConvKind::Group && !m_conversation->convId()) ||
        (kind == ConvKind::De && !m_conversation->currentDe()))
        co_return;
    m_composer->clearText();
    if (kind == ConvKind::De)
        sendToDe(raw, text, appendToPaperId);
    else
        sendToGroup(text);
}

// Steps run in order: echo the user's row, mark the composer busy, start the empty streaming row,
// open the reply record, and only then open the stream. The stream gets raw, while the echo and
// the record's prompt get the stripped text.
void WorkbenchScreenState::sendToDe(const QString& raw, const QString& text,
                                    std::optional<qint64> appendToPaperId) {
    const qint64 deId = m_conversation->currentDe()->id;
    const QList<api::Attachment> taken = m_composer->takeAttachments();
    // An empty attachment list becomes nullopt for the request options, while the echo row gets an
    // empty list.
    const std::optional<QList<api::Attachment>> atts =
        taken.isEmpty() ? std::nullopt : std::optional<QList<api::Attachment>>(taken);
    const std::optional<qint64> ownId = user() ? std::optional<qint64>(user()->id) : std::nullopt;

    m_conversation->appendEntry(
        messageEntry(api::Message(std::nullopt, QStringLiteral("user"), text, now(),
                                  atts.value_or(QList<api::Attachment>{}), std::nullopt, ownId)));
    m_composer->markBusy();
    // A fresh record: an old reply's text, cards, attachments and exercises never turn up under
    // this one, and an old stream of the DE is cancelled. The placeholder shows when it started.
    const QDateTime startedAt = clockNow();
    m_conversation->startStreamingEntry(messageEntry(
        api::Message(std::nullopt, QStringLiteral("assistant"), QString(), messageTime(startedAt))));
    m_replies->begin(deId, startedAt).prompt = text;
    notify();
    m_conversation->scrollToBottom();
    m_lists->refreshDEOrder();

    // The session id is sent to the server as given, but the record keeps it only when it parses
    // as a number. "42" gives 42, while "abc" or no session gives nullopt.
    bool numeric = false;
    const std::optional<QString> deSessionId = m_conversation->deSessionId();
    const qint64 sid = deSessionId ? deSessionId->toLongLong(&numeric) : 0;
    const std::optional<qint64> session = numeric ? std::optional<qint64>(sid) : std::nullopt;
    if (Reply* record = m_replies->find(deId)) {
        record->sendSession = session;
        // Without a session id, the record notes the conversation generation it was sent in.
        if (!deSessionId)
            record->newConversation = m_conversation->generation();
    }

    api::DEMessageOptions options;
    options.attachments = atts;
    if (isEduEdition()) {
        options.grade = m_frame->grade();
        options.track = m_frame->track();
    }
    options.appendToPaperId = appendToPaperId;
    const ReplyOf of = ReplyOf::de(deId);
    // The stream is registered in the record before any handler is connected, so each handler can
    // compare it with the record's current stream.
    api::SseStream* stream = api().streamDEMessage(deId, deSessionId, raw, options, this);
    m_replies->setStream(of, stream);
    // Each handler acts only while this stream is still the one held for deId. Once a later send
    // replaces it, events, failures and the finish of the older stream are all ignored.
    connect(stream, &api::SseStream::event, this, [this, deId, stream](const api::SSEEvent& event) {
        if (m_replies->stream(deId) == stream)
            onDeSSE(deId, event);
    });
    connect(stream, &api::SseStream::failed, this, [this, deId, stream](const QString& message) {
        if (m_replies->stream(deId) == stream)
            endReply(ReplyOf::de(deId), {.errorText = streamErrorText(message)});
    });
    connect(stream, &api::SseStream::finished, this, [this, deId, stream] {
        if (m_replies->stream(deId) == stream)
            endReply(ReplyOf::de(deId));
    });
    // This is called last, once the record holds the stream and all three handlers are connected,
    // with the parsed numeric session.
    m_replies->startAfterStops(of, session);
}

// Returns the first "@name" only. The name runs until whitespace, another '@', a half- or
// full-width colon or comma, or a full-width full stop, so "@小明：你好" gives "小明". A lone '@' gives
// nullopt.
std::optional<QString> WorkbenchScreenState::mentionedName(const QString& text) {
    static const QRegularExpression mention(QStringLiteral("@([^\\s@：:，。,]+)"));
    const QRegularExpressionMatch m = mention.match(text);
    if (!m.hasMatch())
        return std::nullopt;
    return m.captured(1);
}

void WorkbenchScreenState::sendToGroup(const QString& text) {
    // This dereferences without a check, relying on send having returned when the group has no id.
    const qint64 groupId = *m_conversation->convId();
    const QList<api::Attachment> taken = m_composer->takeAttachments();
    const std::optional<QList<api::Attachment>> atts =
        taken.isEmpty() ? std::nullopt : std::optional<QList<api::Attachment>>(taken);
    const std::optional<qint64> ownId = user() ? std::optional<qint64>(user()->id) : std::nullopt;

    // The echo is kept as a reference so the failure handler can later mark this very row and
    // restore its content.
    const ChatEntryRef echo =
        messageEntry(api::Message(std::nullopt, QStringLiteral("user"), text, now(),
                                  atts.value_or(QList<api::Attachment>{}), std::nullopt, ownId));
    m_conversation->appendEntry(echo);
    m_composer->markBusy();
    api::Message placeholder(std::nullopt, QStringLiteral("assistant"), QString(), messageTime(clockNow()));
    // The placeholder gets a sender name only when the mention equals an employee's name exactly.
    // Any other mention leaves it unnamed.
    if (const std::optional<QString> name = mentionedName(text)) {
        const QList<api::DigitalEmployee>& employees = m_lists->employees();
        const auto it = std::find_if(employees.cbegin(), employees.cend(),
                                     [&](const api::DigitalEmployee& e) { return e.name == *name; });
        if (it != employees.cend())
            placeholder.senderName = it->name;
    }
    m_conversation->startStreamingEntry(messageEntry(std::move(placeholder)));
    // A fresh record: the stream of an earlier reply, which may still run after its report, is
    // cancelled, so that its events never reach this reply.
    const ReplyOf of = ReplyOf::group(groupId);
    // The record is keyed by the group, and its send session is the group id itself.
    m_replies->begin(of, clockNow()).sendSession = groupId;
    notify();
    m_conversation->scrollToBottom();

    api::SseStream* stream = api().streamGroupMessage(groupId, text, atts, this);
    m_replies->setStream(of, stream);
    // The draft key is read now, at send time, so a failed send returns the text to this group's
    // draft even if the composer has moved to another conversation.
    const QString draft = m_composer->draftKey(); // the group's
    // onSSE takes no group id. It works out the group from the conversation that is open when each
    // event arrives.
    connect(stream, &api::SseStream::event, this, [this, of, stream](const api::SSEEvent& event) {
        if (m_replies->stream(of) == stream)
            onSSE(event);
    });
    connect(stream, &api::SseStream::failed, this, [this, of, stream, echo, draft](const QString& message) {
        if (m_replies->stream(of) != stream)
            return;
        // A failure after the server has responded is a reply error and shows as such. Before
        // that, the message itself is marked as failed.
        if (stream->responded()) {
            endReply(of, {.errorText = streamErrorText(message)});
            return;
        }
        // The server never took the message: the failure shows on it, no reply row is left, and
        // the message comes back to the group's draft to be sent again.
        echo->sendFailure = sendFailureText(message);
        echo->touch();
        // The restored content is the echo's stripped text with its attachments.
        m_composer->putUnsentBack(draft, echo->message->content, echo->message->attachments);
        // No error text is passed, so no error row is added to the reply.
        endReply(of);
    });
    connect(stream, &api::SseStream::finished, this, [this, of, stream] {
        if (m_replies->stream(of) == stream)
            endReply(of);
    });
    m_replies->startAfterStops(of, groupId);
}

QString WorkbenchScreenState::sendFailureText(const QString& message) {
    // Prefixes the message with a warning sign and a send-failed label. The same text is used for
    // DM rows and for notices.
    return QStringLiteral("⚠️ 发送失败：") + message;
}

// text is taken by value because it must outlive the suspensions below. The generation g is
// captured up front, so a late result can tell whether its conversation is still open.
QCoro::Task<> WorkbenchScreenState::sendDM(QString text) {
    if (!m_conversation->currentPeer() || m_composer->busy())
        co_return;
    const int g = m_conversation->generation();
    const api::Peer peer = *m_conversation->currentPeer();
    const QList<api::Attachment> atts = m_composer->takeAttachments();
    const std::optional<qint64> ownId = user() ? std::optional<qint64>(user()->id) : std::nullopt;

    m_conversation->appendEntry(messageEntry(
        api::Message(std::nullopt, QStringLiteral("user"), text, now(), atts, std::nullopt, ownId)));
    const ChatEntryRef placeholder =
        messageEntry(api::Message(std::nullopt, QStringLiteral("assistant"), QStringLiteral("⏳ 发送中…")));
    m_conversation->appendEntry(placeholder);
    m_composer->markBusy();
    notify();
    m_conversation->scrollToBottom();

    // The message the user sent is sent to its end; only its result is dropped once the screen
    // has closed.
    std::optional<qint64> conversation;
    std::optional<QString> failure;
    api::Peer target = peer;
    // settle turns a thrown failure into an Outcome error. A failure to resolve the peer skips the
    // send call and becomes the failure text.
    QCoro::Task<Outcome<api::Peer>> finding = settle(this, peerForSending(peer));
    const Outcome<api::Peer> found = co_await finding;
    // After each await, a disposed screen drops the result at once, with no rows, notify or
    // reload.
    if (!m_mounted)
        co_return;
    if (!found) {
        failure = found.error();
    } else {
        target = found.value();
        // An empty attachment list is sent as nullopt.
        const std::optional<QList<api::Attachment>> sent =
            atts.isEmpty() ? std::nullopt : std::optional<QList<api::Attachment>>(atts);
        QCoro::Task<Outcome<std::optional<qint64>>> call =
            settle(this, api().sendPeerMessage(target.peerId, text, sent));
        const Outcome<std::optional<qint64>> answer = co_await call;
        if (!m_mounted)
            co_return;
        // A successful answer may still carry no conversation id. In that case nothing is adopted
        // and no reload follows.
        if (answer)
            conversation = answer.value();
        else
            failure = answer.error();
    }

    // A late answer acts on its own placeholder, and only while its conversation is open.
    bool reload = false;
    // The composer is marked idle only here, in the conversation the message was sent from.
    if (isCurrent(g)) {
        m_conversation->removeEntry(placeholder);
        if (failure) {
            m_conversation->appendEntry(messageEntry(
                api::Message(std::nullopt, QStringLiteral("assistant"), sendFailureText(*failure))));
        } else if (conversation) {
            api::Peer updated = target;
            updated.conversationId = *conversation;
            m_conversation->adoptPeerConversation(updated);
            reload = true;
        }
        m_composer->markIdle();
        notify();
    } else if (failure) {
        // The conversation it was sent from is no longer open: say that it did not go out.
        showNotice(sendFailureText(*failure));
    }
    // The timeline reload happens only after a conversation id was adopted.
    if (reload) {
        // The server's copies merge into what the timeline shows: the message just sent stays in
        // view also when this read fails.
        auto reloading = catchUpTimeline(g);
        co_await reloading;
        if (!m_mounted)
            co_return;
    }
    // The lists are reloaded after every outcome that reaches this point, successful or failed, as
    // long as the screen is still mounted.
    m_lists->loadLists(true);
    if (isCurrent(g))
        m_conversation->scrollToBottom();
}

void WorkbenchScreenState::onSSE(const api::SSEEvent& event) {
    // Events are ignored unless a group with an id is open.
    if (m_conversation->kind() != ConvKind::Group || !m_conversation->convId())
        return;
    const ReplyOf of = ReplyOf::group(*m_conversation->convId());
    const api::ReplyEvent reply = api::readReplyEvent(event);
    const ChatEntryRef& streamingEntry = m_conversation->streamingEntry();
    if (const auto* token = std::get_if<api::ReplyToken>(&reply)) {
        // Tokens with no streaming row, or a row with no message, are dropped. Otherwise each
        // token is appended to the row's text, and the view follows the stream's end.
        if (!streamingEntry || !streamingEntry->message)
            return;
        setStreamText(streamingEntry, streamText(streamingEntry) + token->text);
        notify();
        m_conversation->followStreamToEnd();
    } else if (const auto* card = std::get_if<api::ReplyApproval>(&reply)) {
        // An approval card becomes its own row, next to the streaming one.
        m_conversation->appendEntry(approvalEntry(card->approval));
        notify();
        m_conversation->scrollToBottom();
    } else if (const auto* report = std::get_if<api::ReplyReport>(&reply)) {
        // A report, a done event and an error each close the reply, passing on their own fields.
        endReply(of, {.report = report->content});
    } else if (const auto* done = std::get_if<api::ReplyDone>(&reply)) {
        endReply(of, {.reply = done->reply, .attachments = done->attachments});
    } else if (const auto* error = std::get_if<api::ReplyError>(&reply)) {
        endReply(of, {.errorText = QStringLiteral("⚠️ ") + error->message});
    }
}

QString WorkbenchScreenState::streamErrorText(const QString& message) {
    // Prefixes a reply or stream error with a warning sign and an error label.
    return QStringLiteral("⚠️ 出错了：") + message;
}

} // namespace vantrel::workbench
