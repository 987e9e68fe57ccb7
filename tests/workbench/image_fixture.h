#pragma once

// Small pictures for the message-view tests: PNG bytes of a given size and data addresses.

#include <QBuffer>
#include <QByteArray>
#include <QImage>
#include <QString>

namespace vantrel::test {

inline QByteArray pngBytes(QSize size, QColor color = QColor(0x2F, 0x6D, 0xF6)) {
    QImage image(size, QImage::Format_ARGB32);
    image.fill(color);
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    return bytes;
}

inline QString dataAddress(const QByteArray& bytes, const QString& type = QStringLiteral("image/png")) {
    return QStringLiteral("data:") + type + QStringLiteral(";base64,") +
           QString::fromLatin1(bytes.toBase64());
}

} // namespace vantrel::test
