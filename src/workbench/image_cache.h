#pragma once

// The images of messages and attachments, shared by every view that shows them and kept by
// address. Only data addresses (decoded here) and http(s) addresses (fetched through the HTTP
// engine without any credentials) are loaded; every other address gives nothing, so a message
// can never make the client read a local file or reach a network share. Large images are decoded
// on a worker thread.

#include "ui/image_decoding.h"

#include <QByteArray>
#include <QHash>
#include <QImage>
#include <QObject>
#include <QSize>
#include <QString>
#include <chrono>
#include <list>
#include <memory>
#include <qcoro/qcorotask.h>

namespace vantrel::workbench {

class ImageCache;

// One image, shared by the views that show it. Changes only on the UI thread, once: from
// Loading to Ready or Failed (the cache emits ImageCache::finished then).
class CachedImage {
public:
    enum class State { Loading, Ready, Failed };

    const QString& address() const { return m_address; }
    State state() const { return m_state; }
    bool isReady() const { return m_state == State::Ready; }
    bool isSvg() const { return m_svg; }
    // Ready: the decoded image, its longest side at most the cache's maxDimension (an SVG
    // drawing rendered at twice its own size within that bound).
    const QImage& image() const { return m_image; }
    // Ready: the image scaled down for drawing inside a message or on a tile.
    const QImage& display() const { return m_display; }
    // An SVG drawing, cleaned, for drawing it sharp at any zoom.
    const ui::CleanSvg& drawing() const { return m_drawing; }
    const QByteArray& svgBytes() const { return m_drawing.bytes(); }
    // The size the image is drawn at before any fitting (an SVG drawing: its own size).
    QSize naturalSize() const { return m_natural; }
    qint64 cost() const;

private:
    friend class ImageCache;
    QString m_address;
    State m_state = State::Loading;
    bool m_svg = false;
    QImage m_image;
    QImage m_display;
    ui::CleanSvg m_drawing;
    QSize m_natural;
    std::list<std::shared_ptr<CachedImage>>::iterator m_kept;
    bool m_isKept = false;
};

using ImageRef = std::shared_ptr<const CachedImage>;

class ImageCache : public QObject {
    Q_OBJECT
public:
    struct Settings {
        std::chrono::milliseconds fetchTimeout{30000}; // a whole download
        std::chrono::milliseconds stallTimeout{15000}; // no byte at all for this long
        qint64 maxDownloadBytes = 32 << 20;            // a bigger download fails
        int maxDimension = 2048;                       // longest side of a decoded image
        QSize displayBound{640, 600};                  // the inline copy (twice the drawn size)
        qint64 keepBytes = 64 << 20;                   // decoded images kept after their last view has gone
        qsizetype decodeInPlaceBelow = 48 << 10;       // smaller data images decode at once
    };

    // The cache of the whole program (the UI thread's).
    static ImageCache& instance();
    explicit ImageCache(QObject* parent = nullptr);
    ~ImageCache() override;

    // The image at `address`, loading it on first use; none for an address that no image is
    // taken from (not data or http(s), or a data address without "," or with a payload that
    // is not Base64). A small data image is Ready at once.
    ImageRef get(const QString& address);
    // The image if it is known, without loading anything.
    ImageRef find(const QString& address) const;

    const Settings& settings() const { return m_settings; }
    void setSettings(const Settings& settings);
    // Forgets every kept image (views keep what they hold).
    void clear();

    // Everything decoded in place (tests and benchmarks use it to avoid waiting on workers).
    struct Decoded {
        QImage image;
        QImage display;
        QSize natural;
        ui::CleanSvg drawing; // an SVG drawing's cleaned bytes
    };
    static Decoded decode(const QByteArray& bytes, bool svg, int maxDimension, QSize displayBound);

signals:
    // The image at `address` has become Ready or Failed.
    void finished(const QString& address);

private:
    QCoro::Task<> load(std::shared_ptr<CachedImage> entry, QByteArray bytes);
    QCoro::Task<> fetch(std::shared_ptr<CachedImage> entry);
    void complete(const std::shared_ptr<CachedImage>& entry, Decoded decoded);
    void fail(const std::shared_ptr<CachedImage>& entry);
    void keep(const std::shared_ptr<CachedImage>& entry);
    void sweep();

    Settings m_settings;
    QHash<QString, std::weak_ptr<CachedImage>> m_entries;
    std::list<std::shared_ptr<CachedImage>> m_kept; // most recently used first
    qint64 m_keptBytes = 0;
    qsizetype m_sweepAt = 256;
};

} // namespace vantrel::workbench
