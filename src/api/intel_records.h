#pragma once

// Records of the intelligence family: news cards, analyst consultations and their turns, and the
// unread summary.

#include "api/json.h"

#include <QList>
#include <QString>
#include <optional>

namespace vantrel::api {

// The readers below take null as an empty map and throw FormatError for any other non-map, so a
// list holding such an item is refused as a whole by its caller.

struct IntelCard {
    qint64 id = 0;
    QString category = QStringLiteral("industry"); // "public", "competitor", "industry"
    std::optional<QString> source;
    std::optional<QString> sourceUrl;
    std::optional<QString> title;
    std::optional<QString> summary;
    std::optional<QString> sentiment;   // "positive", "negative", "neutral"
    std::optional<QString> impactLevel; // "high", "medium", "low"
    std::optional<QString> publishedAt; // ISO-8601
    bool isRead = false;
    bool isBookmarked = false;

    static IntelCard fromJson(const Json& json);
    // Card ids travel as the decimal text of the id.
    QString idText() const { return QString::number(id); }
};

struct IntelCardList {
    QList<IntelCard> items;

    static const IntelCardList& empty();
    // The reply's "items" (no list there: no items); throws when an item cannot be read.
    static IntelCardList fromJson(const Json& reply);
};

struct IntelConsultation {
    qint64 id = 0;
    std::optional<QString> title;
    std::optional<QString> updatedAt;
    qint64 messageCount = 0; // only a JSON integer counts

    static IntelConsultation fromJson(const Json& json);
};

// One turn of an analyst conversation.
struct IntelMsg {
    QString role = QStringLiteral("assistant"); // the user's turns have "user"
    QString content;

    IntelMsg() = default;
    IntelMsg(QString role, QString content) : role(std::move(role)), content(std::move(content)) {}

    static IntelMsg fromJson(const Json& json);
    Json toJson() const; // {"role", "content"}

    bool operator==(const IntelMsg&) const = default;
};

// How much intelligence is unread and the newest time as the server wrote it ("" for none).
struct IntelUnread {
    qint64 count = 0;
    QString latestAt;

    static IntelUnread fromJson(const Json& reply);
    bool operator==(const IntelUnread&) const = default;
};

} // namespace vantrel::api
