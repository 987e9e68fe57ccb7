#pragma once

#include "api/json.h"

#include <QString>
#include <optional>

namespace vantrel::api {

// A stored file that travels with a message, an approval or a feedback message, as the server
// describes it. Every field may be absent.
struct Attachment {
    std::optional<QString> name;
    std::optional<QString> url;
    std::optional<QString> key;  // the storage key
    std::optional<qint64> size;  // bytes
    std::optional<QString> kind; // "voice" marks a voice message
    std::optional<QString> mimeType;
    std::optional<QString> transcript; // the transcript of a voice message

    Attachment() = default;
    Attachment(std::optional<QString> name, std::optional<QString> url = {}, std::optional<QString> key = {},
               std::optional<qint64> size = {}, std::optional<QString> kind = {},
               std::optional<QString> mimeType = {}, std::optional<QString> transcript = {});

    // Anything that is not an object gives an attachment with every field absent.
    static Attachment fromJson(const Json& json);
    // Only the present fields, in the order name, url, key, size, kind, mimeType, transcript.
    Json toJson() const;

    bool isVoice() const;
    // The name a viewer shows it under (and names a downloaded copy after): its name, else its
    // key, reduced to a bare file name (no folders); "附件" when nothing is left.
    QString shownFileName() const;

    bool operator==(const Attachment&) const = default;
};

} // namespace vantrel::api
