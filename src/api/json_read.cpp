/*
 * Implements the lenient readers. at() is the one lookup that the others go through, and it yields
 * a shared static null for a non-object or a missing key, so each reader turns absent input into
 * its fallback rather than throwing. Values are then converted by kind: textOf renders any value
 * as text, intOf and numberOf also accept numeric text, and the exact readers and flag accept only
 * the matching JSON kind. requireObjectOrNull is the only reader that throws.
 */
#include "api/json_read.h"

#include "api/api_error.h"

#include <array>
#include <charconv>
#include <cmath>

namespace vantrel::api::read {

namespace {
const Json& nullJson() {
    // A static null lets at() and firstOf return a reference that stays valid after the call.
    static const Json n;
    return n;
}
} // namespace

const Json& at(const Json& obj, const char* key) {
    if (!obj.is_object())
        return nullJson();
    auto it = obj.find(key);
    return it == obj.end() ? nullJson() : *it;
}

std::optional<QString> textOf(const Json& value) {
    if (value.is_null())
        return std::nullopt;
    if (value.is_string())
        return qstr(value.get<std::string>());
    if (value.is_boolean())
        return value.get<bool>() ? QStringLiteral("true") : QStringLiteral("false");
    // An unsigned beyond the signed range is an integer too: ask for it first.
    if (value.is_number_unsigned())
        return QString::number(value.get<quint64>());
    if (value.is_number_integer())
        return QString::number(value.get<qint64>());
    if (value.is_number_float())
        return realText(value.get<double>());
    // Objects and lists end up here and come out as compact JSON text.
    return qstr(value.dump());
}

QString realText(double value) {
    if (!std::isfinite(value))
        return QString::number(value);
    // -0.0 compares equal to 0, so assigning 0 drops the sign before the text is written.
    if (value == 0)
        value = 0; // no "-0.0"
    const double magnitude = std::fabs(value);
    // Zero and magnitudes from 1e-6 up to, but not including, 1e21 are written positionally and
    // the rest in scientific form: 1e21 gives "1e+21" and 5e-7 gives "5e-07".
    const bool positional = magnitude == 0 || (magnitude >= 1e-6 && magnitude < 1e21);
    // Without a precision, to_chars writes the fewest digits that read back as the same double.
    std::array<char, 64> buffer{};
    const std::to_chars_result written =
        std::to_chars(buffer.data(), buffer.data() + buffer.size(), value,
                      positional ? std::chars_format::fixed : std::chars_format::scientific);
    QString text = QString::fromLatin1(buffer.data(), written.ptr - buffer.data());
    // The fixed form writes 10.0 as "10", so ".0" is added to mark it as a real; the scientific
    // form is left as it is.
    if (positional && !text.contains(QLatin1Char('.')))
        text += QStringLiteral(".0");
    return text;
}

std::optional<qint64> intOf(const Json& value) {
    if (value.is_number_integer())
        return value.get<qint64>();
    if (value.is_number_unsigned())
        return static_cast<qint64>(value.get<quint64>());
    if (value.is_string()) {
        bool ok = false;
        // The text is trimmed and then read whole, so " 42 " gives 42 while "7.5" or "42abc" give
        // none.
        const qint64 n = qstr(value.get<std::string>()).trimmed().toLongLong(&ok);
        if (ok)
            return n;
    }
    return std::nullopt;
}

std::optional<double> numberOf(const Json& value) {
    // Integers and reals alike convert to double.
    if (value.is_number())
        return value.get<double>();
    if (value.is_string()) {
        bool ok = false;
        const double d = qstr(value.get<std::string>()).trimmed().toDouble(&ok);
        if (ok)
            return d;
    }
    return std::nullopt;
}

QString text(const Json& obj, const char* key, const QString& fallback) {
    return textOf(at(obj, key)).value_or(fallback);
}

std::optional<QString> optText(const Json& obj, const char* key) {
    return textOf(at(obj, key));
}

std::optional<QString> optText(const Json& obj, std::initializer_list<const char*> keys) {
    for (const char* k : keys) {
        // Keys are tried in order, and a key whose value is null or missing is skipped, so the
        // first key that has text wins.
        if (auto t = textOf(at(obj, k)))
            return t;
    }
    return std::nullopt;
}

qint64 integer(const Json& obj, const char* key, qint64 fallback) {
    return intOf(at(obj, key)).value_or(fallback);
}

std::optional<qint64> optInteger(const Json& obj, const char* key) {
    return intOf(at(obj, key));
}

// This stops at the first non-null value even if that value later proves not to be an integer:
// {"conversationId":"x","convId":5} gives no integer.
const Json& firstOf(const Json& obj, std::initializer_list<const char*> keys) {
    for (const char* k : keys) {
        const Json& v = at(obj, k);
        if (!v.is_null())
            return v;
    }
    return nullJson();
}

std::optional<qint64> optInteger(const Json& obj, std::initializer_list<const char*> keys) {
    return intOf(firstOf(obj, keys));
}

std::optional<qint64> exactInt(const Json& value) {
    if (value.is_number_integer())
        return value.get<qint64>();
    if (value.is_number_unsigned())
        return static_cast<qint64>(value.get<quint64>());
    return std::nullopt;
}

qint64 exactInteger(const Json& obj, const char* key, qint64 fallback) {
    return exactInt(at(obj, key)).value_or(fallback);
}

std::optional<QString> exactText(const Json& obj, const char* key) {
    const Json& v = at(obj, key);
    if (v.is_string())
        return qstr(v.get<std::string>());
    return std::nullopt;
}

bool flag(const Json& obj, const char* key) {
    const Json& v = at(obj, key);
    // Only a JSON true sets a flag; 1 or "true" read as false.
    return v.is_boolean() && v.get<bool>();
}

std::optional<Json> optObject(const Json& obj, const char* key) {
    const Json& v = at(obj, key);
    if (v.is_object())
        return v;
    return std::nullopt;
}

Json list(const Json& obj, const char* key) {
    const Json& v = at(obj, key);
    return v.is_array() ? v : Json::array();
}

Json objectsIn(const Json& obj, const char* key) {
    Json out = Json::array();
    for (const Json& item : list(obj, key)) {
        // Items of other kinds are dropped without failing the list.
        if (item.is_object())
            out.push_back(item);
    }
    return out;
}

Json mapOf(const Json& value) {
    if (value.is_object())
        return value;
    if (value.is_string()) {
        const std::string& s = value.get_ref<const std::string&>();
        // Text goes through parseJson, keeping its depth limit and key order; text that is not a
        // JSON object, such as "[1]" or "abc", gives an empty map.
        std::optional<Json> parsed = parseJson(s.data(), static_cast<qsizetype>(s.size()));
        if (parsed && parsed->is_object())
            return std::move(*parsed);
    }
    return Json::object();
}

void requireObjectOrNull(const Json& value, const char* what) {
    if (value.is_object() || value.is_null())
        return;
    // `what` is decoded as UTF-8 to name the record in the message.
    throw FormatError(QStringLiteral("无法读取%1：不是对象").arg(QString::fromUtf8(what)));
}

} // namespace vantrel::api::read
