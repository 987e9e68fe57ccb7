#pragma once

#include <QByteArray>
#include <QString>
#include <optional>
#include <stdexcept>

namespace vantrel::api {

// A tenant-server call failed with an HTTP error status, an error reply or an unusable reply.
// `message()` is the text shown to the user.
class ApiError : public std::runtime_error {
public:
    explicit ApiError(const QString& message)
        : std::runtime_error(message.toStdString()), m_message(message) {}
    QString message() const { return m_message; }

private:
    QString m_message;
};

// Bytes that were not valid UTF-8 (or a reply whose shape could not be read at all).
class FormatError : public std::runtime_error {
public:
    explicit FormatError(const QString& message)
        : std::runtime_error(message.toStdString()), m_message(message) {}
    QString message() const { return m_message; }

private:
    QString m_message;
};

// How the server's words reach a failure's text. A reply body is outside input of any size (up
// to the transport's body limit): only its first kErrorScanBytes are read for the words, and only
// a short line of them is shown.

// The most of a reply body that is read for its "error" or "message" text.
inline constexpr qsizetype kErrorScanBytes = 64 * 1024;
// About how many characters of the server's words a failure shows.
inline constexpr qsizetype kShownServerTextMax = 200;

// What an error reply's body says, read from its first kErrorScanBytes.
struct ErrorReply {
    // The body is JSON, or a longer body's first part is well-formed JSON as far as it goes.
    bool isJson = false;
    // The text forms of a top-level object's non-null "error" and "message" (the last of a
    // repeated key): any value of a body read whole, only a text, number or flag of a longer one.
    std::optional<QString> error;
    std::optional<QString> message;
    // Whether each is a text, a number or a flag, not an object or a list.
    bool errorIsPlain = false;
    bool messageIsPlain = false;
};
ErrorReply readErrorReply(const QByteArray& body);

// The server's own words as a failure shows them: the text's first line, trimmed, cut between
// characters to about kShownServerTextMax with "…" (also when more lines follow), every hidden
// character (control, format, line and paragraph separators, bidirectional overrides,
// zero-width characters) as its mark, right-to-left text isolated.
QString shownServerText(const QString& text);

// A reply's own "error" text as a failure shows it (shownServerText, any value's text form), when
// it has one that is not blank.
std::optional<QString> shownError(const ErrorReply& reply);

// The failure text of a reply with an error status: "HTTP " and the status, then, when the body
// is a JSON object with an "error" text (else a "message" text; a number or a flag counts, an
// object or a list does not), ": " and shownServerText of it. Nothing else of the body is shown.
QString failureText(int status, const QByteArray& body);

// A reply body as the log writes it: its first 300 characters on one line, hidden characters as
// their marks, malformed bytes replaced.
QString loggedBody(const QByteArray& body);

} // namespace vantrel::api
