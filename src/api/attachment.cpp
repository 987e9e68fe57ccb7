/*
 * Reads and writes the server's attachment records and works out how a viewer presents one.
 * fromJson fills each field through the read helpers, looking name and mimeType up under two keys
 * each; toJson writes back only present fields, always under the camel-case keys; isVoice and
 * shownFileName work from kind, MIME type, name and key.
 */
#include "api/attachment.h"

#include "api/json_read.h"

#include <algorithm>

namespace vantrel::api {

Attachment::Attachment(std::optional<QString> name_, std::optional<QString> url_, std::optional<QString> key_,
                       std::optional<qint64> size_, std::optional<QString> kind_,
                       std::optional<QString> mimeType_, std::optional<QString> transcript_)
    : name(std::move(name_)), url(std::move(url_)), key(std::move(key_)), size(size_), kind(std::move(kind_)),
      mimeType(std::move(mimeType_)), transcript(std::move(transcript_)) {}

namespace {
// An integer, else the integer spelt by the value's text; none when neither works.
std::optional<qint64> sizeOf(const Json& value) {
    // A size may arrive as a number or as text: " 2048 " is trimmed and parsed to 2048, while
    // "2kb" fails the parse and leaves the size absent.
    if (auto n = read::intOf(value))
        return n;
    if (auto t = read::textOf(value)) {
        bool ok = false;
        const qint64 n = t->trimmed().toLongLong(&ok);
        if (ok)
            return n;
    }
    return std::nullopt;
}
} // namespace

Attachment Attachment::fromJson(const Json& json) {
    Attachment a;
    // Input that is not an object gives the default attachment, not an error.
    if (!json.is_object())
        return a;
    a.name = read::optText(json, {"name", "file_name"});
    a.url = read::optText(json, "url");
    a.key = read::optText(json, "key");
    a.size = sizeOf(read::at(json, "size"));
    a.kind = read::optText(json, "kind");
    a.mimeType = read::optText(json, {"mimeType", "mime_type"});
    a.transcript = read::optText(json, "transcript");
    return a;
}

Json Attachment::toJson() const {
    Json j = Json::object();
    // A name read from "file_name" or a type read from "mime_type" is written back under "name"
    // and "mimeType".
    if (name)
        j["name"] = sstr(*name);
    if (url)
        j["url"] = sstr(*url);
    if (key)
        j["key"] = sstr(*key);
    if (size)
        j["size"] = *size;
    if (kind)
        j["kind"] = sstr(*kind);
    if (mimeType)
        j["mimeType"] = sstr(*mimeType);
    if (transcript)
        j["transcript"] = sstr(*transcript);
    return j;
}

bool Attachment::isVoice() const {
    // The kind is compared after lowering its case, so "Voice" counts; failing that, a type such
    // as "audio/ogg" marks a voice message.
    if (kind && kind->toLower() == QStringLiteral("voice"))
        return true;
    return mimeType && mimeType->startsWith(QStringLiteral("audio/"));
}

QString Attachment::shownFileName() const {
    QString title = name.value_or(QString());
    if (title.isEmpty())
        title = key.value_or(QString());
    // Only the last component of a path, whichever separator the server used.
    const qsizetype cut = std::max(title.lastIndexOf(QLatin1Char('/')), title.lastIndexOf(QLatin1Char('\\')));
    // With no separator, cut is -1 and the whole title stays; "a\b/c.txt" gives cut 3 and "c.txt".
    title = title.mid(cut + 1).trimmed();
    // A trailing separator, ".", or ".." leaves no file name, so the generic label is shown
    // instead.
    if (title.isEmpty() || title == u"." || title == u"..")
        return QStringLiteral("附件");
    return title;
}

} // namespace vantrel::api
