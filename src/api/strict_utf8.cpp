/*
 * Decodes a whole byte array as UTF-8 in one pass and throws FormatError when any sequence is
 * malformed.
 */
#include "api/strict_utf8.h"

#include "api/api_error.h"

#include <QStringDecoder>

namespace vantrel::api {

QString strictUtf8(const QByteArray& bytes) {
    QStringDecoder decoder(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    QString text = decoder.decode(bytes);
    if (decoder.hasError())
        throw FormatError(QStringLiteral("服务器回复不是有效的 UTF-8 文本"));
    return text;
}

} // namespace vantrel::api
