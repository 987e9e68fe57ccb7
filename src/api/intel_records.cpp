/*
 * Reads the intelligence records from server maps. Each item reader first refuses a value that is
 * neither a map nor null with FormatError, so a card list fails as a whole when one item is of the
 * wrong kind. Missing text fields stay absent, and counts accept only JSON integers.
 */
#include "api/intel_records.h"

#include "api/json_read.h"

namespace vantrel::api {

IntelCard IntelCard::fromJson(const Json& j) {
    read::requireObjectOrNull(j, "情报卡片");
    IntelCard c;
    c.id = read::integer(j, "id");
    c.category = read::text(j, "category", c.category);
    c.source = read::optText(j, "source");
    c.sourceUrl = read::optText(j, "sourceUrl");
    c.title = read::optText(j, "title");
    c.summary = read::optText(j, "summary");
    c.sentiment = read::optText(j, "sentiment");
    c.impactLevel = read::optText(j, "impactLevel");
    c.publishedAt = read::optText(j, "publishedAt");
    // Either spelling sets the flag, and only a literal true does: "true" as text or 1 leaves it
    // false.
    c.isRead = read::flag(j, "isRead") || read::flag(j, "is_read");
    c.isBookmarked = read::flag(j, "isBookmarked") || read::flag(j, "is_bookmarked");
    return c;
}

const IntelCardList& IntelCardList::empty() {
    // One shared empty list that callers can hold by reference for as long as the process runs.
    static const IntelCardList none;
    return none;
}

IntelCardList IntelCardList::fromJson(const Json& reply) {
    IntelCardList list;
    for (const Json& item : read::list(reply, "items"))
        list.items.append(IntelCard::fromJson(item));
    return list;
}

IntelConsultation IntelConsultation::fromJson(const Json& j) {
    read::requireObjectOrNull(j, "咨询记录");
    IntelConsultation c;
    c.id = read::integer(j, "id");
    c.title = read::optText(j, "title");
    c.updatedAt = read::optText(j, "updatedAt");
    c.messageCount = read::exactInteger(j, "messageCount");
    return c;
}

IntelMsg IntelMsg::fromJson(const Json& j) {
    read::requireObjectOrNull(j, "咨询消息");
    // A missing role reads as "assistant" and a missing content reads as empty text.
    return IntelMsg(read::text(j, "role", QStringLiteral("assistant")), read::text(j, "content"));
}

Json IntelMsg::toJson() const {
    return Json{{"role", sstr(role)}, {"content", sstr(content)}};
}

IntelUnread IntelUnread::fromJson(const Json& reply) {
    // latestAt counts only as a JSON text; a missing value or one of any other kind gives empty
    // text.
    return IntelUnread{read::exactInteger(reply, "count"),
                       read::exactText(reply, "latestAt").value_or(QString())};
}

} // namespace vantrel::api
