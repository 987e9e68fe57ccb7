#include "api/api_error.h"

#include "api/json.h"
#include "api/json_read.h"
#include "platform/hidden_characters.h"

namespace vantrel::api {

namespace {

// The first `limit` bytes of `bytes` or fewer, never ending inside a UTF-8 sequence.
qsizetype utf8Cut(const QByteArray& bytes, qsizetype limit) {
    if (bytes.size() <= limit)
        return bytes.size();
    qsizetype n = limit;
    while (n > 0 && (static_cast<unsigned char>(bytes[n]) & 0xC0) == 0x80)
        --n;
    return n;
}

// Reads the top-level "error" and "message" of a JSON text that is too long to be read whole and
// builds nothing else: only the part given is looked at, and nested values are passed over.
class ErrorKeys {
public:
    using number_integer_t = Json::number_integer_t;
    using number_unsigned_t = Json::number_unsigned_t;
    using number_float_t = Json::number_float_t;
    using string_t = Json::string_t;
    using binary_t = Json::binary_t;

    ErrorReply reply;
    std::size_t failedAt = 0; // where the text stopped being JSON

    bool null() { return put(Json()); }
    bool boolean(bool value) { return put(Json(value)); }
    bool number_integer(number_integer_t value) { return put(Json(value)); }
    bool number_unsigned(number_unsigned_t value) { return put(Json(value)); }
    bool number_float(number_float_t value, const string_t&) { return put(Json(value)); }
    bool string(string_t& value) { return put(Json(std::move(value))); }
    bool binary(binary_t&) { return put(Json()); }
    bool start_object(std::size_t) { return open(true); }
    bool start_array(std::size_t) { return open(false); }
    bool end_object() { return close(); }
    bool end_array() { return close(); }
    bool key(string_t& name) {
        m_slot = nullptr;
        if (m_depth == 1 && m_topIsObject) {
            if (name == "error")
                m_slot = &reply.error;
            else if (name == "message")
                m_slot = &reply.message;
        }
        return true;
    }
    bool parse_error(std::size_t position, const std::string&, const nlohmann::detail::exception&) {
        failedAt = position;
        return false;
    }

private:
    // A value in the top-level object: kept when it stands under one of the two keys.
    bool put(const Json& value) {
        if (m_depth == 1 && m_slot)
            *m_slot = read::textOf(value);
        m_slot = nullptr;
        return true;
    }
    bool open(bool object) {
        if (m_depth == 0)
            m_topIsObject = object;
        else if (m_depth == 1 && m_slot)
            m_slot->reset(); // passed over: an object or a list
        m_slot = nullptr;
        ++m_depth;
        return true;
    }
    bool close() {
        --m_depth;
        return true;
    }

    int m_depth = 0;
    bool m_topIsObject = false;
    std::optional<QString>* m_slot = nullptr;
};

} // namespace

ErrorReply readErrorReply(const QByteArray& body) {
    ErrorReply reply;
    if (body.size() <= kErrorScanBytes) {
        const std::optional<Json> value = parseJson(body);
        if (!value)
            return reply;
        reply.isJson = true;
        if (value->is_object()) {
            const Json& error = read::at(*value, "error");
            const Json& message = read::at(*value, "message");
            reply.error = read::textOf(error);
            reply.message = read::textOf(message);
            reply.errorIsPlain = !error.is_structured();
            reply.messageIsPlain = !message.is_structured();
        }
        return reply;
    }
    const qsizetype size = utf8Cut(body, kErrorScanBytes);
    ErrorKeys keys;
    const char* data = body.constData();
    const bool whole = Json::sax_parse(data, data + size, &keys, nlohmann::detail::input_format_t::json,
                                       /*strict=*/true, /*ignore_comments=*/false);
    // The part read fails where it ends (the parser counts the end of the input as one more
    // character) when it is well-formed so far; anywhere before, the body is not JSON.
    if (!whole && keys.failedAt <= static_cast<std::size_t>(size))
        return reply;
    keys.reply.isJson = true;
    keys.reply.errorIsPlain = keys.reply.messageIsPlain = true;
    return keys.reply;
}

QString shownServerText(const QString& text) {
    // Only the start of a long text can be shown: the first line is looked for there.
    constexpr qsizetype kLooked = kShownServerTextMax * 8 + 64;
    QStringView words = QStringView(text).trimmed();
    const qsizetype lineEnd = words.first(std::min(words.size(), kLooked)).indexOf(u'\n');
    const bool moreLines = lineEnd >= 0;
    if (moreLines)
        words = words.first(lineEnd).trimmed();
    return platform::shownLine(words, kShownServerTextMax, 0, moreLines);
}

std::optional<QString> shownError(const ErrorReply& reply) {
    if (!reply.error)
        return std::nullopt;
    QString shown = shownServerText(*reply.error);
    if (shown.isEmpty())
        return std::nullopt;
    return shown;
}

QString failureText(int status, const QByteArray& body) {
    const QString text = QStringLiteral("HTTP ") + QString::number(status);
    const ErrorReply reply = readErrorReply(body);
    for (const auto& [words, plain] : {std::pair(reply.error, reply.errorIsPlain),
                                        std::pair(reply.message, reply.messageIsPlain)}) {
        if (!words || !plain)
            continue;
        const QString shown = shownServerText(*words);
        if (!shown.isEmpty())
            return text + QStringLiteral(": ") + shown;
    }
    return text;
}

QString loggedBody(const QByteArray& body) {
    constexpr qsizetype kLogged = 300;
    const qsizetype size = utf8Cut(body, kLogged * 4);
    return platform::shownLine(QString::fromUtf8(body.constData(), size), kLogged, 0, size < body.size());
}

} // namespace vantrel::api
