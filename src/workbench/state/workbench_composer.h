#pragma once

// The composer of the open conversation: the text being typed (with its caret), the attachments
// waiting to be sent and their uploads, the mark that a reply or a message is on its way, and the
// @-mention popup of a group conversation. Every conversation keeps its own draft (its text, caret
// and attachments): opening another one shows that one's. Every change is announced by
// composerChanged(), so a keystroke redraws the composer alone; sending itself belongs to the
// state, which takes the composer's text and attachments.

#include "api/chat_records.h"
#include "platform/async.h"
#include "workbench/state/text_input.h"
#include "workbench/state/workbench_records.h"

#include <QByteArray>
#include <QHash>
#include <QList>
#include <QObject>
#include <QSet>
#include <QString>
#include <QStringList>
#include <optional>
#include <qcoro/qcorotask.h>
#include <utility>

namespace vantrel::workbench {

class WorkbenchScreenState;

class WorkbenchComposer : public QObject {
    Q_OBJECT
public:
    explicit WorkbenchComposer(WorkbenchScreenState& state);

    // ---- the text ------------------------------------------------------------------------------
    // The text and caret, mirrored by the view's field.
    const TextInput& input() const { return *m_input; }
    // What the user typed in the view's field: text and caret; the mention popup follows.
    void edit(const QString& text, int caret);
    // Replaces the text (the caret -1: at its end).
    void setText(const QString& text, int caret = -1);
    void clearText() { m_input->clear(); }
    // A line after the text typed so far (the whole text when there is none).
    void addLine(const QString& line);

    // ---- attachments -------------------------------------------------------------------------
    const QList<api::Attachment>& attachments() const { return m_attachments; }
    // An upload for the open conversation runs.
    bool uploading() const { return m_uploadsFor.contains(m_draftKey); }
    // The attachments go with the message being sent; the composer has none left.
    QList<api::Attachment> takeAttachments();
    // One removed (a new list without it).
    void removeAttachment(int index);
    // A pasted image's bytes (PNG) are uploaded as "pasted-<ms since the epoch>.png"; ignored while
    // an upload for the open conversation runs. What an upload gives joins the draft of the
    // conversation it was started in.
    QCoro::Task<> uploadPasted(QByteArray png);
    // The files picked in the file picker are uploaded; ignored while an upload for the open
    // conversation runs.
    QCoro::Task<> uploadFiles(QStringList paths);

    // What the user had in the composer while another text is sent in its place.
    struct Draft {
        QString text;
        int caret = -1;
        QList<api::Attachment> attachments;
    };
    // The draft is noted and its attachments leave the composer (the text stays until replaced).
    Draft setAside();
    // The noted draft comes back: its text, caret and attachments.
    void putBack(const Draft& draft);

    // ---- one draft per conversation -------------------------------------------------------------
    // The conversation whose draft the composer shows ("" before the first is opened).
    const QString& draftKey() const { return m_draftKey; }
    // Conversation `key` is opened: the draft of the one left is kept, and the one kept for `key`
    // shows (an empty composer when there is none). The same conversation again changes nothing.
    void showDraftOf(const QString& key);
    // A message to conversation `key` that the server did not take comes back in front of what
    // was typed there meanwhile, with its attachments before the waiting ones: in the composer
    // while that conversation is open, else in its kept draft.
    void putUnsentBack(const QString& key, const QString& text, const QList<api::Attachment>& attachments);

    // ---- a reply or a message on its way ------------------------------------------------------
    // The send is refused meanwhile.
    bool busy() const { return m_busy; }
    void markBusy() { setBusy(true); }
    void markIdle() { setBusy(false); }
    // The stop button takes the send button's place: while busy, but in a direct conversation.
    bool stopShown() const;
    // Whether the open conversation may send now.
    bool maySend() const;
    // The input takes text in every conversation but a group without its id. A running reply
    // only refuses the send: the input keeps the keyboard meanwhile.
    bool inputEnabled() const;
    // The input's hint.
    QString hint() const;

    // ---- mentions ------------------------------------------------------------------------------
    bool mentionOpen() const { return m_mentionOpen; }
    const QList<MentionItem>& mentionItems() const { return m_mentionItems; }
    // The highlighted candidate, -1 for none.
    int mentionIndex() const { return m_mentionIndex; }
    // Where the "@" of the popup's query stands in the text, -1 while it is closed.
    int mentionStart() const { return m_mentionStart; }
    // The text or caret changed: the popup opens, follows the query or closes.
    void onInputChanged();
    // The "@" position and the query before the caret, in a group conversation.
    std::optional<std::pair<int, QString>> mentionContext() const;
    QList<MentionItem> mentionCandidates(const QString& query) const;
    // "@label " replaces the query; the popup closes.
    void selectMention(const MentionItem& item);
    void closeMention();
    // Moves the highlight by `delta`, wrapping around; false without candidates.
    bool moveMention(int delta);

signals:
    // The text's popup, the attachments, the upload or the busy mark changed.
    void composerChanged();

private:
    // An upload for conversation `key` ended: its attachments join that conversation's, or
    // `failure` and the reason are shown.
    void uploadEnded(const QString& key, const Outcome<QList<api::Attachment>>& added, const QString& failure);
    // The draft of conversation `key`: the composer's own while it is open, else the kept one.
    Draft draftOf(const QString& key) const;
    void setDraftOf(const QString& key, Draft draft);
    void setBusy(bool busy);
    void changed();

    WorkbenchScreenState& m_state;
    TextInput* m_input;
    QList<api::Attachment> m_attachments;
    QString m_draftKey;
    QHash<QString, Draft> m_drafts; // of the conversations not open, only those with something in them
    QSet<QString> m_uploadsFor;     // the conversations whose upload runs
    bool m_busy = false;
    bool m_mentionOpen = false;
    QList<MentionItem> m_mentionItems;
    int m_mentionIndex = -1;
    int m_mentionStart = -1;
};

} // namespace vantrel::workbench
