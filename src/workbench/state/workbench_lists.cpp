// The sidebar: its m_rows per m_pane, the search, the keyboard walk, the feature switches.
#include "workbench/state/workbench_lists.h"

#include "workbench/state/text_input.h"
#include "workbench/state/workbench_screen_state.h"

#include "api/json_read.h"
#include "core/intel_seen.h"

#include <algorithm>

namespace vantrel::workbench {

// The state is the QObject parent, so this object is deleted with it; the search field's TextInput
// is parented to this object in turn.
WorkbenchLists::WorkbenchLists(WorkbenchScreenState& state)
    : QObject(&state), m_state(state), m_searchInput(new TextInput(this)) {}

void WorkbenchLists::setEmployees(QList<api::DigitalEmployee> employees) {
    // Replaces the whole list; rows are not rebuilt here, only when buildRows runs again after the
    // notify.
    m_employees = std::move(employees);
    m_state.notify();
}

void WorkbenchLists::setPeers(QList<api::Peer> peers) {
    m_peers = std::move(peers);
    m_state.notify();
}

void WorkbenchLists::setGroups(QList<api::Group> groups) {
    m_groups = std::move(groups);
    m_state.notify();
}

void WorkbenchLists::showPane(PaneMode pane) {
    // The search text and cursor are kept across a pane change; the next buildRows looks for the
    // cursor's key in the new pane's rows and drops the cursor when that pane has no such row.
    m_pane = pane;
    m_state.notify();
}

void WorkbenchLists::intelSeen() {
    // Only the dot is cleared; m_intelLatestAt stays as the entry row's time.
    m_intelUnseen = false;
    m_state.notify();
}

bool WorkbenchLists::isEduEdition() const {
    return m_state.isEduEdition();
}

QDateTime WorkbenchLists::clockNow() const {
    return m_state.clockNow();
}

namespace {

const QString kColleaguesEnabled = QStringLiteral("colleagues_enabled");
const QString kGroupsEnabled = QStringLiteral("groups_enabled");
const QString kIntelEnabled = QStringLiteral("intel_enabled");

// The needle is already lower-cased by the callers, so only the text is lowered here; an empty
// needle would match everything, but callers only filter while m_searchText is not empty.
bool matches(const QString& text, const QString& needle) {
    return text.toLower().contains(needle);
}

// A missing or empty last message leaves the subtitle dimmed.
bool missingOrEmpty(const std::optional<QString>& text) {
    // Both a missing value and an empty string count, so a row with lastContent "" is dimmed like
    // one with none.
    return !text || text->isEmpty();
}

RowAvatar emojiAvatar(const QString& emoji) {
    RowAvatar avatar;
    avatar.text = emoji;
    avatar.emoji = true;
    return avatar;
}

// Busy digital m_employees first, then m_rows with a time, newest (greatest time text) first.
bool rowBefore(const ListRow& a, const ListRow& b) {
    // A busy mark counts only on DE rows; entry and group rows never set deId, so their busy flag
    // cannot lift them.
    const bool busyA = a.busy && a.deId.has_value();
    const bool busyB = b.busy && b.deId.has_value();
    if (busyA != busyB)
        return busyA;
    // Times are compared as text, so the order is the text order. For example, "10:05" comes
    // before "09:30", and a timed row comes before an untimed one.
    const bool timedA = !a.time.isEmpty();
    const bool timedB = !b.time.isEmpty();
    if (timedA != timedB)
        return timedA;
    // Two untimed rows return false both ways, so the stable_sort in mainPaneRows keeps them in
    // the order they were added.
    return timedA && a.time > b.time;
}

} // namespace

// Colours of the avatars are the view's (it holds the theme); the m_rows carry what to show.
QList<ListRow> WorkbenchLists::buildRows() {
    // Lists never loaded have no rows; the cursor's conversation is found again once they come.
    if (m_loadFailure) {
        // Only the index is reset; m_cursorKey is kept for the rebuild after a later successful
        // load.
        m_rows.clear();
        m_rowCursor = -1;
        return m_rows;
    }
    switch (m_pane) {
    case PaneMode::Groups:
        m_rows = groupsPaneRows();
        break;
    case PaneMode::Colleagues:
        m_rows = colleaguesPaneRows();
        break;
    case PaneMode::Main:
        m_rows = mainPaneRows();
        break;
    }
    // The cursor follows its conversation when a refresh moves it.
    if (!m_cursorKey.isEmpty())
        placeCursor(m_cursorKey);
    // The returned list is a copy of m_rows, which stays as the reference for the keyboard walk,
    // tapRow and navPosition.
    return m_rows;
}

void WorkbenchLists::placeCursor(QString key) {
    // Both are cleared first, so an empty or unmatched key leaves no cursor. This is also why the
    // key must be a copy when buildRows passes m_cursorKey itself.
    m_rowCursor = -1;
    m_cursorKey.clear();
    if (key.isEmpty())
        return;
    for (int i = 0; i < m_rows.size(); ++i) {
        // The first row whose key matches wins; keys carry a kind prefix ("de:", "group:",
        // "peer:", "member:", "entry:"), so ids of different kinds do not collide.
        if (m_rows.at(i).key == key) {
            m_rowCursor = i;
            m_cursorKey = key;
            return;
        }
    }
}

ListRow WorkbenchLists::groupRow(const api::Group& group) {
    ListRow row;
    row.avatar = emojiAvatar(QStringLiteral("👥"));
    row.title = group.name;
    if (group.lastContent)
        row.subtitle = *group.lastContent;
    else
        row.subtitle = group.type == QStringLiteral("all") ? QStringLiteral("同事 + 数字员工")
                                                           : QStringLiteral("仅同事");
    row.subtitleIsPlaceholder = missingOrEmpty(group.lastContent);
    row.time = group.lastAt.value_or(QString());
    row.key = QStringLiteral("group:") + QString::number(group.id);
    row.selected = m_state.conversation().kind() == ConvKind::Group &&
                   m_state.conversation().currentGroup() &&
                   m_state.conversation().currentGroup()->id == group.id;
    // The tap captures a guarded pointer and a copy of the group, so a tap after the state is
    // gone, or no longer mounted, does nothing.
    QPointer<WorkbenchScreenState> self(&m_state);
    row.onTap = [self, group] {
        if (self && self->mounted())
            self->selectGroup(group);
    };
    return row;
}

ListRow WorkbenchLists::memberRow(const api::Json& entry) {
    ListRow row;
    // The name comes from display_name or username as firstOf finds them; when neither reads as
    // text, the title is empty.
    const QString name =
        api::read::textOf(api::read::firstOf(entry, {"display_name", "username"})).value_or(QString());
    row.avatar.text = WorkbenchFrame::firstGrapheme(name);
    row.title = name;
    QStringList parts;
    if (const std::optional<QString> department = api::read::textOf(api::read::at(entry, "department"));
        department && !department->isEmpty())
        parts << *department;
    const bool admin = api::read::textOf(api::read::at(entry, "role")) == QStringLiteral("admin");
    parts << (admin ? QStringLiteral("管理员") : QStringLiteral("成员"));
    row.subtitle = parts.join(QStringLiteral(" · "));
    // A member row always shows its department and role as a dimmed subtitle, never a message.
    row.subtitleIsPlaceholder = true;
    // This "member:" key matches the key putCursorOnOpenConversation builds for a direct
    // conversation with no conversation id yet, so the cursor can land on the directory hit.
    row.key = QStringLiteral("member:") +
              api::read::textOf(api::read::at(entry, "id")).value_or(QString());
    QPointer<WorkbenchScreenState> self(&m_state);
    row.onTap = [self, entry] {
        if (self && self->mounted())
            self->selectMember(entry);
    };
    return row;
}

QList<ListRow> WorkbenchLists::mainPaneRows() {
    QList<ListRow> out;
    const bool edu = m_state.isEduEdition();
    const QString needle = m_searchText.toLower();
    const bool searching = !m_searchText.isEmpty();
    QPointer<WorkbenchScreenState> self(&m_state);

    for (const api::DigitalEmployee& de : std::as_const(m_employees)) {
        // In the education edition, a DE is listed only when deMatchesGrade accepts it for the top
        // bar's grade and track, with or without a search.
        if (edu && !deMatchesGrade(de))
            continue;
        if (searching) {
            // The search looks at the name, description, system prompt and role together. For
            // example, needle "math" matches a DE whose role alone holds "Math", because the
            // joined text is lower-cased.
            const QString haystack =
                QStringList{de.name, de.description, de.systemPrompt.value_or(QString()), de.role}.join(
                    QLatin1Char(' '));
            if (!matches(haystack, needle))
                continue;
        }
        ListRow row;
        row.avatar.emoji = true; // the view draws deAvatarFor's emoji on its colour for m_rows with a DE id
        row.title = de.name;
        row.suffix = de.ownerUsername;
        // The subtitle falls back to the description, which is then dimmed because lastContent is
        // missing or empty.
        row.subtitle = de.lastContent ? *de.lastContent : de.description;
        row.subtitleIsPlaceholder = missingOrEmpty(de.lastContent);
        row.time = de.lastAt.value_or(QString());
        row.selected = m_state.conversation().kind() == ConvKind::De && m_state.conversation().currentDe() &&
                       m_state.conversation().currentDe()->id == de.id;
        row.busy = isDeStreaming(de.id);
        row.deId = de.id;
        row.key = QStringLiteral("de:") + QString::number(de.id);
        row.onTap = [self, de] {
            if (self && self->mounted())
                self->selectDE(de);
        };
        out << std::move(row);
    }

    // Peers are not searched in this pane; while searching, directory hits and groups whose name
    // matches follow the DEs, and the entry rows are left out.
    if (searching) {
        if (!edu) {
            if (featureEnabled(kColleaguesEnabled)) {
                for (const api::Json& hit : std::as_const(m_searchHits))
                    out << memberRow(hit);
            }
            if (featureEnabled(kGroupsEnabled)) {
                for (const api::Group& group : std::as_const(m_groups)) {
                    if (matches(group.name, needle))
                        out << groupRow(group);
                }
            }
        }
    } else {
        // Entry rows lead to another pane or panel rather than a conversation; their "entry:" key
        // is built from the title.
        auto entryRow = [](const QString& emoji, const QString& title) {
            ListRow row;
            row.avatar = emojiAvatar(emoji);
            row.title = title;
            row.isEntry = true;
            row.key = QStringLiteral("entry:") + title;
            return row;
        };
        if (featureEnabled(kColleaguesEnabled)) {
            ListRow row = entryRow(QStringLiteral("👥"), QStringLiteral("同事"));
            // The colleagues entry previews the first peer in m_peers order, while its unread
            // badge sums every peer's unread count.
            const api::Peer* first = m_peers.isEmpty() ? nullptr : &m_peers.first();
            row.subtitle = first && first->lastContent ? *first->lastContent : QStringLiteral("同事私聊对话");
            row.subtitleIsPlaceholder = !first || missingOrEmpty(first->lastContent);
            row.time = first ? first->lastAt.value_or(QString()) : QString();
            for (const api::Peer& peer : std::as_const(m_peers))
                row.unread += peer.unread;
            row.onTap = [self] {
                if (self && self->mounted())
                    self->lists().showPane(PaneMode::Colleagues);
            };
            out << std::move(row);
        }
        if (featureEnabled(kGroupsEnabled)) {
            ListRow row = entryRow(QStringLiteral("🗨️"), QStringLiteral("群"));
            const api::Group* first = m_groups.isEmpty() ? nullptr : &m_groups.first();
            row.subtitle = first && first->lastContent ? *first->lastContent : QStringLiteral("群聊对话");
            row.subtitleIsPlaceholder = !first || missingOrEmpty(first->lastContent);
            row.time = first ? first->lastAt.value_or(QString()) : QString();
            row.onTap = [self] {
                if (self && self->mounted())
                    self->lists().showPane(PaneMode::Groups);
            };
            out << std::move(row);
        }
        if (m_isReceptionist) {
            ListRow row = entryRow(QStringLiteral("💬"), QStringLiteral("官网接待"));
            // For example, 3 waiting visitors give "3 个访客待接待", an undimmed subtitle and an unread
            // badge of 3; with 0, the placeholder text is dimmed.
            row.subtitle = m_receptionWaiting > 0
                               ? QString::number(m_receptionWaiting) + QStringLiteral(" 个访客待接待")
                               : QStringLiteral("官网访客转人工会话");
            row.subtitleIsPlaceholder = m_receptionWaiting <= 0;
            row.time = m_receptionLatest;
            row.unread = m_receptionWaiting;
            row.onTap = [self] {
                if (self)
                    self->frame().openReception();
            };
            out << std::move(row);
        }
        if (featureEnabled(kIntelEnabled)) {
            ListRow row = entryRow(QStringLiteral("📡"), QStringLiteral("行业情报"));
            row.subtitle = QStringLiteral("舆情 · 竞品 · 行业");
            row.subtitleIsPlaceholder = true;
            row.time = m_intelLatestAt;
            row.dot = m_intelUnseen;
            row.onTap = [self] {
                if (self)
                    self->frame().openIntel();
            };
            out << std::move(row);
        }
    }

    // The sort applies to DE, hit, group and entry rows alike, so entry rows are placed by their
    // time among the others.
    std::stable_sort(out.begin(), out.end(), rowBefore);
    return out;
}

QList<ListRow> WorkbenchLists::colleaguesPaneRows() {
    QList<ListRow> out;
    const QString needle = m_searchText.toLower();
    const bool searching = !m_searchText.isEmpty();
    QPointer<WorkbenchScreenState> self(&m_state);
    for (const api::Peer& peer : std::as_const(m_peers)) {
        // Only the peer's name is searched here; directory hits are added after the peers under
        // the same conditions as in mainPaneRows.
        if (searching && !matches(peer.name, needle))
            continue;
        ListRow row;
        row.avatar.text = WorkbenchFrame::firstGrapheme(peer.name);
        row.title = peer.name;
        row.subtitle = peer.lastContent.value_or(QString());
        row.subtitleIsPlaceholder = missingOrEmpty(peer.lastContent);
        row.time = peer.lastAt.value_or(QString());
        row.unread = peer.unread;
        // Peer rows are keyed by conversation id, so two peers with the same person but different
        // conversations get separate rows.
        row.key = QStringLiteral("peer:") + QString::number(peer.conversationId);
        row.selected = m_state.conversation().currentPeer() &&
                       m_state.conversation().currentPeer()->conversationId == peer.conversationId;
        row.onTap = [self, peer] {
            if (self && self->mounted())
                self->selectPeer(peer);
        };
        out << std::move(row);
    }
    if (searching && !m_state.isEduEdition() && featureEnabled(kColleaguesEnabled)) {
        for (const api::Json& hit : std::as_const(m_searchHits))
            out << memberRow(hit);
    }
    return out;
}

QList<ListRow> WorkbenchLists::groupsPaneRows() {
    QList<ListRow> out;
    // The groups pane shows every group with no search filter; searchHint gives it its own hint,
    // and showsSearchHits excludes it.
    for (const api::Group& group : std::as_const(m_groups))
        out << groupRow(group);
    return out;
}

QString WorkbenchLists::emptyListText() const {
    switch (m_pane) {
    case PaneMode::Groups:
        return QStringLiteral("暂无群");
    case PaneMode::Colleagues:
        // searchFailure is empty while the search text is empty, so a failure shows here only
        // during a search.
        if (const std::optional<QString> failure = searchFailure())
            return QStringLiteral("搜索失败：") + *failure;
        return QStringLiteral("暂无同事会话");
    case PaneMode::Main:
        break;
    }
    if (m_searchText.isEmpty())
        return QStringLiteral("暂无会话");
    // Nothing matched here, and the directory could not be asked: no match is not known.
    if (const std::optional<QString> failure = searchFailure())
        return QStringLiteral("搜索失败：") + *failure;
    return m_state.isEduEdition() ? QStringLiteral("没有匹配的老师")
                                  : QStringLiteral("没有匹配的数字员工、同事或群");
}

QString WorkbenchLists::searchHint() const {
    if (m_pane == PaneMode::Groups)
        return QStringLiteral("搜索群");
    return m_state.isEduEdition() ? QStringLiteral("搜索老师 / 知识点 / 资料")
                                  : QStringLiteral("搜索数字员工 / 同事 / 群");
}

// Every change of the field's text. A reply is applied only while its text is still the search
// text, so that a slow reply to an older text never replaces the hits of a newer one.
QCoro::Task<> WorkbenchLists::onSearch(QString text) {
    // An unmounted state takes no text at all, so even the local filter is not changed.
    if (!m_state.mounted())
        co_return;
    // The local filter applies at once, before any reply: old hits and the old failure are
    // dropped, and a change is announced.
    setSearchText(text);
    // The trimmed text is kept to check, after the await, that no newer text has replaced it.
    const QString query = m_searchText;
    if (query.isEmpty())
        co_return;

    // The reply is awaited here; found is then tested for failure, and its error text becomes
    // m_searchFailure.
    QCoro::Task<Outcome<api::Json>> call = settle(this, m_state.api().with(this).directory(query));
    const Outcome<api::Json> found = co_await call;
    // For example, a reply for "li" that arrives after the field reads "lin" is dropped without a
    // trace.
    if (!m_state.mounted() || m_searchText != query)
        co_return;
    // A failed search is told; the local matches stay.
    if (!found) {
        m_searchFailure = found.error();
        m_state.notify();
        co_return;
    }
    const api::Json& reply = found.value();
    // The signed-in user's own id as text, so the user never appears among the directory hits.
    const QString me = m_state.user() ? QString::number(m_state.user()->id) : QString();
    QList<api::Json> hits;
    // A reply that is not an array, or entries that are not objects, give no hits rather than a
    // failure.
    if (reply.is_array()) {
        for (const api::Json& entry : reply) {
            if (!entry.is_object())
                continue;
            if (api::read::textOf(api::read::at(entry, "id")).value_or(QString()) == me)
                continue;
            hits << entry;
        }
    }
    m_searchHits = std::move(hits);
    m_state.notify();
}

void WorkbenchLists::setSearchText(const QString& text) {
    // Surrounding spaces are trimmed, so "  " clears the search just as "" does.
    m_searchText = text.trimmed();
    m_searchHits.clear();
    m_searchFailure.reset();
    m_state.notify();
}

bool WorkbenchLists::showsSearchHits() const {
    // Hits are listed only in the main and colleagues panes, outside the education edition, and
    // only while the colleagues switch is on; mainPaneRows and colleaguesPaneRows follow the same
    // conditions.
    return m_pane != PaneMode::Groups && !m_state.isEduEdition() && featureEnabled(kColleaguesEnabled);
}

std::optional<QString> WorkbenchLists::searchFailure() const {
    if (m_searchText.isEmpty() || !showsSearchHits())
        return std::nullopt;
    return m_searchFailure;
}

// The row the walk stands on: the cursor, else the first selected row.
std::optional<int> WorkbenchLists::navPosition() const {
    // A set cursor takes precedence over the selection, even when the selected row is elsewhere.
    if (m_rowCursor >= 0)
        return m_rowCursor;
    for (int i = 0; i < m_rows.size(); ++i) {
        if (m_rows.at(i).selected)
            return i;
    }
    return std::nullopt;
}

bool WorkbenchLists::onListKey(int direction) {
    if (!m_state.mounted() || direction == 0)
        return false;
    // The rows are rebuilt first, so the walk moves over what the pane lists now.
    buildRows();
    const int count = int(m_rows.size());
    if (count == 0)
        return false;
    const std::optional<int> current = navPosition();
    int next = 0;
    // The walk stops at both ends. For example, with 5 rows and the cursor on row 4, Down keeps 4
    // and nothing happens, though the key still counts as handled. With no position, Down goes to
    // row 0 and Up goes to row 4.
    if (direction > 0)
        next = current ? std::min(*current + 1, count - 1) : 0;
    else
        next = current ? std::max(*current - 1, 0) : count - 1;
    if (!current || next != *current) {
        // The row is a copy, so its key and action stay valid whatever placeCursor or the action
        // does to m_rows.
        const ListRow row = m_rows.at(next);
        placeCursor(row.key);
        // Walking onto an entry row only moves the cursor; it does not switch panes or open a
        // panel. Other rows open their conversation as the walk passes.
        if (!row.isEntry && row.onTap)
            row.onTap();
        m_state.notify();
        // The action may have unmounted the state or rebuilt the rows, so the scroll is asked for
        // only when a cursor still stands.
        if (m_state.mounted() && m_rowCursor >= 0)
            emit rowIntoViewRequested(m_rowCursor);
    }
    return true;
}

void WorkbenchLists::putCursorOnOpenConversation() {
    const OpenConversation& open = m_state.conversation();
    QString key;
    if (open.kind() == ConvKind::De && open.currentDe())
        key = QStringLiteral("de:") + QString::number(open.currentDe()->id);
    else if (open.kind() == ConvKind::Group && open.currentGroup())
        key = QStringLiteral("group:") + QString::number(open.currentGroup()->id);
    else if (open.kind() == ConvKind::Dm && open.currentPeer())
        key = open.currentPeer()->conversationId > 0
                  ? QStringLiteral("peer:") + QString::number(open.currentPeer()->conversationId)
                  : QStringLiteral("member:") + QString::number(open.currentPeer()->peerId);
    // Found again in the rows of the next build, wherever they put it.
    m_cursorKey = key;
    // If m_rows lists the key more than once, the loop has no break, so the last match is kept.
    m_rowCursor = -1;
    for (int i = 0; i < m_rows.size(); ++i) {
        if (!key.isEmpty() && m_rows.at(i).key == key)
            m_rowCursor = i;
    }
    m_state.notify();
}

// A click (or Enter) on row `index` of `m_rows`: its action, then the cursor, then the list's focus.
void WorkbenchLists::tapRow(int index) {
    if (!m_state.mounted() || index < 0 || index >= m_rows.size())
        return;
    // The row is a copy, because the action may change m_rows.
    const ListRow row = m_rows.at(index);
    if (row.onTap)
        row.onTap();
    // The action may leave the state unmounted; nothing after it runs then.
    if (!m_state.mounted())
        return;
    // Tapping an entry row leaves no cursor, because its pane change would make the entry's key
    // meaningless.
    placeCursor(row.isEntry ? QString() : row.key);
    m_state.notify();
    emit listFocusRequested();
}

// A switch is on unless the user's governance map holds a boolean under its key; the education
// edition has none of the three sidebar switches.
bool WorkbenchLists::featureEnabled(const QString& key) const {
    // The education edition turns these three off whatever the governance map says; other keys
    // still read the map.
    if (m_state.isEduEdition() &&
        (key == kColleaguesEnabled || key == kGroupsEnabled || key == kIntelEnabled))
        return false;
    // With no user, no governance map, or a map that is not an object, every switch is on.
    if (!m_state.user() || !m_state.user()->governance || !m_state.user()->governance->is_object())
        return true;
    const api::Json& value = api::read::at(*m_state.user()->governance, key.toUtf8().constData());
    // For example, {"groups_enabled": false} turns groups off, while {"groups_enabled": "no"} is
    // not a boolean and leaves them on.
    return value.is_boolean() ? value.get<bool>() : true;
}

bool WorkbenchLists::deMatchesGrade(const api::DigitalEmployee& employee) const {
    const QString deGrade = employee.grade.value_or(QString());
    // A DE without a grade is shown only if it is the platform assistant, whatever grade is
    // picked.
    if (deGrade.isEmpty())
        return employee.isPlatformAssistant;
    const QString& grade = m_state.frame().grade();
    const QString& track = m_state.frame().track();
    if (deGrade != grade)
        return false;
    if (!WorkbenchFrame::isHighSchoolGrade(deGrade))
        return true;
    const QString deTrack = employee.track.value_or(QString());
    // For example, with grade "高二" and track "文科" picked, a "高二" DE with track "文科" matches, and
    // one with no track does not. A DE with no track matches only when the picked track is "理科".
    if (!deTrack.isEmpty())
        return deTrack == track;
    return track == QStringLiteral("理科");
}

bool WorkbenchLists::isDeStreaming(qint64 deId) const {
    // The busy mark follows the replies' state per DE id, so a row shows busy while that DE is
    // streaming.
    return m_state.replies().isBusy(deId);
}

} // namespace vantrel::workbench
