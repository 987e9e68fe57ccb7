// The sidebar: its rows per pane, the search, the keyboard walk, the feature switches.
#include "workbench/state/workbench_screen_state.h"

#include "api/json_read.h"
#include "core/intel_seen.h"

#include <algorithm>

namespace vantrel::workbench {

namespace {

// These keys are looked up in the user's governance map by featureEnabled. The education edition
// turns all three off.
const QString kColleaguesEnabled = QStringLiteral("colleagues_enabled");
const QString kGroupsEnabled = QStringLiteral("groups_enabled");
const QString kIntelEnabled = QStringLiteral("intel_enabled");

// Only text is lowercased here, so callers must pass a needle that is already lowercase, as every
// caller does with searchText.toLower().
bool matches(const QString& text, const QString& needle) {
    return text.toLower().contains(needle);
}

// A missing or empty last message leaves the subtitle dimmed.
bool missingOrEmpty(const std::optional<QString>& text) {
    return !text || text->isEmpty();
}

RowAvatar emojiAvatar(const QString& emoji) {
    RowAvatar avatar;
    avatar.text = emoji;
    avatar.emoji = true;
    return avatar;
}

// Busy digital employees first, then rows with a time, newest (greatest time text) first.
bool rowBefore(const ListRow& a, const ListRow& b) {
    // A busy flag counts only on rows that carry a DE id, so entry rows and group rows never jump
    // ahead as busy.
    const bool busyA = a.busy && a.deId.has_value();
    const bool busyB = b.busy && b.deId.has_value();
    if (busyA != busyB)
        return busyA;
    const bool timedA = !a.time.isEmpty();
    const bool timedB = !b.time.isEmpty();
    if (timedA != timedB)
        return timedA;
    // Times are compared as strings. Two untimed rows return false both ways, so stable_sort keeps
    // them in the order they were built.
    return timedA && a.time > b.time;
}

} // namespace

// Colours of the avatars are the view's (it holds the theme); the rows carry what to show.
QList<ListRow> WorkbenchScreenState::buildRows() {
    // The result is stored in rows as well as returned. onListKey relies on this to walk the
    // current rows.
    switch (pane) {
    case PaneMode::Groups:
        rows = groupsPaneRows();
        break;
    case PaneMode::Colleagues:
        rows = colleaguesPaneRows();
        break;
    case PaneMode::Main:
        rows = mainPaneRows();
        break;
    }
    return rows;
}

ListRow WorkbenchScreenState::groupRow(const api::Group& group) {
    ListRow row;
    row.avatar = emojiAvatar(QStringLiteral("👥"));
    row.title = group.name;
    // With no last message, the subtitle names the group's type: "all" gets the mixed label, any
    // other type the colleagues-only one.
    if (group.lastContent)
        row.subtitle = *group.lastContent;
    else
        row.subtitle = group.type == QStringLiteral("all") ? QStringLiteral("同事 + 数字员工")
                                                           : QStringLiteral("仅同事");
    // This is true for an empty last message as well, even though that empty text is what is
    // shown.
    row.subtitleIsPlaceholder = missingOrEmpty(group.lastContent);
    row.time = group.lastAt.value_or(QString());
    row.selected = kind == ConvKind::Group && currentGroup && currentGroup->id == group.id;
    QPointer<WorkbenchScreenState> self(this);
    // The tap holds a guarded pointer and a copy of the group, so it does nothing once the state
    // is gone or unmounted.
    row.onTap = [self, group] {
        if (self && self->mounted())
            self->selectGroup(group);
    };
    return row;
}

ListRow WorkbenchScreenState::memberRow(const api::Json& entry) {
    ListRow row;
    // The name is display_name, else username, else empty. An empty name gives an empty avatar
    // letter and title.
    const QString name =
        api::read::textOf(api::read::firstOf(entry, {"display_name", "username"})).value_or(QString());
    row.avatar.text = WorkbenchFrame::firstGrapheme(name);
    row.title = name;
    QStringList parts;
    if (const std::optional<QString> department = api::read::textOf(api::read::at(entry, "department"));
        department && !department->isEmpty())
        parts << *department;
    // Only the role "admin" gets the admin label; every other or missing role is shown as a
    // member.
    const bool admin = api::read::textOf(api::read::at(entry, "role")) == QStringLiteral("admin");
    parts << (admin ? QStringLiteral("管理员") : QStringLiteral("成员"));
    row.subtitle = parts.join(QStringLiteral(" · "));
    row.subtitleIsPlaceholder = true;
    QPointer<WorkbenchScreenState> self(this);
    row.onTap = [self, entry] {
        if (self && self->mounted())
            self->selectMember(entry);
    };
    return row;
}

QList<ListRow> WorkbenchScreenState::mainPaneRows() {
    QList<ListRow> out;
    const bool edu = isEduEdition();
    const QString needle = searchText.toLower();
    const bool searching = !searchText.isEmpty();
    QPointer<WorkbenchScreenState> self(this);

    // In the education edition, a DE outside the user's grade is dropped before the search is
    // applied.
    for (const api::DigitalEmployee& de : std::as_const(employees)) {
        if (edu && !deMatchesGrade(de))
            continue;
        if (searching) {
            // The search runs case-insensitively over the name, description, system prompt and
            // role, joined with spaces. A needle can therefore match across two adjacent fields.
            const QString haystack =
                QStringList{de.name, de.description, de.systemPrompt.value_or(QString()), de.role}.join(
                    QLatin1Char(' '));
            if (!matches(haystack, needle))
                continue;
        }
        ListRow row;
        row.avatar.emoji = true; // the view draws deAvatarFor's emoji on its colour for rows with a DE id
        row.title = de.name;
        row.suffix = de.ownerUsername;
        row.subtitle = de.lastContent ? *de.lastContent : de.description;
        row.subtitleIsPlaceholder = missingOrEmpty(de.lastContent);
        row.time = de.lastAt.value_or(QString());
        row.selected = kind == ConvKind::De && currentDe && currentDe->id == de.id;
        row.busy = isDeStreaming(de.id);
        row.deId = de.id;
        row.onTap = [self, de] {
            if (self && self->mounted())
                self->selectDE(de);
        };
        out << std::move(row);
    }

    // Directory hits and matching groups are added only outside the education edition, and each
    // only when its switch is on.
    if (searching) {
        if (!edu) {
            if (featureEnabled(kColleaguesEnabled)) {
                for (const api::Json& hit : std::as_const(searchHits))
                    out << memberRow(hit);
            }
            if (featureEnabled(kGroupsEnabled)) {
                for (const api::Group& group : std::as_const(groups)) {
                    if (matches(group.name, needle))
                        out << groupRow(group);
                }
            }
        }
    } else {
        auto entryRow = [](const QString& emoji, const QString& title) {
            ListRow row;
            row.avatar = emojiAvatar(emoji);
            row.title = title;
            row.isEntry = true;
            return row;
        };
        if (featureEnabled(kColleaguesEnabled)) {
            ListRow row = entryRow(QStringLiteral("👥"), QStringLiteral("同事"));
            // The entry shows the first peer's last message and time, but its unread count is the
            // sum over all peers.
            const api::Peer* first = peers.isEmpty() ? nullptr : &peers.first();
            row.subtitle = first && first->lastContent ? *first->lastContent : QStringLiteral("同事私聊对话");
            row.subtitleIsPlaceholder = !first || missingOrEmpty(first->lastContent);
            row.time = first ? first->lastAt.value_or(QString()) : QString();
            for (const api::Peer& peer : std::as_const(peers))
                row.unread += peer.unread;
            row.onTap = [self] {
                if (self && self->mounted()) {
                    self->pane = PaneMode::Colleagues;
                    self->notify();
                }
            };
            out << std::move(row);
        }
        if (featureEnabled(kGroupsEnabled)) {
            ListRow row = entryRow(QStringLiteral("🗨️"), QStringLiteral("群"));
            const api::Group* first = groups.isEmpty() ? nullptr : &groups.first();
            row.subtitle = first && first->lastContent ? *first->lastContent : QStringLiteral("群聊对话");
            row.subtitleIsPlaceholder = !first || missingOrEmpty(first->lastContent);
            row.time = first ? first->lastAt.value_or(QString()) : QString();
            row.onTap = [self] {
                if (self && self->mounted()) {
                    self->pane = PaneMode::Groups;
                    self->notify();
                }
            };
            out << std::move(row);
        }
        if (isReceptionist) {
            ListRow row = entryRow(QStringLiteral("💬"), QStringLiteral("官网接待"));
            // The subtitle counts waiting visitors, for example 3 gives "3 个访客待接待". Zero or less
            // shows the general label in the placeholder style.
            row.subtitle = receptionWaiting > 0
                               ? QString::number(receptionWaiting) + QStringLiteral(" 个访客待接待")
                               : QStringLiteral("官网访客转人工会话");
            row.subtitleIsPlaceholder = receptionWaiting <= 0;
            row.time = receptionLatest;
            row.unread = receptionWaiting;
            row.onTap = [self] {
                // Unlike the pane entries, this tap checks only that the state still exists, not
                // that it is mounted.
                if (self)
                    self->frame().openReception();
            };
            out << std::move(row);
        }
        if (featureEnabled(kIntelEnabled)) {
            ListRow row = entryRow(QStringLiteral("📡"), QStringLiteral("行业情报"));
            row.subtitle = QStringLiteral("舆情 · 竞品 · 行业");
            row.subtitleIsPlaceholder = true;
            row.time = intelLatestAt;
            row.dot = intelUnseen;
            row.onTap = [self] {
                if (self)
                    self->frame().openIntel();
            };
            out << std::move(row);
        }
    }

    // Entries with a time sort among the timed rows, and untimed entries fall after all timed
    // rows.
    std::stable_sort(out.begin(), out.end(), rowBefore);
    return out;
}

QList<ListRow> WorkbenchScreenState::colleaguesPaneRows() {
    QList<ListRow> out;
    const QString needle = searchText.toLower();
    const bool searching = !searchText.isEmpty();
    QPointer<WorkbenchScreenState> self(this);
    for (const api::Peer& peer : std::as_const(peers)) {
        // Peers are filtered on their name only.
        if (searching && !matches(peer.name, needle))
            continue;
        ListRow row;
        row.avatar.text = WorkbenchFrame::firstGrapheme(peer.name);
        row.title = peer.name;
        row.subtitle = peer.lastContent.value_or(QString());
        row.subtitleIsPlaceholder = missingOrEmpty(peer.lastContent);
        row.time = peer.lastAt.value_or(QString());
        row.unread = peer.unread;
        // The selection is matched on the conversation id, not the peer's name.
        row.selected = currentPeer && currentPeer->conversationId == peer.conversationId;
        row.onTap = [self, peer] {
            if (self && self->mounted())
                self->selectPeer(peer);
        };
        out << std::move(row);
    }
    // Directory hits follow the peers, in reply order, and are not sorted.
    if (searching && !isEduEdition() && featureEnabled(kColleaguesEnabled)) {
        for (const api::Json& hit : std::as_const(searchHits))
            out << memberRow(hit);
    }
    return out;
}

QList<ListRow> WorkbenchScreenState::groupsPaneRows() {
    QList<ListRow> out;
    // Every group is listed; searchText does not filter this pane here.
    for (const api::Group& group : std::as_const(groups))
        out << groupRow(group);
    return out;
}

QString WorkbenchScreenState::emptyListText() const {
    switch (pane) {
    case PaneMode::Groups:
        return QStringLiteral("暂无群");
    case PaneMode::Colleagues:
        return QStringLiteral("暂无同事会话");
    case PaneMode::Main:
        break;
    }
    // The Main pane tells "no conversations" apart from "no search matches".
    if (searchText.isEmpty())
        return QStringLiteral("暂无会话");
    return isEduEdition() ? QStringLiteral("没有匹配的老师") : QStringLiteral("没有匹配的数字员工、同事或群");
}

QString WorkbenchScreenState::searchHint() const {
    if (pane == PaneMode::Groups)
        return QStringLiteral("搜索群");
    return isEduEdition() ? QStringLiteral("搜索老师 / 知识点 / 资料")
                          : QStringLiteral("搜索数字员工 / 同事 / 群");
}

// Every change of the field's text. A reply is applied only while its text is still the search
// text, so that a slow reply to an older text never replaces the hits of a newer one.
QCoro::Task<> WorkbenchScreenState::onSearch(QString text) {
    if (!m_mounted)
        co_return;
    const QString query = text.trimmed();
    // The search text is set and the old hits are cleared before any request, so the list reacts
    // to the new text at once.
    searchText = query;
    searchHits.clear();
    notify();
    if (query.isEmpty())
        co_return;

    auto g = guard();
    api::Json reply;
    try {
        auto call = api().directory(query);
        reply = co_await call;
    } catch (...) {
        co_return; // a failed search shows nothing
    }
    if (!g || searchText != query)
        co_return;
    // With no user, me is empty, and entries with a missing id then also compare equal to it and
    // are skipped.
    const QString me = user() ? QString::number(user()->id) : QString();
    QList<api::Json> hits;
    // A reply that is not an array, and any entry that is not an object, add no hits.
    if (reply.is_array()) {
        for (const api::Json& entry : reply) {
            if (!entry.is_object())
                continue;
            if (api::read::textOf(api::read::at(entry, "id")).value_or(QString()) == me)
                continue;
            hits << entry;
        }
    }
    searchHits = std::move(hits);
    notify();
}

// The row the walk stands on: the cursor, else the first selected row.
std::optional<int> WorkbenchScreenState::navPosition() const {
    // A cursor of -1 means there is none, so the first selected row is used instead.
    if (rowCursor >= 0)
        return rowCursor;
    for (int i = 0; i < rows.size(); ++i) {
        if (rows.at(i).selected)
            return i;
    }
    return std::nullopt;
}

bool WorkbenchScreenState::onListKey(int direction) {
    if (!m_mounted || direction == 0)
        return false;
    // The rows are rebuilt first, so the walk uses current data rather than a stale list.
    buildRows();
    const int count = int(rows.size());
    if (count == 0)
        return false;
    const std::optional<int> current = navPosition();
    int next = 0;
    // The walk stops at the ends rather than wrapping. With 5 rows and the cursor on 4, a step
    // down gives 4 again, so nothing happens and true is returned. With no position, down starts
    // at 0 and up at the last row.
    if (direction > 0)
        next = current ? std::min(*current + 1, count - 1) : 0;
    else
        next = current ? std::max(*current - 1, 0) : count - 1;
    if (!current || next != *current) {
        rowCursor = next;
        // The row is copied because its tap may rebuild rows. Entry rows only receive the cursor,
        // since their taps switch panes or open screens.
        const ListRow row = rows.at(next);
        if (!row.isEntry && row.onTap)
            row.onTap();
        notify();
        // The tap may have unmounted the state, so the scroll request is sent only if it is still
        // mounted.
        if (m_mounted)
            emit rowIntoViewRequested(next);
    }
    return true;
}

// A click (or Enter) on row `index` of `rows`: its action, then the cursor, then the list's focus.
void WorkbenchScreenState::tapRow(int index) {
    if (!m_mounted || index < 0 || index >= rows.size())
        return;
    const ListRow row = rows.at(index);
    if (row.onTap)
        row.onTap();
    if (!m_mounted)
        return;
    // An entry's tap changes what rows holds, so its index would point into another list, and the
    // cursor is cleared.
    rowCursor = row.isEntry ? -1 : index;
    notify();
    emit listFocusRequested();
}

// A switch is on unless the user's governance map holds a boolean under its key; the education
// edition has none of the three sidebar switches.
bool WorkbenchScreenState::featureEnabled(const QString& key) const {
    if (isEduEdition() && (key == kColleaguesEnabled || key == kGroupsEnabled || key == kIntelEnabled))
        return false;
    if (!user() || !user()->governance || !user()->governance->is_object())
        return true;
    const api::Json& value = api::read::at(*user()->governance, key.toUtf8().constData());
    // {"groups_enabled": false} turns the switch off, while a non-boolean such as "no" leaves it
    // on.
    return value.is_boolean() ? value.get<bool>() : true;
}

bool WorkbenchScreenState::deMatchesGrade(const api::DigitalEmployee& employee) const {
    const QString deGrade = employee.grade.value_or(QString());
    // A DE with no grade is shown only if it is the platform assistant.
    if (deGrade.isEmpty())
        return employee.isPlatformAssistant;
    const QString& grade = m_frame->grade();
    const QString& track = m_frame->track();
    if (deGrade != grade)
        return false;
    // Outside high-school grades, a matching grade is enough.
    if (!WorkbenchFrame::isHighSchoolGrade(deGrade))
        return true;
    const QString deTrack = employee.track.value_or(QString());
    // In high school, a DE with a track needs the user's track. A DE without one is shown only to
    // users whose track is "理科".
    if (!deTrack.isEmpty())
        return deTrack == track;
    return track == QStringLiteral("理科");
}

bool WorkbenchScreenState::isDeStreaming(qint64 deId) const {
    // Busy means the reply record for this DE is busy.
    return m_replies->isBusy(deId);
}

} // namespace vantrel::workbench
