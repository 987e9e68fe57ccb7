#include "workbench/image_cache.h"

#include "net/http_engine.h"
#include "platform/async.h"
#include "workbench/state/inline_images.h"

#include <QBuffer>
#include <QImageReader>
#include <QPainter>
#include <QPointer>
#include <QSvgRenderer>
#include <QXmlStreamReader>
#include <QXmlStreamWriter>

namespace vantrel::workbench {

namespace {

// An SVG drawing may point at other images by address; the drawing library would read those
// from the disk or a network share. Only embedded (data) images are kept. Nothing else of the
// drawing changes. None when the bytes are not well-formed XML.
std::optional<QByteArray> withoutOutsideImages(const QByteArray& svg) {
    QXmlStreamReader reader(svg);
    // Names are kept as written (prefixes and all), so the drawing is copied unchanged.
    reader.setNamespaceProcessing(false);
    auto local = [](QStringView name) { return name.mid(name.lastIndexOf(QLatin1Char(':')) + 1); };
    QByteArray out;
    QXmlStreamWriter writer(&out);
    int skipDepth = 0;
    while (!reader.atEnd()) {
        reader.readNext();
        if (reader.hasError())
            return std::nullopt;
        if (skipDepth > 0) {
            if (reader.isStartElement())
                ++skipDepth;
            else if (reader.isEndElement())
                --skipDepth;
            continue;
        }
        if (reader.isStartElement() &&
            local(reader.qualifiedName()).compare(QLatin1String("image"), Qt::CaseInsensitive) == 0) {
            bool embedded = true;
            for (const QXmlStreamAttribute& a : reader.attributes()) {
                if (local(a.qualifiedName()) == QLatin1String("href") &&
                    !isDataAddress(a.value().toString().trimmed()))
                    embedded = false;
            }
            if (!embedded) {
                skipDepth = 1;
                continue;
            }
        }
        if (reader.tokenType() == QXmlStreamReader::DTD ||
            reader.tokenType() == QXmlStreamReader::EntityReference)
            continue;
        writer.writeCurrentToken(reader);
    }
    return out;
}

QSize bounded(QSize size, int longest) {
    if (size.width() <= longest && size.height() <= longest)
        return size;
    return size.scaled(longest, longest, Qt::KeepAspectRatio).expandedTo(QSize(1, 1));
}

} // namespace

qint64 CachedImage::cost() const {
    qint64 bytes = m_image.sizeInBytes() + m_svgBytes.size();
    if (m_display.constBits() != m_image.constBits())
        bytes += m_display.sizeInBytes();
    return bytes;
}

ImageCache& ImageCache::instance() {
    static QPointer<ImageCache> cache;
    if (!cache)
        cache = new ImageCache(QCoreApplication::instance());
    return *cache;
}

ImageCache::ImageCache(QObject* parent) : QObject(parent) {}
ImageCache::~ImageCache() = default;

void ImageCache::setSettings(const Settings& settings) {
    m_settings = settings;
}

void ImageCache::clear() {
    for (const auto& e : m_kept)
        e->m_isKept = false;
    m_kept.clear();
    m_keptBytes = 0;
    m_sweepAt = 0;
    sweep();
}

ImageRef ImageCache::find(const QString& address) const {
    return m_entries.value(address).lock();
}

ImageRef ImageCache::get(const QString& address) {
    if (auto known = m_entries.value(address).lock()) {
        if (known->m_isKept)
            m_kept.splice(m_kept.begin(), m_kept, known->m_kept);
        return known;
    }
    if (isDataAddress(address)) {
        std::optional<DataImage> data = decodeDataAddress(address);
        if (!data)
            return nullptr;
        auto entry = std::make_shared<CachedImage>();
        entry->m_address = address;
        entry->m_svg = data->isSvg();
        sweep();
        m_entries.insert(address, entry);
        if (data->bytes.size() < m_settings.decodeInPlaceBelow) {
            QByteArray bytes = std::move(data->bytes);
            if (entry->m_svg) {
                if (auto clean = withoutOutsideImages(bytes)) {
                    entry->m_svgBytes = *clean;
                    complete(entry, decode(*clean, true, m_settings.maxDimension, m_settings.displayBound));
                } else {
                    entry->m_state = CachedImage::State::Failed;
                }
            } else {
                complete(entry, decode(bytes, false, m_settings.maxDimension, m_settings.displayBound));
            }
        } else {
            load(entry, std::move(data->bytes));
        }
        return entry;
    }
    if (isWebAddress(address)) {
        auto entry = std::make_shared<CachedImage>();
        entry->m_address = address;
        entry->m_svg = isSvgUrl(address);
        sweep();
        m_entries.insert(address, entry);
        fetch(entry);
        return entry;
    }
    return nullptr;
}

ImageCache::Decoded ImageCache::decode(const QByteArray& bytes, bool svg, int maxDimension,
                                       QSize displayBound) {
    Decoded d;
    if (svg) {
        QSvgRenderer renderer(bytes);
        if (!renderer.isValid())
            return d;
        QSize natural = renderer.defaultSize();
        if (natural.isEmpty())
            natural = renderer.viewBox().size();
        if (natural.isEmpty())
            return d;
        QImage image(bounded(natural * 2, maxDimension), QImage::Format_ARGB32_Premultiplied);
        image.fill(Qt::transparent);
        QPainter painter(&image);
        painter.setRenderHint(QPainter::Antialiasing);
        renderer.render(&painter, QRectF(QPointF(0, 0), QSizeF(image.size())));
        painter.end();
        d.image = std::move(image);
        d.natural = natural;
    } else {
        QBuffer buffer;
        buffer.setData(bytes);
        buffer.open(QIODevice::ReadOnly);
        QImageReader reader(&buffer);
        reader.setAutoTransform(true);
        const QSize size = reader.size();
        if (size.isValid() && bounded(size, maxDimension) != size)
            reader.setScaledSize(bounded(size, maxDimension));
        QImage image = reader.read();
        if (image.isNull())
            return d;
        if (bounded(image.size(), maxDimension) != image.size())
            image = image.scaled(bounded(image.size(), maxDimension), Qt::KeepAspectRatio,
                                 Qt::SmoothTransformation);
        d.natural = image.size();
        d.image = std::move(image);
    }
    if (d.image.width() > displayBound.width() || d.image.height() > displayBound.height())
        d.display = d.image.scaled(displayBound, Qt::KeepAspectRatio, Qt::SmoothTransformation);
    else
        d.display = d.image;
    return d;
}

QCoro::Task<> ImageCache::load(std::shared_ptr<CachedImage> entry, QByteArray bytes) {
    QPointer<ImageCache> self(this);
    const bool svg = entry->m_svg;
    const int maxDimension = m_settings.maxDimension;
    const QSize displayBound = m_settings.displayBound;
    struct Outcome {
        bool ok = false;
        QByteArray svgBytes;
        Decoded decoded;
    };
    auto work = [bytes = std::move(bytes), svg, maxDimension, displayBound]() {
        Outcome out;
        QByteArray source = bytes;
        if (svg) {
            auto clean = withoutOutsideImages(bytes);
            if (!clean)
                return out;
            source = *clean;
            out.svgBytes = *clean;
        }
        out.decoded = decode(source, svg, maxDimension, displayBound);
        out.ok = !out.decoded.image.isNull();
        return out;
    };
    Outcome out;
    try {
        auto task = runInWorker(std::move(work));
        out = co_await std::move(task);
    } catch (...) {
        out.ok = false;
    }
    if (!self)
        co_return;
    entry->m_svgBytes = std::move(out.svgBytes);
    if (out.ok)
        complete(entry, std::move(out.decoded));
    else
        fail(entry);
    emit finished(entry->m_address);
}

QCoro::Task<> ImageCache::fetch(std::shared_ptr<CachedImage> entry) {
    QPointer<ImageCache> self(this);
    net::HttpRequest request;
    request.url = QUrl(entry->m_address);
    request.timeout = m_settings.fetchTimeout;
    request.stallTimeout = m_settings.stallTimeout;
    // Images of messages come from anywhere: they carry no credentials of the tenant server.
    request.setHeader("Accept", "image/*");
    const qint64 limit = m_settings.maxDownloadBytes;

    QPointer<net::HttpStream> stream = net::HttpEngine::instance().open(std::move(request), this);
    net::HttpStream* raw = stream.data();
    connect(raw, &net::HttpStream::dataReceived, raw, [raw, limit] {
        if (raw->bytesReceived() > limit)
            raw->cancel();
    });
    QByteArray body;
    bool ok = false;
    try {
        const net::HttpHead head = co_await stream->waitHead();
        const bool tooLong = head.contentLength && *head.contentLength > limit;
        if (head.status >= 200 && head.status < 300 && !tooLong && stream) {
            body = co_await stream->readAll();
            ok = stream && stream->bytesReceived() <= limit;
        }
    } catch (...) {
        ok = false;
    }
    delete stream.data();
    if (!self)
        co_return;
    if (!ok) {
        fail(entry);
        emit finished(entry->m_address);
        co_return;
    }
    co_await load(entry, std::move(body));
}

void ImageCache::complete(const std::shared_ptr<CachedImage>& entry, Decoded decoded) {
    if (decoded.image.isNull()) {
        fail(entry);
        return;
    }
    entry->m_image = std::move(decoded.image);
    entry->m_display = std::move(decoded.display);
    entry->m_natural = decoded.natural;
    entry->m_state = CachedImage::State::Ready;
    keep(entry);
}

void ImageCache::fail(const std::shared_ptr<CachedImage>& entry) {
    // A failed image is held only by its views: once they have gone, the next view tries again.
    entry->m_state = CachedImage::State::Failed;
    entry->m_svgBytes.clear();
}

void ImageCache::keep(const std::shared_ptr<CachedImage>& entry) {
    m_kept.push_front(entry);
    entry->m_kept = m_kept.begin();
    entry->m_isKept = true;
    m_keptBytes += entry->cost();
    while (m_keptBytes > m_settings.keepBytes && m_kept.size() > 1) {
        std::shared_ptr<CachedImage> last = m_kept.back();
        m_kept.pop_back();
        last->m_isKept = false;
        m_keptBytes -= last->cost();
    }
}

void ImageCache::sweep() {
    // Entries whose views have all gone are dropped now and then, not on every lookup.
    if (m_entries.size() < m_sweepAt)
        return;
    for (auto it = m_entries.begin(); it != m_entries.end();) {
        if (it->expired())
            it = m_entries.erase(it);
        else
            ++it;
    }
    m_sweepAt = qMax<qsizetype>(256, 2 * m_entries.size());
}

} // namespace vantrel::workbench
