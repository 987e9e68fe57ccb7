#pragma once

#include <QString>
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

} // namespace vantrel::api
