// The chat panel: sides, sender labels and times; approval decisions, forwarding and transcripts.
#include "workbench/state/workbench_screen_state.h"

#include "platform/async.h"

#include <QRegularExpression>

namespace vantrel::workbench {

// Role "user" is the human side of a conversation, colleagues included: a message is the user's
// own by its sender id (the screen's own echoes carry it too). Without one, only the human side of
// the user's own DE session is theirs; in a group or a direct conversation it is somebody else's.
bool WorkbenchScreenState::isMine(const api::Message& message) const {
    if (!message.role.isEmpty() && message.role != QLatin1String("user"))
        return false;
    if (message.senderId)
        return user() && *message.senderId == user()->id;
    return message.role == QLatin1String("user") && m_conversation->kind() == ConvKind::De;
}

std::optional<QString> WorkbenchScreenState::groupSenderLabel(const api::Message& message) const {
    if (m_conversation->kind() != ConvKind::Group)
        return std::nullopt;
    if (isMine(message)) {
        const QString name = user() ? user()->displayName : QString();
        return name.isEmpty() ? QStringLiteral("我") : name;
    }
    const QString senderName = message.senderName.value_or(QString());
    if (message.role == QLatin1String("assistant")) {
        const api::DigitalEmployee* de = nullptr;
        for (const api::DigitalEmployee& e : m_lists->employees()) {
            if (message.senderId && e.id == *message.senderId) {
                de = &e;
                break;
            }
        }
        if (!de && !senderName.isEmpty()) {
            for (const api::DigitalEmployee& e : m_lists->employees()) {
                if (e.name == senderName) {
                    de = &e;
                    break;
                }
            }
        }
        if (de)
            return de->name;
        return senderName.isEmpty() ? QStringLiteral("数字员工") : senderName;
    }
    if (!senderName.isEmpty())
        return senderName;
    if (message.senderId)
        return QStringLiteral("同事 #") + QString::number(*message.senderId);
    return QStringLiteral("同事");
}

QString WorkbenchScreenState::fmtMsgTime(const std::optional<QString>& time) const {
    if (!time || time->isEmpty())
        return QString();
    const QString text = *time;
    QDateTime at = QDateTime::fromString(text, Qt::ISODateWithMs);
    if (at.isValid()) {
        at = at.toLocalTime();
    } else {
        static const QRegularExpression pattern(
            QStringLiteral(R"((\d{4})-(\d{2})-(\d{2})[ T](\d{2}):(\d{2}))"));
        const QRegularExpressionMatch m = pattern.match(text);
        if (!m.hasMatch())
            return text;
        at = QDateTime(QDate(m.captured(1).toInt(), m.captured(2).toInt(), m.captured(3).toInt()),
                       QTime(m.captured(4).toInt(), m.captured(5).toInt()));
        if (!at.isValid())
            return text;
    }
    const QString hm = at.toString(QStringLiteral("HH:mm"));
    if (at.date() == clockNow().toLocalTime().date())
        return hm;
    return at.toString(QStringLiteral("MM-dd ")) + hm;
}

QCoro::Task<> WorkbenchScreenState::resolveApproval(qint64 approvalId, api::Decision decision,
                                                    std::optional<QString> reason) {
    const std::shared_ptr<core::Session> session = m_session; // the decision's owner, while it runs
    QCoro::Task<Outcome<bool>> call =
        settle(this, session->decisions().decide(approvalId, decision, std::move(reason)));
    const Outcome<bool> decided = co_await call;
    if (decided) {
        if (decided.value())
            showNotice(decision == api::Decision::Approved ? QStringLiteral("已批准") : QStringLiteral("已拒绝"));
        co_return;
    }
    // Refused (decided elsewhere meanwhile, say) or not sent: the user is told why, and the card
    // takes the approval as the server has it now.
    showNotice(QStringLiteral("操作失败：") + decided.error());
    QCoro::Task<Outcome<api::Approval>> reading = settle(this, api().with(this).approvalDetail(approvalId));
    const Outcome<api::Approval> current = co_await reading;
    if (!current || !m_mounted || current->id != approvalId)
        co_return;
    for (const ChatEntryRef& entry : m_conversation->entries()) {
        if (entry->approval && entry->approval->id == approvalId) {
            entry->approval = current.value();
            entry->touch();
            notifyEntry(entry);
        }
    }
}

QList<WorkbenchScreenState::ForwardTarget> WorkbenchScreenState::forwardTargets() const {
    QList<ForwardTarget> out;
    for (const api::DigitalEmployee& e : m_lists->employees())
        out.append(ForwardTarget{ForwardTarget::Kind::De, e.id, e.name});
    for (const api::Peer& p : m_lists->peers())
        out.append(ForwardTarget{ForwardTarget::Kind::Dm, p.peerId, p.name});
    for (const api::Group& g : m_lists->groups())
        out.append(ForwardTarget{ForwardTarget::Kind::Group, g.id, g.name});
    return out;
}

QCoro::Task<> WorkbenchScreenState::forwardTo(ForwardTarget target, QString text) {
    // The reply streams are read to their end and their events ignored; they go with the state.
    auto drain = [this](api::SseStream* stream) {
        connect(stream, &api::SseStream::finished, stream, &QObject::deleteLater);
        connect(stream, &api::SseStream::failed, stream, &QObject::deleteLater);
        stream->start();
    };
    switch (target.kind) {
    case ForwardTarget::Kind::De:
        drain(api().streamDEMessage(target.id, std::nullopt, text, api::DEMessageOptions{}, this));
        break;
    case ForwardTarget::Kind::Dm: {
        // The message the user forwards is sent to its end.
        QCoro::Task<Outcome<std::optional<qint64>>> call =
            settle(this, api().sendPeerMessage(target.id, text));
        const Outcome<std::optional<qint64>> sent = co_await call;
        if (!sent) {
            showNotice(QStringLiteral("转发失败：") + sent.error());
            co_return;
        }
        break;
    }
    case ForwardTarget::Kind::Group:
        drain(api().streamGroupMessage(target.id, text, std::nullopt, this));
        break;
    }
    showNotice(QStringLiteral("已转发到 ") + target.name);
}

QCoro::Task<> WorkbenchScreenState::transcribeAndShow(api::Attachment attachment) {
    if (attachment.transcript && !attachment.transcript->isEmpty()) {
        emit voiceTranscriptReady(*attachment.transcript);
        co_return;
    }
    if (!attachment.key || attachment.key->isEmpty()) {
        showNotice(QStringLiteral("语音缺少存储 key，无法转写"));
        co_return;
    }
    showNotice(QStringLiteral("正在转写…"));
    QCoro::Task<Outcome<QString>> call =
        settle(this, api().with(this).transcribeVoice(*attachment.key, attachment.mimeType, attachment.name));
    const Outcome<QString> text = co_await call;
    if (!text)
        showNotice(QStringLiteral("转写失败：") + text.error());
    else if (m_mounted)
        emit voiceTranscriptReady(text.value());
}

} // namespace vantrel::workbench
