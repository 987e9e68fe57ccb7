// The composer: its text, attachments and uploads, the busy mark, the hint and the mentions.
#include "workbench/state/workbench_composer.h"

#include "api/json_read.h"
#include "workbench/state/workbench_screen_state.h"

#include <QRegularExpression>
#include <algorithm>
#include <utility>

namespace vantrel::workbench {

// The composer is a child of the screen state, so Qt deletes it with the state; the text input is
// in turn a child of the composer.
WorkbenchComposer::WorkbenchComposer(WorkbenchScreenState& state)
    : QObject(&state), m_state(state), m_input(new TextInput(this)) {}

void WorkbenchComposer::changed() {
    // composerChanged() fires only while the state is mounted, so edits made after the screen is
    // gone change the fields without any signal.
    if (m_state.mounted())
        emit composerChanged();
}

// ---- the text --------------------------------------------------------------------------------

void WorkbenchComposer::edit(const QString& text, int caret) {
    m_input->set(text, caret);
    // Typed text goes through onInputChanged() so the mention popup follows it; setText() and
    // addLine() replace the text without opening, moving or closing the popup.
    onInputChanged();
}

void WorkbenchComposer::setText(const QString& text, int caret) {
    m_input->set(text, caret);
}

void WorkbenchComposer::addLine(const QString& line) {
    const QString text = m_input->text();
    // For example, text "a" and line "b" give "a\nb", and an empty text with line "b" gives just
    // "b".
    m_input->set(text.isEmpty() ? line : text + QLatin1Char('\n') + line);
}

// ---- attachments -----------------------------------------------------------------------------

QList<api::Attachment> WorkbenchComposer::takeAttachments() {
    // std::exchange leaves the composer with an empty list, and the signal fires only when there
    // was something to take.
    QList<api::Attachment> taken = std::exchange(m_attachments, {});
    if (!taken.isEmpty())
        changed();
    return taken;
}

void WorkbenchComposer::removeAttachment(int index) {
    // An index outside the list is ignored and emits no signal.
    if (index < 0 || index >= m_attachments.size())
        return;
    QList<api::Attachment> rest = m_attachments;
    rest.removeAt(index);
    m_attachments = std::move(rest);
    changed();
}

WorkbenchComposer::Draft WorkbenchComposer::setAside() {
    // Only the attachments leave; the text and caret stay in the input. The caret is the raw one,
    // so it may be -1, unlike draftOf(), which reads the effective caret.
    Draft draft{m_input->text(), m_input->caret(), std::exchange(m_attachments, {})};
    return draft;
}

void WorkbenchComposer::putBack(const Draft& draft) {
    m_input->set(draft.text, draft.caret);
    m_attachments = draft.attachments;
    changed();
}

WorkbenchComposer::Draft WorkbenchComposer::draftOf(const QString& key) const {
    // The open conversation's draft is read live from the input. For any other key it is the kept
    // one, or an empty Draft with caret -1 when nothing is kept.
    if (key == m_draftKey)
        return {m_input->text(), m_input->effectiveCaret(), m_attachments};
    return m_drafts.value(key);
}

void WorkbenchComposer::setDraftOf(const QString& key, Draft draft) {
    // The open conversation's draft goes straight into the composer through putBack(), which emits
    // the signal.
    if (key == m_draftKey) {
        putBack(draft);
        return;
    }
    // A draft with no text and no attachments is dropped, so m_drafts only holds drafts with
    // content; a caret alone does not keep an entry.
    if (draft.text.isEmpty() && draft.attachments.isEmpty())
        m_drafts.remove(key);
    else
        m_drafts.insert(key, std::move(draft));
}

void WorkbenchComposer::showDraftOf(const QString& key) {
    if (key == m_draftKey)
        return;
    // The left draft is read while m_draftKey still names it, so draftOf() returns the live
    // composer. Only after the key changes does setDraftOf() store it in m_drafts instead of
    // putting it back.
    const QString leftKey = m_draftKey;
    const Draft left = draftOf(leftKey);
    m_draftKey = key;
    setDraftOf(leftKey, left);
    // take() removes the opened conversation's kept draft. When none is kept, the empty Draft
    // clears the composer.
    putBack(m_drafts.take(key));
}

void WorkbenchComposer::putUnsentBack(const QString& key, const QString& text,
                                      const QList<api::Attachment>& attachments) {
    const Draft typed = draftOf(key);
    Draft draft;
    if (typed.text.isEmpty()) {
        draft.text = text;
    } else {
        draft.text = text + QLatin1Char('\n') + typed.text;
        // The caret keeps its place in the typed text. With unsent "hi" and typed "yo" at caret 1,
        // the text is "hi\nyo" and the caret is 2+1+1=4. With caret -1 it goes to the end:
        // 2+1+2=5. When nothing was typed, the caret stays -1.
        draft.caret = int(text.size()) + 1 + (typed.caret < 0 ? int(typed.text.size()) : typed.caret);
    }
    draft.attachments = attachments + typed.attachments;
    setDraftOf(key, std::move(draft));
}

void WorkbenchComposer::uploadEnded(const QString& key, const Outcome<QList<api::Attachment>>& added,
                                    const QString& failure) {
    if (!m_state.mounted())
        return;
    // Removing the key lets uploading() answer false again for that conversation.
    m_uploadsFor.remove(key);
    if (added) {
        Draft draft = draftOf(key);
        QList<api::Attachment> next = draft.attachments;
        next.append(added.value());
        // For the open conversation, draftOf() returned a copy of m_attachments, so the longer
        // list is assigned directly. Other conversations get it through their kept draft.
        if (key == m_draftKey) {
            m_attachments = std::move(next);
        } else {
            draft.attachments = std::move(next);
            setDraftOf(key, std::move(draft));
        }
    } else {
        // On failure the notice is the caller's prefix followed by the error text.
        m_state.showNotice(failure + added.error());
    }
    changed();
}

QCoro::Task<> WorkbenchComposer::uploadPasted(QByteArray png) {
    if (uploading() || png.isEmpty() || !m_state.mounted())
        co_return;
    // The key is taken before the await, so the attachments join the conversation the paste
    // happened in even if the user opens another one meanwhile. Only that conversation is blocked
    // from a second upload.
    const QString key = m_draftKey;
    m_uploadsFor.insert(key);
    changed();
    // The file name is the current clock time in milliseconds since the epoch.
    const QString name = QStringLiteral("pasted-%1.png").arg(m_state.clockNow().toMSecsSinceEpoch());
    // The upload the user asked for runs to its end.
    QCoro::Task<Outcome<QList<api::Attachment>>> call = settle(this, m_state.api().uploadBytes(name, png));
    uploadEnded(key, co_await call, QStringLiteral("图片粘贴上传失败："));
}

QCoro::Task<> WorkbenchComposer::uploadFiles(QStringList paths) {
    if (uploading() || paths.isEmpty() || !m_state.mounted())
        co_return;
    // As with a paste, the conversation is fixed before the await and marked as uploading until
    // uploadEnded().
    const QString key = m_draftKey;
    m_uploadsFor.insert(key);
    changed();
    QCoro::Task<Outcome<QList<api::Attachment>>> call = settle(this, m_state.api().upload(paths));
    uploadEnded(key, co_await call, QStringLiteral("附件上传失败："));
}

// ---- the busy mark and the hint ----------------------------------------------------------------

void WorkbenchComposer::setBusy(bool busy) {
    // Setting the same value again emits nothing.
    if (m_busy == busy)
        return;
    m_busy = busy;
    changed();
}

bool WorkbenchComposer::stopShown() const {
    // The stop button shows while busy in every conversation kind except Dm.
    return m_busy && m_state.conversation().kind() != ConvKind::Dm;
}

bool WorkbenchComposer::maySend() const {
    return !m_busy && inputEnabled();
}

bool WorkbenchComposer::inputEnabled() const {
    const OpenConversation& open = m_state.conversation();
    // Only a Group without a conversation id refuses input.
    return !(open.kind() == ConvKind::Group && !open.convId());
}

QString WorkbenchComposer::hint() const {
    const OpenConversation& open = m_state.conversation();
    // A direct conversation is with a colleague, also once its conversation id is known: its
    // hint never offers the message as a task for a digital employee.
    if (open.kind() == ConvKind::Dm && (!open.convId() || open.currentPeer())) {
        if (const std::optional<api::Peer>& peer = open.currentPeer())
            return QStringLiteral("给 ") + peer->name +
                   QStringLiteral(" 发送消息，回车发送（Shift+Enter 换行，Ctrl/Cmd+V 粘贴图片）");
        return QStringLiteral("请先选择左侧会话");
    }
    // An open DE conversation sends to its DE also before its session is known (a first
    // conversation, or one whose first reply failed before its session could be learnt).
    if (open.convId() || (open.kind() == ConvKind::De && open.currentDe())) {
        return m_state.isEduEdition()
                   ? QStringLiteral(
                         "向老师提问，或让老师出题练习（回车发送，Shift+Enter 换行，Ctrl/Cmd+V 粘贴图片）")
                   : QStringLiteral("给数字员工下达任务，回车发送（Shift+Enter 换行，Ctrl/Cmd+V 粘贴图片）");
    }
    return QStringLiteral("请先选择左侧会话");
}

// ---- mentions --------------------------------------------------------------------------------

void WorkbenchComposer::onInputChanged() {
    if (!m_state.mounted())
        return;
    // The popup opens or stays open even with no candidates; the highlight is then -1, otherwise
    // the first item.
    if (const auto context = mentionContext()) {
        m_mentionStart = context->first;
        m_mentionItems = mentionCandidates(context->second);
        m_mentionIndex = m_mentionItems.isEmpty() ? -1 : 0;
        m_mentionOpen = true;
        changed();
    } else if (m_mentionOpen) {
        closeMention();
    }
}

std::optional<std::pair<int, QString>> WorkbenchComposer::mentionContext() const {
    // Mentions exist only in a group conversation with its group loaded.
    if (m_state.conversation().kind() != ConvKind::Group || !m_state.conversation().currentGroup())
        return std::nullopt;
    const QString text = m_input->text();
    const QString before = text.left(m_input->effectiveCaret());
    const int at = int(before.lastIndexOf(QLatin1Char('@')));
    if (at < 0)
        return std::nullopt;
    // The query runs from the last "@" before the caret to the caret. For "hi @zh" it gives (3,
    // "zh"). For "hi @zh an" the query holds a space, so there is no mention.
    const QString query = before.mid(at + 1);
    static const QRegularExpression space(QStringLiteral(R"(\s)"));
    if (query.contains(space))
        return std::nullopt;
    return std::pair<int, QString>(at, query);
}

QList<MentionItem> WorkbenchComposer::mentionCandidates(const QString& query) const {
    const QString q = query.toLower();
    QList<MentionItem> items;
    for (const api::Json& entry : m_state.lists().directory()) {
        const QString name =
            api::read::textOf(api::read::firstOf(entry, {"display_name", "username"})).value_or(QString());
        const QString department =
            api::read::textOf(api::read::at(entry, "department")).value_or(QString()).toLower();
        // Colleagues match the lowercased query in their name or department. An empty query keeps
        // all of them.
        if (!q.isEmpty() && !name.toLower().contains(q) && !department.contains(q))
            continue;
        items.append(MentionItem{name, QStringLiteral("同事")});
    }
    const std::optional<api::Group>& group = m_state.conversation().currentGroup();
    // Digital employees are offered only in a group of type "all", matched by name alone, and
    // listed after the colleagues.
    if (group && group->type == QStringLiteral("all")) {
        for (const api::DigitalEmployee& e : m_state.lists().employees()) {
            if (e.name.toLower().contains(q))
                items.append(MentionItem{e.name, QStringLiteral("数字员工")});
        }
    }
    return items;
}

void WorkbenchComposer::selectMention(const MentionItem& item) {
    if (m_mentionStart < 0)
        return;
    const QString text = m_input->text();
    // The start is clamped to the text and the caret kept at or after it. For "hi @zh there" with
    // caret 6, choosing "Zhang" gives "hi @Zhang  there" with the caret at 3+7=10.
    const int start = std::min(m_mentionStart, int(text.size()));
    const int caret = std::max(m_input->effectiveCaret(), start);
    const QString inserted = QStringLiteral("@") + item.label + QLatin1Char(' ');
    // Closed first: the change of the text that follows finds no popup to close.
    closeMention();
    m_input->set(text.left(start) + inserted + text.mid(caret), start + int(inserted.size()));
    changed();
}

void WorkbenchComposer::closeMention() {
    // The signal fires only if something was open or held.
    const bool was = m_mentionOpen || !m_mentionItems.isEmpty() || m_mentionStart >= 0;
    m_mentionOpen = false;
    m_mentionItems.clear();
    m_mentionIndex = -1;
    m_mentionStart = -1;
    if (was)
        changed();
}

bool WorkbenchComposer::moveMention(int delta) {
    const int n = int(m_mentionItems.size());
    if (n == 0)
        return false;
    // The double modulo wraps negative steps. With 3 items, index 0 and delta -1 give 2; with
    // index -1 and delta 1 the highlight goes to 0.
    m_mentionIndex = ((m_mentionIndex + delta) % n + n) % n;
    changed();
    return true;
}

} // namespace vantrel::workbench
