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

QString WorkbenchScreenState::stripExerciseMarkers(const QString& text) {
    static const QRegularExpression marker(QStringLiteral(R"(\[\[EX:\d+\]\])"));
    QString out = text;
    out.remove(marker);
    return out;
}

QString WorkbenchScreenState::shownUserText(const QString& text) {
    const QString out = stripExerciseMarkers(text);
    return out.size() == text.size() ? text : out.trimmed();
}

bool WorkbenchScreenState::sameShownText(const QString& a, const QString& b) {
    auto words = [](const QString& text) { return api::stripBase64(stripExerciseMarkers(text)).trimmed(); };
    return a == b || words(a) == words(b);
}

QCoro::Task<> WorkbenchScreenState::send(std::optional<qint64> appendToPaperId) {
    const QString raw = m_composer->input().text().trimmed();
    const QString text = stripExerciseMarkers(raw).trimmed();
    if (text.isEmpty() || m_composer->busy())
        co_return;
    if (kind == ConvKind::Dm) {
        m_composer->clearText();
        auto dm = sendDM(text);
        co_await dm;
        co_return;
    }
    if ((kind == ConvKind::Group && !convId) || (kind == ConvKind::De && !currentDe))
        co_return;
    m_composer->clearText();
    if (kind == ConvKind::De)
        sendToDe(raw, text, appendToPaperId);
    else
        sendToGroup(text);
}

void WorkbenchScreenState::sendToDe(const QString& raw, const QString& text,
                                    std::optional<qint64> appendToPaperId) {
    const qint64 deId = currentDe->id;
    const QList<api::Attachment> taken = m_composer->takeAttachments();
    const std::optional<QList<api::Attachment>> atts =
        taken.isEmpty() ? std::nullopt : std::optional<QList<api::Attachment>>(taken);
    const std::optional<qint64> ownId = user() ? std::optional<qint64>(user()->id) : std::nullopt;

    entries.append(messageEntry(api::Message(std::nullopt, QStringLiteral("user"), text, now(),
                                             atts.value_or(QList<api::Attachment>{}), std::nullopt, ownId)));
    m_composer->markBusy();
    streamingEntry = messageEntry(api::Message(std::nullopt, QStringLiteral("assistant"), QString()));
    entries.append(streamingEntry);
    // A fresh record: an old reply's text, cards, attachments and exercises never turn up under
    // this one, and an old stream of the DE is cancelled.
    m_replies->begin(deId, clockNow()).prompt = text;
    notify();
    m_conversation->scrollToBottom();
    m_lists->refreshDEOrder();

    bool numeric = false;
    const qint64 sid = deSessionId ? deSessionId->toLongLong(&numeric) : 0;
    if (DeReply* record = m_replies->find(deId))
        record->sendSession = numeric ? std::optional<qint64>(sid) : std::nullopt;
    if (!deSessionId)
        m_newConversation[deId] = generation;
    else
        m_newConversation.remove(deId);

    api::DEMessageOptions options;
    options.attachments = atts;
    if (isEduEdition()) {
        options.grade = m_frame->grade();
        options.track = m_frame->track();
    }
    options.appendToPaperId = appendToPaperId;
    api::SseStream* stream = api().streamDEMessage(deId, deSessionId, raw, options, this);
    m_replies->setStream(deId, stream);
    connect(stream, &api::SseStream::event, this, [this, deId, stream](const api::SSEEvent& event) {
        if (m_replies->stream(deId) == stream)
            onDeSSE(deId, event);
    });
    connect(stream, &api::SseStream::failed, this, [this, deId, stream](const QString& message) {
        if (m_replies->stream(deId) != stream)
            return;
        EndOfReply end;
        end.errorText = streamErrorText(message);
        endDeStream(deId, end);
    });
    connect(stream, &api::SseStream::finished, this, [this, deId, stream] {
        if (m_replies->stream(deId) != stream)
            return;
        if (m_replies->isLive(deId))
            endDeStream(deId);
        m_lists->loadLists(true);
    });
    stream->start();
}

std::optional<QString> WorkbenchScreenState::mentionedName(const QString& text) {
    static const QRegularExpression mention(QStringLiteral("@([^\\s@：:，。,]+)"));
    const QRegularExpressionMatch m = mention.match(text);
    if (!m.hasMatch())
        return std::nullopt;
    return m.captured(1);
}

void WorkbenchScreenState::sendToGroup(const QString& text) {
    const qint64 groupId = *convId;
    const QList<api::Attachment> taken = m_composer->takeAttachments();
    const std::optional<QList<api::Attachment>> atts =
        taken.isEmpty() ? std::nullopt : std::optional<QList<api::Attachment>>(taken);
    const std::optional<qint64> ownId = user() ? std::optional<qint64>(user()->id) : std::nullopt;

    // A stream left running after a report would write into, and end, the new placeholder.
    if (groupSub) {
        dropStream(groupSub);
        groupSub = nullptr;
    }

    entries.append(messageEntry(api::Message(std::nullopt, QStringLiteral("user"), text, now(),
                                             atts.value_or(QList<api::Attachment>{}), std::nullopt, ownId)));
    m_composer->markBusy();
    api::Message placeholder(std::nullopt, QStringLiteral("assistant"), QString());
    if (const std::optional<QString> name = mentionedName(text)) {
        const QList<api::DigitalEmployee>& employees = m_lists->employees();
        const auto it = std::find_if(employees.cbegin(), employees.cend(),
                                     [&](const api::DigitalEmployee& e) { return e.name == *name; });
        if (it != employees.cend())
            placeholder.senderName = it->name;
    }
    streamingEntry = messageEntry(std::move(placeholder));
    entries.append(streamingEntry);
    streamConvId = QString::number(groupId);
    notify();
    m_conversation->scrollToBottom();

    api::SseStream* stream = api().streamGroupMessage(groupId, text, atts, this);
    groupSub = stream;
    connect(stream, &api::SseStream::event, this, [this, stream](const api::SSEEvent& event) {
        if (groupSub == stream)
            onSSE(event);
    });
    connect(stream, &api::SseStream::failed, this, [this, stream](const QString& message) {
        if (groupSub == stream)
            finishStream(streamErrorText(message));
    });
    connect(stream, &api::SseStream::finished, this, [this, stream] {
        if (groupSub != stream)
            return;
        if (m_composer->busy())
            finishStream();
        // After a report the stream ran on without a placeholder; it is over now.
        if (groupSub == stream) {
            dropStream(groupSub);
            groupSub = nullptr;
        }
        m_lists->loadLists(true);
    });
    stream->start();
}

QCoro::Task<> WorkbenchScreenState::sendDM(QString text) {
    if (!currentPeer || m_composer->busy())
        co_return;
    const int g = generation;
    const api::Peer peer = *currentPeer;
    const QList<api::Attachment> atts = m_composer->takeAttachments();
    const std::optional<qint64> ownId = user() ? std::optional<qint64>(user()->id) : std::nullopt;

    entries.append(messageEntry(
        api::Message(std::nullopt, QStringLiteral("user"), text, now(), atts, std::nullopt, ownId)));
    const ChatEntryRef placeholder =
        messageEntry(api::Message(std::nullopt, QStringLiteral("assistant"), QStringLiteral("⏳ 发送中…")));
    entries.append(placeholder);
    m_composer->markBusy();
    notify();
    m_conversation->scrollToBottom();

    // The message the user sent is sent to its end; only its result is dropped once the screen
    // has closed.
    std::optional<qint64> conversation;
    std::optional<QString> failure;
    api::Peer target = peer;
    QCoro::Task<Outcome<api::Peer>> finding = settle(this, peerForSending(peer));
    const Outcome<api::Peer> found = co_await finding;
    if (!m_mounted)
        co_return;
    if (!found) {
        failure = found.error();
    } else {
        target = found.value();
        const std::optional<QList<api::Attachment>> sent =
            atts.isEmpty() ? std::nullopt : std::optional<QList<api::Attachment>>(atts);
        QCoro::Task<Outcome<std::optional<qint64>>> call =
            settle(this, api().sendPeerMessage(target.peerId, text, sent));
        const Outcome<std::optional<qint64>> answer = co_await call;
        if (!m_mounted)
            co_return;
        if (answer)
            conversation = answer.value();
        else
            failure = answer.error();
    }

    // A late answer acts on its own placeholder, and only while its conversation is open.
    bool reload = false;
    if (isCurrent(g)) {
        const qsizetype at = entries.indexOf(placeholder);
        if (at >= 0)
            entries.removeAt(at);
        if (failure) {
            entries.append(messageEntry(api::Message(std::nullopt, QStringLiteral("assistant"),
                                                     QStringLiteral("⚠️ 发送失败：") + *failure)));
        } else if (conversation) {
            api::Peer updated = target;
            updated.conversationId = *conversation;
            currentPeer = updated;
            convId = *conversation;
            deSessionId.reset();
            reload = true;
        }
        m_composer->markIdle();
        notify();
    } else if (failure) {
        // The conversation it was sent from is no longer open: say that it did not go out.
        showNotice(QStringLiteral("⚠️ 发送失败：") + *failure);
    }
    if (reload) {
        auto reloading = reloadConversation(g);
        co_await reloading;
        if (!m_mounted)
            co_return;
    }
    m_lists->loadLists(true);
    if (isCurrent(g))
        m_conversation->scrollToBottom();
}

void WorkbenchScreenState::onSSE(const api::SSEEvent& event) {
    const api::ReplyEvent reply = api::readReplyEvent(event);
    if (const auto* token = std::get_if<api::ReplyToken>(&reply)) {
        if (!streamingEntry || !streamingEntry->message)
            return;
        setStreamText(streamingEntry, streamText(streamingEntry) + token->text);
        notify();
        m_conversation->followStreamToEnd();
    } else if (const auto* card = std::get_if<api::ReplyApproval>(&reply)) {
        entries.append(approvalEntry(card->approval));
        notify();
        m_conversation->scrollToBottom();
    } else if (const auto* report = std::get_if<api::ReplyReport>(&reply)) {
        letGoStreamingEntry();
        m_composer->markIdle();
        entries.append(messageEntry(api::Message(std::nullopt, QStringLiteral("assistant"), report->content,
                                                 std::nullopt, {}, QStringLiteral("report"))));
        notify();
        m_conversation->scrollToBottom();
    } else if (const auto* done = std::get_if<api::ReplyDone>(&reply)) {
        if (streamingEntry && streamingEntry->message) {
            api::Message& message = *streamingEntry->message;
            if (done->reply && replyReplacesStream(message.content, *done->reply)) {
                message.content = api::stripBase64(*done->reply);
                streamingEntry->touch();
            }
            if (!done->attachments.isEmpty()) {
                message.attachments = done->attachments;
                streamingEntry->touch();
            }
        }
        notify();
        finishStream();
    } else if (const auto* error = std::get_if<api::ReplyError>(&reply)) {
        finishStream(QStringLiteral("⚠️ ") + error->message);
    }
}

void WorkbenchScreenState::finishStream(std::optional<QString> text) {
    if (text && streamingEntry && streamingEntry->message) {
        streamingEntry->message->content = *text;
        streamingEntry->touch();
    }
    letGoStreamingEntry();
    m_composer->markIdle();
    streamConvId.reset();
    notify();
    if (groupSub) {
        dropStream(groupSub);
        groupSub = nullptr;
    }
    m_conversation->scrollToBottom();
}

QString WorkbenchScreenState::streamErrorText(const QString& message) {
    return QStringLiteral("⚠️ 出错了：") + message;
}

} // namespace vantrel::workbench
