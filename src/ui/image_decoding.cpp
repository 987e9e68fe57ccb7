#include "ui/image_decoding.h"

#include <QBuffer>
#include <QHash>
#include <QImageReader>
#include <QRegularExpression>
#include <QSvgRenderer>
#include <QXmlStreamReader>
#include <QXmlStreamWriter>

namespace vantrel::ui {

namespace {

const QString kXlink = QStringLiteral("http://www.w3.org/1999/xlink");

bool named(QStringView name, QLatin1StringView what) {
    return name.compare(what, Qt::CaseInsensitive) == 0;
}

// The address of an element: "href" in any namespace and any case (SVG 2's plain href, SVG
// 1.1's xlink:href); the renderer reads some of these spellings, so all of them count.
std::optional<QString> addressOf(const QXmlStreamAttributes& attributes) {
    for (const QXmlStreamAttribute& a : attributes)
        if (named(a.name(), QLatin1StringView("href")))
            return a.value().toString();
    return std::nullopt;
}

QString withoutImports(QStringView css) {
    static const QRegularExpression import(QStringLiteral(R"(@import[^;]*;?)"),
                                           QRegularExpression::CaseInsensitiveOption);
    QString out = css.toString();
    out.remove(import);
    return out;
}

// A length of the root element in pixels, as the renderer converts its units; none for a
// relative length (a percentage) or none at all.
std::optional<qreal> pixels(QStringView length) {
    static const QRegularExpression number(
        QStringLiteral(R"(^\s*([+-]?(?:\d+\.?\d*|\.\d+)(?:[eE][+-]?\d+)?)\s*([a-zA-Z%]*)\s*$)"));
    const QRegularExpressionMatch m = number.match(length);
    if (!m.hasMatch())
        return std::nullopt;
    // Pixels per unit, as the renderer converts them.
    static const QHash<QString, qreal> units = {{QString(), 1},
                                                {QStringLiteral("px"), 1},
                                                {QStringLiteral("pt"), 1.25},
                                                {QStringLiteral("pc"), 15},
                                                {QStringLiteral("mm"), 3.543307},
                                                {QStringLiteral("cm"), 35.43307},
                                                {QStringLiteral("in"), 90},
                                                {QStringLiteral("em"), 16},
                                                {QStringLiteral("ex"), 8}};
    const QString unit = m.captured(2).toLower();
    if (unit == QLatin1String("%"))
        return std::nullopt;
    return m.captured(1).toDouble() * units.value(unit, 1);
}

// The size a root element asks for: its width and height, or those of its view box where they
// are missing or relative. None when a side is not a finite number from 0 to the limit.
std::optional<QSizeF> rootSize(const QXmlStreamAttributes& attributes) {
    std::optional<qreal> width = pixels(attributes.value(QLatin1String("width")));
    std::optional<qreal> height = pixels(attributes.value(QLatin1String("height")));
    if (!width || !height) {
        static const QRegularExpression separators(QStringLiteral(R"([\s,]+)"));
        const QStringList box =
            attributes.value(QLatin1String("viewBox")).toString().split(separators, Qt::SkipEmptyParts);
        if (box.size() == 4) {
            if (!width)
                width = box[2].toDouble();
            if (!height)
                height = box[3].toDouble();
        }
    }
    const qreal w = width.value_or(0);
    const qreal h = height.value_or(0);
    // Written so that a NaN fails too.
    if (!(w >= 0 && w <= SvgLimits::maxSide && h >= 0 && h <= SvgLimits::maxSide))
        return std::nullopt;
    return QSizeF(w, h);
}

// A reader of the raster format that the device's first bytes announce and of no other: the
// toolkit's reader would otherwise try every format it knows, SVG among them.
std::unique_ptr<QImageReader> rasterReader(QIODevice* device, QString* error) {
    const QByteArray format = rasterFormatOf(device->peek(16));
    if (format.isEmpty()) {
        if (error)
            *error = QStringLiteral("Unsupported image format");
        return nullptr;
    }
    auto reader = std::make_unique<QImageReader>(device, format);
    reader->setAutoDetectImageFormat(false);
    reader->setDecideFormatFromContent(false);
    return reader;
}

QSize rasterSize(const QByteArray& bytes) {
    QBuffer buffer;
    buffer.setData(bytes);
    buffer.open(QIODevice::ReadOnly);
    const std::unique_ptr<QImageReader> reader = rasterReader(&buffer, nullptr);
    return reader ? reader->size() : QSize();
}

} // namespace

// Cleans one drawing and, through `embedded`, the drawings inside it; the counts of elements and
// embedded pixels run over all of them.
class SvgCleaner {
public:
    std::optional<CleanSvg> clean(const QByteArray& svg, int depth);

private:
    std::optional<QString> embedded(const QString& address, int depth);

    int m_elements = 0;
    qint64 m_pixels = 0;
};

std::optional<CleanSvg> SvgCleaner::clean(const QByteArray& svg, int depth) {
    QXmlStreamReader r(svg);
    // Names are kept as written (prefixes and all); namespace declarations are plain attributes.
    r.setNamespaceProcessing(false);
    CleanSvg out;
    QXmlStreamWriter w(&out.m_bytes);
    QStringList open; // element names from the root down
    bool hasRoot = false;
    while (!r.atEnd()) {
        switch (r.readNext()) {
        case QXmlStreamReader::StartElement: {
            if (++m_elements > SvgLimits::maxElements)
                return std::nullopt;
            const QString name = r.name().toString();
            const QXmlStreamAttributes attributes = r.attributes();
            if (open.isEmpty()) {
                const std::optional<QSizeF> size = rootSize(attributes);
                if (!size)
                    return std::nullopt;
                out.m_size = *size;
                hasRoot = true;
            }
            const bool image = named(name, QLatin1StringView("image"));
            std::optional<QString> address;
            if (image) {
                // Only an embedded image stays, written anew from the bytes it holds.
                if (const std::optional<QString> given = addressOf(attributes))
                    address = embedded(*given, depth);
                if (!address) {
                    r.skipCurrentElement();
                    break;
                }
            }
            w.writeStartElement(r.qualifiedName().toString());
            for (const QXmlStreamAttribute& a : attributes) {
                if (named(a.name(), QLatin1StringView("href"))) {
                    if (image || !a.value().trimmed().startsWith(QLatin1Char('#')))
                        continue;
                }
                if (image && a.qualifiedName() == QLatin1String("xmlns:xlink"))
                    continue;
                w.writeAttribute(a.qualifiedName().toString(), a.value().toString());
            }
            if (address) {
                w.writeAttribute(QStringLiteral("xmlns:xlink"), kXlink);
                w.writeAttribute(QStringLiteral("xlink:href"), *address);
            }
            open.append(name);
            break;
        }
        case QXmlStreamReader::EndElement:
            w.writeEndElement();
            open.removeLast();
            break;
        case QXmlStreamReader::Characters:
            if (open.isEmpty())
                break;
            if (named(open.last(), QLatin1StringView("style"))) {
                const QString css = withoutImports(r.text());
                if (r.isCDATA())
                    w.writeCDATA(css);
                else
                    w.writeCharacters(css);
            } else {
                w.writeCurrentToken(r);
            }
            break;
        case QXmlStreamReader::EndDocument:
            w.writeEndDocument();
            break;
        default:
            // The declaration, the document type, processing instructions (xml-stylesheet),
            // entity references and comments are left out.
            break;
        }
    }
    if (r.hasError() || !hasRoot)
        return std::nullopt;
    return out;
}

// The data address an embedded image is written back with: raster bytes under the format their
// first bytes announce, a drawing cleaned like its parent; none for anything else, for a drawing
// too deep, and once the drawing's embedded images hold too many pixels (the renderer decodes
// every one of them when it loads the drawing).
std::optional<QString> SvgCleaner::embedded(const QString& address, int depth) {
    const std::optional<DataImage> data = decodeDataAddress(QStringView(address).trimmed());
    if (!data)
        return std::nullopt;
    QByteArray type;
    QByteArray bytes;
    QSizeF size;
    if (const QByteArray format = rasterFormatOf(data->bytes); !format.isEmpty()) {
        size = rasterSize(data->bytes);
        if (size.isEmpty())
            return std::nullopt;
        type = "image/" + format;
        bytes = data->bytes;
    } else {
        if (depth + 1 >= SvgLimits::maxDepth)
            return std::nullopt;
        std::optional<CleanSvg> inner = clean(data->bytes, depth + 1);
        if (!inner)
            return std::nullopt;
        size = inner->size();
        type = "image/svg+xml";
        bytes = inner->bytes();
    }
    m_pixels += qint64(size.width()) * qint64(size.height());
    if (m_pixels > SvgLimits::maxEmbeddedPixels)
        return std::nullopt;
    return QStringLiteral("data:") + QLatin1String(type) + QStringLiteral(";base64,") +
           QString::fromLatin1(bytes.toBase64());
}

std::optional<DataImage> decodeDataAddress(QStringView address) {
    if (!address.startsWith(QLatin1String("data:"), Qt::CaseInsensitive))
        return std::nullopt;
    const qsizetype comma = address.indexOf(QLatin1Char(','));
    if (comma < 0)
        return std::nullopt;
    QByteArray payload;
    payload.reserve(address.size() - comma);
    for (QChar c : address.mid(comma + 1)) {
        if (c.isSpace())
            continue;
        if (c.unicode() > 0x7F)
            return std::nullopt;
        payload.append(char(c.unicode()));
    }
    auto decoded = QByteArray::fromBase64Encoding(payload, QByteArray::AbortOnBase64DecodingErrors);
    if (!decoded)
        return std::nullopt;
    return DataImage{address.mid(5, comma - 5).toString(), std::move(*decoded)};
}

QByteArray rasterFormatOf(QByteArrayView head) {
    if (head.startsWith(QByteArrayView("\x89PNG\r\n\x1a\n")))
        return "png";
    if (head.startsWith(QByteArrayView("\xFF\xD8\xFF")))
        return "jpeg";
    if (head.startsWith(QByteArrayView("GIF87a")) || head.startsWith(QByteArrayView("GIF89a")))
        return "gif";
    if (head.size() >= 12 && head.startsWith(QByteArrayView("RIFF")) && head.sliced(8, 4) == "WEBP")
        return "webp";
    if (head.startsWith(QByteArrayView("BM")))
        return "bmp";
    return {};
}

bool canReadRaster(QIODevice* device, QString* error) {
    const std::unique_ptr<QImageReader> reader = rasterReader(device, error);
    if (!reader)
        return false;
    if (reader->canRead())
        return true;
    if (error)
        *error = reader->errorString();
    return false;
}

QImage readRaster(QIODevice* device, int maxSide, QString* error) {
    const std::unique_ptr<QImageReader> reader = rasterReader(device, error);
    if (!reader)
        return {};
    reader->setAutoTransform(true);
    const auto fits = [maxSide](QSize size) {
        return maxSide <= 0 || (size.width() <= maxSide && size.height() <= maxSide);
    };
    const auto fitted = [maxSide](QSize size) {
        return size.scaled(maxSide, maxSide, Qt::KeepAspectRatio).expandedTo(QSize(1, 1));
    };
    if (const QSize size = reader->size(); size.isValid() && !fits(size))
        reader->setScaledSize(fitted(size));
    QImage image = reader->read();
    if (image.isNull()) {
        if (error)
            *error = reader->errorString();
        return {};
    }
    if (!fits(image.size()))
        image = image.scaled(fitted(image.size()), Qt::KeepAspectRatio, Qt::SmoothTransformation);
    return image;
}

QImage readRaster(const QByteArray& bytes, int maxSide) {
    QBuffer buffer;
    buffer.setData(bytes);
    buffer.open(QIODevice::ReadOnly);
    return readRaster(&buffer, maxSide);
}

std::optional<CleanSvg> cleanSvg(const QByteArray& svg) {
    SvgCleaner cleaner;
    return cleaner.clean(svg, 0);
}

std::unique_ptr<QSvgRenderer> svgRenderer(const CleanSvg& svg) {
    auto renderer = std::make_unique<QSvgRenderer>();
    renderer->load(svg.bytes());
    return renderer;
}

std::unique_ptr<QSvgRenderer> svgRenderer(const QByteArray& svg) {
    if (const std::optional<CleanSvg> clean = cleanSvg(svg))
        return svgRenderer(*clean);
    return std::make_unique<QSvgRenderer>();
}

} // namespace vantrel::ui
