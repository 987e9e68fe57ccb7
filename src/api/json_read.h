#pragma once

// Tolerant readers of server JSON, shared by every record: a missing value takes a default, an
// integer is also accepted as numeric text, a flag is set only by a literal true.

#include "api/json.h"

#include <QList>
#include <QString>
#include <optional>

namespace vantrel::api::read {

// The value under `key` of an object; null when `obj` is not an object or lacks the key.
const Json& at(const Json& obj, const char* key);

// The text form of a value: a text as is, an integer as is, a real as `realText` writes it,
// true/false, objects and lists as compact JSON; none for null (and for a missing value).
std::optional<QString> textOf(const Json& value);

// A real in its shortest round-trip form with at least one decimal: 66.7 gives "66.7" (never
// "66.700000000000003"), 10 gives "10.0"; positional from 1e-6 up to 1e21, with an exponent
// beyond ("1e+21").
QString realText(double value);

// An integer, else the integer that the value's text spells (surrounding white space allowed),
// else none. 7.0 and "7.5" are not integers.
std::optional<qint64> intOf(const Json& value);
std::optional<double> numberOf(const Json& value); // a number, else one read from text

QString text(const Json& obj, const char* key, const QString& fallback = {});
std::optional<QString> optText(const Json& obj, const char* key);
// The first present key wins ("msg_type", else "msgType").
std::optional<QString> optText(const Json& obj, std::initializer_list<const char*> keys);

qint64 integer(const Json& obj, const char* key, qint64 fallback = 0);
std::optional<qint64> optInteger(const Json& obj, const char* key);

// The value of the first key that is present and not null; null when none is.
const Json& firstOf(const Json& obj, std::initializer_list<const char*> keys);
// The lenient integer of the first key present and not null ("conversationId", else "convId").
std::optional<qint64> optInteger(const Json& obj, std::initializer_list<const char*> keys);

// Only a JSON integer counts (numeric text does not): counts the server sends as numbers.
std::optional<qint64> exactInt(const Json& value);
qint64 exactInteger(const Json& obj, const char* key, qint64 fallback = 0);
// Only a JSON text counts.
std::optional<QString> exactText(const Json& obj, const char* key);

bool flag(const Json& obj, const char* key); // only a literal true

// Copies of the value when it has the kind; none (or empty) otherwise.
std::optional<Json> optObject(const Json& obj, const char* key);
Json list(const Json& obj, const char* key);      // the list, else an empty list
Json objectsIn(const Json& obj, const char* key); // the items that are objects, else empty

// A map sent either as a JSON object or as a text holding one (key order kept); else an empty map.
Json mapOf(const Json& value);

// Throws FormatError unless `value` is an object or null: the readers that must refuse an item of
// the wrong kind rather than read it as empty.
void requireObjectOrNull(const Json& value, const char* what);

// A JSON list read item by item with T::fromJson; anything else gives an empty list.
template <typename T> QList<T> records(const Json& list) {
    QList<T> out;
    if (!list.is_array())
        return out;
    out.reserve(static_cast<qsizetype>(list.size()));
    for (const Json& item : list)
        out.append(T::fromJson(item));
    return out;
}

} // namespace vantrel::api::read
