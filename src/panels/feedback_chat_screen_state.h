#pragma once

// The help-and-feedback chat without widgets: the bubbles, the guest event stream, sending,
// the hand-off to a human colleague and the attachments waiting for the next message.

#include "api/attachment.h"
#include "api/feedback_records.h"
#include "api/sse.h"

#include <QList>
#include <QObject>
#include <QPointer>
#include <QString>
#include <functional>
#include <memory>
#include <optional>
#include <qcoro/qcorotask.h>

namespace vantrel::core {
class Session;
}

namespace vantrel::panels {

// One bubble of the chat.
struct FbMsg {
    QString role; // "user" for the user's own messages, "assistant" for everything else
    QString content;
    QList<api::Attachment> attachments;
    bool human = false; // written by a human colleague rather than the assistant

    bool operator==(const FbMsg&) const = default;
};

class FeedbackChatScreenState : public QObject {
    Q_OBJECT
public:
    // Asks the user for one local file; none when cancelled or failed.
    using FilePicker = std::function<QCoro::Task<std::optional<QString>>()>;

    // How an attachment's tile shows it.
    enum class TileKind { Image, Svg, File };

    FeedbackChatScreenState(std::shared_ptr<core::Session> session, api::FeedbackSession feedback,
                            QObject* parent = nullptr);
    ~FeedbackChatScreenState() override;

    const std::shared_ptr<core::Session>& session() const { return m_session; }
    const api::FeedbackSession& feedback() const { return m_feedback; }

    const QList<FbMsg>& messages() const { return m_messages; }
    const QString& input() const { return m_input; }
    const QList<api::Attachment>& pendingAttachments() const { return m_pending; }
    std::optional<int> streamingIndex() const { return m_streamingIndex; }
    bool historyLoading() const { return m_historyLoading; }
    bool handedOff() const { return m_handedOff; }
    const std::optional<QString>& banner() const { return m_banner; }
    bool sending() const { return m_sending; }
    bool streamOpen() const { return m_events != nullptr; }

    // The text box (the view keeps it in step).
    void setInput(const QString& text);
    void setFilePicker(FilePicker picker) { m_picker = std::move(picker); }

    // Opening: the history first, then, once it has ended either way, the guest event stream (so
    // the history cannot wipe out a greeting that the stream sends at once).
    void start();
    QCoro::Task<> loadHistory();
    void connectStream();

    // One event of the guest stream.
    void handleEvent(const api::SSEEvent& event);

    // Enter and "发送": the trimmed text and the pending attachments; nothing while sending.
    QCoro::Task<> send();
    // "转人工".
    QCoro::Task<> handoff();
    // The paper clip: pick, upload with the user's token, then ask for a guest link.
    QCoro::Task<> pickAndUpload();
    void removePendingAttachment(int index);
    // A click on a tile: asks for the previewer (previewRequested) when the attachment has an
    // address. It is the server's: the previewer's way in opens only a web address and refuses
    // anything else with a notice.
    void openAttachment(const api::Attachment& attachment);

    // The bubble's small label: "我", "AI 支持" or "人工同事".
    static QString labelFor(const FbMsg& message);
    static TileKind tileKind(const api::Attachment& attachment);
    // The chip's label: the name, else "附件".
    static QString chipLabel(const api::Attachment& attachment);

signals:
    void changed();
    // The state emptied the text box (a message went out).
    void inputCleared();
    void notice(const QString& text);
    // The list should jump to its end after the next layout.
    void scrollToEndRequested();
    void previewRequested(const QString& title, const QString& serverAddress);

private:
    void add(const QString& role, const QString& content, const QList<api::Attachment>& attachments,
             bool human = false);
    void appendToken(const QString& text);
    void finalizeStreaming();
    void setBanner(const QString& text);
    void setHandoff(const QString& text);

    std::shared_ptr<core::Session> m_session;
    api::FeedbackSession m_feedback;
    FilePicker m_picker;

    QList<FbMsg> m_messages;
    QString m_input;
    QList<api::Attachment> m_pending;
    QPointer<api::SseStream> m_events;
    std::optional<int> m_streamingIndex;
    bool m_historyLoading = true;
    bool m_handedOff = false;
    std::optional<QString> m_banner;
    bool m_sending = false;
    bool m_started = false;
};

} // namespace vantrel::panels
