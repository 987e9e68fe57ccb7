#pragma once

#include <QString>
#include <stdexcept>

namespace vantrel::preview {

// The office-suite installer refuses, or the converter finds no office suite. `message()` is
// the text shown to the user.
class LoUnavailable : public std::runtime_error {
public:
    explicit LoUnavailable(const QString& message)
        : std::runtime_error(message.toStdString()), m_message(message) {}
    QString message() const { return m_message; }

private:
    QString m_message;
};

} // namespace vantrel::preview
