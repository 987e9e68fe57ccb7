/*
 * Turns server maps into group and direct-conversation records through the tolerant readers, so a
 * missing key or a non-map input leaves that field at its default and nothing throws.
 */
#include "api/group_records.h"

#include "api/json_read.h"

namespace vantrel::api {

Group Group::fromJson(const Json& j) {
    Group g;
    g.id = read::integer(j, "id");
    g.name = read::text(j, "name", g.name);
    g.type = read::text(j, "type", g.type);
    g.lastAt = read::optText(j, "last_at");
    g.lastContent = read::optText(j, "last_content");
    return g;
}

Peer Peer::fromJson(const Json& j) {
    // read::at gives null for anything that is not a map, so a "peer" of another kind is absent.
    const Json& peer = read::at(j, "peer");
    Peer p;
    p.conversationId = read::optInteger(j, {"conversationId", "convId"}).value_or(0);
    const Json& nestedId = read::at(peer, "id");
    // The nested peer's "id" wins; when it is null or missing, the flat "peerId" is used instead,
    // so {"peerId":"42"} gives 42 because numeric text counts.
    p.peerId = read::intOf(nestedId.is_null() ? read::at(j, "peerId") : nestedId).value_or(0);
    // The peer's display_name comes first, then its username, then the outer name; with none of
    // them the default name stays.
    if (auto name = read::optText(peer, {"display_name", "username"}))
        p.name = *name;
    else if (auto outer = read::optText(j, "name"))
        p.name = *outer;
    p.department = read::optText(peer, "department");
    p.role = read::optText(peer, "role");
    p.lastContent = read::optText(j, {"lastContent", "last_message"});
    p.lastAt = read::optText(j, {"lastAt", "last_at"});
    p.unread = read::integer(j, "unread");
    return p;
}

} // namespace vantrel::api
