/*
 * Loads, decodes and keeps message images. get() looks an address up in m_entries, a hash of weak
 * pointers, so an entry lives only while a view or the kept list holds it. A new data address
 * decodes at once when small and otherwise on a worker through load(); an http(s) address goes
 * through fetch() and then load(). complete() or fail() settle the entry, and a Ready entry enters
 * m_kept, a most-recent-first list trimmed to keepBytes. sweep() drops expired hash slots only
 * once the hash has grown past m_sweepAt.
 */
#include "workbench/image_cache.h"

#include "net/http_engine.h"
#include "platform/async.h"
#include "workbench/state/inline_images.h"

#include "ui/image_decoding.h"

#include <QPainter>
#include <QPointer>
#include <QSvgRenderer>

namespace vantrel::workbench {

namespace {

// Example: 3000x1500 with longest 2048 becomes 2048x1024; expandedTo keeps each side at least 1,
// so 10000x1 gives 2048x1 rather than 2048x0.
QSize bounded(QSize size, int longest) {
    if (size.width() <= longest && size.height() <= longest)
        return size;
    return size.scaled(longest, longest, Qt::KeepAspectRatio).expandedTo(QSize(1, 1));
}

} // namespace

qint64 CachedImage::cost() const {
    qint64 bytes = m_image.sizeInBytes() + m_drawing.bytes().size();
    // When decode did not scale, display was assigned from image and shares its pixels, so its
    // bytes are counted only when its bits differ.
    if (m_display.constBits() != m_image.constBits())
        bytes += m_display.sizeInBytes();
    return bytes;
}

ImageCache& ImageCache::instance() {
    // The QPointer becomes null if the cache is destroyed along with its parent, and the next call
    // then makes a new one.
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
    // Each entry is unmarked so that get() never splices an iterator that points into the emptied
    // list.
    for (const auto& e : m_kept)
        e->m_isKept = false;
    m_kept.clear();
    m_keptBytes = 0;
    // Setting the threshold to 0 forces the sweep below to run whatever the hash size.
    m_sweepAt = 0;
    sweep();
}

ImageRef ImageCache::find(const QString& address) const {
    return m_entries.value(address).lock();
}

ImageRef ImageCache::get(const QString& address) {
    if (auto known = m_entries.value(address).lock()) {
        // A kept entry moves to the front in constant time through its stored iterator, becoming
        // the most recently used.
        if (known->m_isKept)
            m_kept.splice(m_kept.begin(), m_kept, known->m_kept);
        return known;
    }
    if (isDataAddress(address)) {
        std::optional<ui::DataImage> data = ui::decodeDataAddress(address);
        if (!data)
            return nullptr;
        auto entry = std::make_shared<CachedImage>();
        entry->m_address = address;
        entry->m_svg = data->isSvg();
        sweep();
        m_entries.insert(address, entry);
        // Example: with the default 48 KiB threshold a 10 KiB payload decodes on the UI thread and
        // is returned already Ready or Failed, while a 100 KiB one returns still Loading.
        if (data->bytes.size() < m_settings.decodeInPlaceBelow) {
            complete(entry,
                     decode(data->bytes, entry->m_svg, m_settings.maxDimension, m_settings.displayBound));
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
        // get() does not wait for the download; the entry reports Loading until complete or fail
        // settles it.
        fetch(entry);
        return entry;
    }
    // Any other address gives null and nothing is stored for it.
    return nullptr;
}

ImageCache::Decoded ImageCache::decode(const QByteArray& bytes, bool svg, int maxDimension,
                                       QSize displayBound) {
    Decoded d;
    if (svg) {
        // A drawing is drawn only once cleaned of everything outside its own bytes.
        std::optional<ui::CleanSvg> clean = ui::cleanSvg(bytes);
        if (!clean)
            return d;
        const std::unique_ptr<QSvgRenderer> renderer = ui::svgRenderer(*clean);
        if (!renderer->isValid())
            return d;
        QSize natural = renderer->defaultSize();
        // The size falls back from the declared size to the viewBox; a drawing with neither yields
        // an empty Decoded, which complete turns into Failed.
        if (natural.isEmpty())
            natural = renderer->viewBox().size();
        if (natural.isEmpty())
            return d;
        // Example: a 300x200 drawing renders at 600x400, while 1500x1000 doubles to 3000x2000 and
        // is bounded to 2048x1365.
        QImage image(bounded(natural * 2, maxDimension), QImage::Format_ARGB32_Premultiplied);
        image.fill(Qt::transparent);
        QPainter painter(&image);
        painter.setRenderHint(QPainter::Antialiasing);
        renderer->render(&painter, QRectF(QPointF(0, 0), QSizeF(image.size())));
        painter.end();
        d.image = std::move(image);
        d.natural = natural;
        d.drawing = std::move(*clean);
    } else {
        // Raster bytes decode only in the raster format they announce, never as a drawing.
        QImage image = ui::readRaster(bytes, maxDimension);
        if (image.isNull())
            return d;
        d.natural = image.size();
        d.image = std::move(image);
    }
    // Example: a 2048x1024 image with the default 640x600 bound gets a 640x320 display copy.
    if (d.image.width() > displayBound.width() || d.image.height() > displayBound.height())
        d.display = d.image.scaled(displayBound, Qt::KeepAspectRatio, Qt::SmoothTransformation);
    else
        d.display = d.image;
    return d;
}

QCoro::Task<> ImageCache::load(std::shared_ptr<CachedImage> entry, QByteArray bytes) {
    // The settings are copied before the coroutine suspends, so the worker never reads m_settings
    // and a later setSettings leaves this decode unchanged.
    const bool svg = entry->m_svg;
    const int maxDimension = m_settings.maxDimension;
    const QSize displayBound = m_settings.displayBound;
    auto work = [bytes = std::move(bytes), svg, maxDimension, displayBound]() {
        return decode(bytes, svg, maxDimension, displayBound);
    };
    QCoro::Task<Outcome<Decoded>> task = settle(this, runInWorker(std::move(work)));
    Outcome<Decoded> decoded = co_await task;
    // A failed worker outcome becomes an empty Decoded, so complete marks the entry Failed.
    complete(entry, decoded ? std::move(decoded).value() : Decoded{});
    emit finished(entry->m_address);
}

QCoro::Task<> ImageCache::fetch(std::shared_ptr<CachedImage> entry) {
    // The cache may be destroyed during the awaits below; self is checked before the entry is
    // touched again.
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
    // Cancels as soon as the running total passes the limit, which covers bodies whose length the
    // head did not announce.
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
            // Checked again after reading, since a cancel may have cut the body short or the
            // stream may be gone.
            ok = stream && stream->bytesReceived() <= limit;
        }
    } catch (...) {
        ok = false;
    }
    delete stream.data();
    // A destroyed cache leaves the entry unsettled and emits nothing.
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
    // A null image means the decode failed, and the entry is not added to m_kept.
    if (decoded.image.isNull()) {
        fail(entry);
        return;
    }
    entry->m_image = std::move(decoded.image);
    entry->m_display = std::move(decoded.display);
    entry->m_natural = decoded.natural;
    entry->m_drawing = std::move(decoded.drawing);
    entry->m_state = CachedImage::State::Ready;
    keep(entry);
}

void ImageCache::fail(const std::shared_ptr<CachedImage>& entry) {
    // A failed image is held only by its views: once they have gone, the next view tries again.
    entry->m_state = CachedImage::State::Failed;
    entry->m_drawing = ui::CleanSvg();
}

void ImageCache::keep(const std::shared_ptr<CachedImage>& entry) {
    m_kept.push_front(entry);
    entry->m_kept = m_kept.begin();
    entry->m_isKept = true;
    m_keptBytes += entry->cost();
    // Evicts from the back, the least recently used, until within keepBytes; the size test always
    // keeps the newest, so a 70 MiB image stays as the sole kept entry under a 64 MiB budget.
    while (m_keptBytes > m_settings.keepBytes && m_kept.size() > 1) {
        std::shared_ptr<CachedImage> last = m_kept.back();
        m_kept.pop_back();
        // An evicted entry stays reachable through m_entries for as long as a view still holds it.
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
    // The next sweep comes once the hash doubles, never below 256: 300 live entries after a sweep
    // put the next one at 600.
    m_sweepAt = qMax<qsizetype>(256, 2 * m_entries.size());
}

} // namespace vantrel::workbench
