#pragma once

#include <QString>
#include <stdexcept>

namespace vantrel::update {

// A failure of an update step; the text is shown to the user.
class UpdateFailure : public std::runtime_error {
public:
    explicit UpdateFailure(const QString& text) : std::runtime_error(text.toStdString()), m_text(text) {}
    QString text() const { return m_text; }

private:
    QString m_text;
};

} // namespace vantrel::update
