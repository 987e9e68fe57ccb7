#pragma once

// The one way from outside bytes (a message, an attachment, an exercise's figure, a downloaded
// file) to a picture on screen. The image readers of the toolkit choose a format from the bytes
// themselves, and its SVG renderer opens any file or address an <image> names; so here raster
// bytes decode only in the raster format their first bytes announce, never as SVG, and an SVG
// drawing reaches the renderer only once it has been cleaned.

#include <QByteArray>
#include <QByteArrayView>
#include <QImage>
#include <QSize>
#include <QString>
#include <QStringView>
#include <memory>
#include <optional>

class QIODevice;
class QSvgRenderer;

namespace vantrel::ui {

// A data address read as an image: the media type is the text between "data:" and the first
// ","; the payload after it, without whitespace, is Base64.
struct DataImage {
    QString mediaType;
    QByteArray bytes;
    bool isSvg() const { return mediaType.toLower().contains(QLatin1String("svg")); }
};
// None when the address does not begin with "data:", has no "," or its payload is not Base64.
std::optional<DataImage> decodeDataAddress(QStringView address);

// The raster format that the first bytes announce: "png", "jpeg", "gif", "webp" or "bmp"; empty
// for anything else (an SVG drawing among them).
QByteArray rasterFormatOf(QByteArrayView head);

// Reads raster bytes in the format their first bytes announce and in no other, turned as their
// orientation says and, when `maxSide` is above 0, scaled down while reading so that neither
// side is longer. Null when they are no such image; `error` then says why.
QImage readRaster(QIODevice* device, int maxSide = 0, QString* error = nullptr);
QImage readRaster(const QByteArray& bytes, int maxSide = 0);
// Whether `readRaster` would find an image there, judged from the first bytes and the header.
bool canReadRaster(QIODevice* device, QString* error = nullptr);

// What an outside drawing may ask for.
struct SvgLimits {
    static constexpr qreal maxSide = 8192;    // its width and its height, in pixels
    static constexpr int maxElements = 10000; // its elements, those of embedded drawings counted
    static constexpr int maxDepth = 3;        // drawings inside drawings, the outer one counted
    static constexpr qint64 maxEmbeddedPixels = qint64(16) << 20; // all the images it embeds
};

// An SVG drawing that can only show its own bytes (made by `cleanSvg`).
class CleanSvg {
public:
    const QByteArray& bytes() const { return m_bytes; }
    // The size the drawing asks for, in pixels (empty when it names none).
    QSizeF size() const { return m_size; }

private:
    friend class SvgCleaner;
    QByteArray m_bytes;
    QSizeF m_size;
};

// The drawing without anything that would make the renderer read outside its own bytes: the XML
// declaration, the document type (entity declarations), entity references, processing
// instructions (external style sheets), comments, "@import" rules of <style> elements and every
// address that does not point inside the document ("#id"). An <image> keeps only a data: image,
// rewritten from what it holds: raster bytes (by their first bytes), or an SVG drawing cleaned the
// same way; any other <image> is left out, and so is everything deeper than `SvgLimits` allow.
// None when the text is not well-formed XML or the drawing asks for more than `SvgLimits`.
std::optional<CleanSvg> cleanSvg(const QByteArray& svg);

// A renderer of a cleaned drawing; the only way this program renders an SVG drawing from
// outside (our own icons aside).
std::unique_ptr<QSvgRenderer> svgRenderer(const CleanSvg& svg);
// The same for outside bytes, cleaned first; an invalid renderer when they do not pass.
std::unique_ptr<QSvgRenderer> svgRenderer(const QByteArray& svg);

} // namespace vantrel::ui
