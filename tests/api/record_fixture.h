#pragma once

// Shared by the record tests: JSON written compactly in table rows, and optional values shown.

#include "api/json.h"

#include <QByteArray>
#include <QString>
#include <optional>

namespace vantrel::test {

// A single quote stands for an escaped double quote inside a JSON text value, so table rows can
// be written without escaping.
inline api::Json parseQuoted(QByteArray text) {
    const QByteArray escapedQuote = QByteArray(1, '\\') + '"';
    return api::parseJson(text.replace(char(39), escapedQuote)).value();
}

inline QString show(const std::optional<QString>& t) {
    return t ? *t : QStringLiteral("<none>");
}
inline QString show(const std::optional<qint64>& n) {
    return n ? QString::number(*n) : QStringLiteral("<none>");
}

} // namespace vantrel::test
