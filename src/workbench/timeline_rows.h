#pragma once

// The rows of the chat timeline that the timeline view places for what is on screen: a message
// bubble (sender line, body box, attachments, time line, exercise strip), the inline approval card
// and the "加载更早的消息" button. Each lays its children out by hand for a width and reports the
// height it needs, so that the timeline measures a row without a layout pass.

#include "api/chat_records.h"
#include "api/workflow_records.h"
#include "workbench/rendered_body.h"

#include <QFrame>
#include <QPointer>
#include <functional>
#include <memory>
#include <optional>

class QPushButton;

namespace vantrel::core {
class ApprovalDecisions;
}

class QLabel;
class QLineEdit;
class QPushButton;

namespace vantrel::api {
class ApiClient;
}

namespace vantrel::workbench {

class BodyView;
class TypingDots;

// What a message row shows, decided by the timeline from the state.
struct MessageLook {
    bool mine = false;
    bool streaming = false;
    bool aiChipInTime = false;          // the "AI" chip on the time line (a DE's reply)
    std::optional<QString> senderLabel; // group conversations
    bool senderIsAi = false;            // the "AI" chip after the sender label
    QString time;
    std::optional<QString> sendFailure; // the server did not take the user's message: why
    bool operator==(const MessageLook&) const = default;
};

class MessageRow : public QWidget {
    Q_OBJECT
public:
    using MenuBuilder =
        std::function<void(const api::Message& message, QWidget* anchor, const QPoint& globalPos)>;

    // Shows an attachment of the message in a viewer (its shown name, its address).
    using AttachmentOpener = std::function<void(QString title, QString address)>;

    MessageRow(std::shared_ptr<api::ApiClient> api, MenuBuilder menu, AttachmentOpener openAttachment = {},
               QWidget* parent = nullptr);

    // Shows a message (a new one or a new revision of the same one). `parts` is the message's
    // rendered text from the timeline's cache: one body, or for a reply being streamed its
    // finished paragraphs and the paragraph still growing, stacked.
    void show(const api::Message& message, quint64 revision, const MessageLook& look,
              QList<std::shared_ptr<RenderedBody>> parts);
    quint64 revision() const { return m_revision; }
    const MessageLook& look() const { return m_look; }
    const api::Message& message() const { return m_message; }
    // The view of the body's last part (none without a body).
    BodyView* bodyView() const { return m_bodies.isEmpty() ? nullptr : m_bodies.last(); }
    const QList<BodyView*>& bodyViews() const { return m_bodies; }

    // The exercise strip under the bubble (owned by the timeline, which keeps it while this row
    // goes and comes back); null: none.
    void setStrip(QWidget* strip);
    QWidget* strip() const { return m_strip; }

    // Places the children for `width` and gives the height the row needs.
    int layoutFor(int width);

    // Whether the body box is drawn for a message.
    static bool bodyShown(const api::Message& message, bool streaming);
    // A guess of a row's height at a width without building anything.
    static int estimate(const api::Message& message, const MessageLook& look, qreal bodyHeight);
    // The widest text the body may take in a row of `width`.
    static qreal bodyMaxWidth(int width);

protected:
    void paintEvent(QPaintEvent* event) override;
    void contextMenuEvent(QContextMenuEvent* event) override;

private:
    void rebuildAttachments();

    std::shared_ptr<api::ApiClient> m_api;
    MenuBuilder m_menu;
    AttachmentOpener m_openAttachment;
    api::Message m_message;
    quint64 m_revision = ~quint64(0);
    MessageLook m_look;
    QLabel* m_sender;
    QLabel* m_senderChip;
    QList<BodyView*> m_bodies;
    bool m_hasBody = false;
    TypingDots* m_dots = nullptr;
    QWidget* m_attachments;
    QList<QWidget*> m_thumbs;
    QLabel* m_timeChip;
    QLabel* m_time;
    QLabel* m_failure; // under the time line: the message did not go out
    QPointer<QWidget> m_strip;
    QRect m_box;    // the body box, in this row
    QRect m_column; // the bubble's column down to its time line: where its menu opens
};

// "🔐 需要你审批" with the approval's title and description, "批准", "拒绝" and the reason field.
// The buttons are disabled while a decision on the approval is on its way, from any screen.
class ApprovalCard : public QFrame {
    Q_OBJECT
public:
    ApprovalCard(const api::Approval& approval, const core::ApprovalDecisions& decisions,
                 QWidget* parent = nullptr);
    QLineEdit* reasonField() const { return m_reason; }
    int layoutFor(int width);
    // Shows the approval's state: a pending one offers its decision; a decided one shows its
    // status instead. Gives whether what the card shows changed.
    bool showApproval(const api::Approval& approval);

signals:
    void decided(qint64 approvalId, api::Decision decision, const std::optional<QString>& reason);

private:
    qint64 m_id;
    QString m_status;
    QLabel* m_heading;
    QLabel* m_tag;
    QLineEdit* m_reason;
    QPushButton* m_approve;
    QPushButton* m_reject;
};

// The first row while older messages exist.
class LoadMoreRow : public QWidget {
    Q_OBJECT
public:
    explicit LoadMoreRow(QWidget* parent = nullptr);
    QPushButton* button() const { return m_button; }
    int layoutFor(int width);

signals:
    void clicked();

private:
    QPushButton* m_button;
};

} // namespace vantrel::workbench
