#pragma once

// The rendered text of one message, built once and kept: markdown (GitHub-flavoured, without raw
// HTML) or plain text in a text document, laid out for a width (heights are remembered per
// width), painted with its code boxes, quote bars and images, and hit-tested for selection and
// image taps. Views (MessageBody, SafeMarkdown) and the timeline's delegate share it; the
// timeline keeps one per entry in a RenderedBodyCache, so an unchanged entry is never parsed or
// laid out again.
//
// The document loads resources only from the client's own image cache (ImageCache): never a local
// file, a program resource or any other scheme.

#include "workbench/image_cache.h"

#include <QColor>
#include <QHash>
#include <QList>
#include <QPointF>
#include <QRectF>
#include <QSizeF>
#include <QString>
#include <functional>
#include <memory>
#include <optional>

class QPainter;
class QTextDocument;

namespace vantrel::workbench {

class ImageObjectHandler;

// A selection of a rendered body's text: from the anchor to the position (either order).
struct BodySelection {
    int anchor = 0;
    int position = 0;
    bool isEmpty() const { return anchor == position; }
};

// The text most recently handed to a markdown view, in the whole program; empty at start. A view
// that fails shows its own text, not this one. The workbench clears it when it closes (sign-out,
// account switch), so no text of one account outlives its screen.
QString lastMarkdownText();
void clearLastMarkdownText();

class RenderedBody {
public:
    enum class Kind {
        Message,  // a message's text: inline file images become images; blank: nothing at all
        Markdown, // markdown already cleaned by the caller; empty: "…"
        Plain,    // plain text (the user's own messages)
    };
    using Selection = BodySelection;
    struct Colors {
        QColor text;         // plain text, and markdown's base text
        QColor selection;    // the selected text's background
        QColor selectedText; // invalid: the text keeps its colours
    };

    // Builds the document of `text` cut as every message text is (api::cutOverlong). Markdown of a
    // shape that would take long to lay out (markdownLaysOutInTime) is shown as plain text, and
    // so is any text when building fails (13 px). Plain text with a long run without a place to
    // break wraps anywhere.
    static std::shared_ptr<RenderedBody> create(Kind kind, const QString& text, const Colors& colors);
    static std::shared_ptr<RenderedBody> create(Kind kind, const QString& text);
    ~RenderedBody();

    RenderedBody(const RenderedBody&) = delete;
    RenderedBody& operator=(const RenderedBody&) = delete;

    Kind kind() const { return m_kind; }
    // The text the body was built from: as given, cut to the shown length.
    const QString& text() const { return m_text; }
    // Nothing to show: a message whose text is blank once its file blocks are gone.
    bool isEmpty() const { return m_empty; }
    // The body shows its own text as plain text after a failure.
    bool isFallback() const { return m_fallback; }
    // Markdown shown as plain text because it would take too long to lay out as markdown.
    bool isPlainForSize() const { return m_plainForSize; }
    // Counts changes of the layout that happened by themselves (an image arrived, a fallback):
    // whoever remembers a size compares it.
    int revision() const { return m_revision; }

    // Shrink-wrapped size for a maximum width: the width the content needs (at most `maxWidth`)
    // and the height at that width. Remembered per width.
    QSizeF sizeFor(qreal maxWidth);
    qreal heightFor(qreal width) { return sizeFor(width).height(); }

    // Paints the body laid out at `width` with its top-left corner at `topLeft`. `clip` is in the
    // body's own coordinates (empty: everything).
    void paint(QPainter* painter, const QPointF& topLeft, qreal width, const Selection& selection = {},
               const QRectF& clip = {});

    // Hit tests, in the body's own coordinates, laid out at `width`.
    int positionAt(const QPointF& point, qreal width);
    QString imageAt(const QPointF& point, qreal width); // the image's address, or ""
    Selection wordAt(int position) const;
    int length() const; // the end position of the whole text
    // The text of a selection (image marks left out).
    QString selectedText(const Selection& selection) const;

    // Addresses of the images the body shows (in order, repeated ones once).
    QStringList imageAddresses() const;
    // Takes images that finished loading since the last layout into the layout; true when the
    // layout changed (sizes must be asked again).
    bool refreshImages();

    // The document (tests and benchmarks look into it).
    QTextDocument* document() const;

private:
    struct Image {
        QString address;
        ImageRef ref;
        CachedImage::State seen = CachedImage::State::Failed;
    };
    struct Decoration {
        enum Type { CodeBox, QuoteBar } type;
        QRectF rect;
    };
    class Document;
    friend class ImageObjectHandler;

    RenderedBody(Kind kind, const QString& text, const Colors& colors);
    void build();
    void buildMarkdown(const QString& markdown);
    void buildPlain(const QString& text, const QColor& color);
    void fallBack();
    void layoutAt(qreal width);
    void safeLayoutAt(qreal width);
    void computeDecorations();
    const Image* imageOf(int index) const;

    Kind m_kind;
    QString m_text;
    Colors m_colors;
    bool m_empty = false;
    bool m_fallback = false;
    bool m_plainForSize = false;
    int m_revision = 0;
    std::unique_ptr<ImageObjectHandler> m_objects; // declared first: the document refers to it
    std::unique_ptr<Document> m_doc;
    QList<Image> m_images;
    QList<QPair<int, int>> m_imagePositions; // (document position, image index)
    qreal m_laidOutWidth = -1;
    qreal m_visibleWidth = 0;
    QList<Decoration> m_decorations;
    QHash<qint64, QSizeF> m_sizes; // by maximum width in 1/64 px
};

// The rendered bodies of a timeline's entries, each built once per revision of its entry. Keeps
// at most `capacity` documents (the least recently used go first); the sizes of dropped ones stay
// known, so measuring a long history builds only what is not measured yet.
class RenderedBodyCache {
public:
    explicit RenderedBodyCache(int capacity = 300);

    // The body of an entry; built when the key is new or its revision differs.
    std::shared_ptr<RenderedBody> body(const QString& key, quint64 revision, RenderedBody::Kind kind,
                                       const QString& text, const RenderedBody::Colors& colors = {});
    // The body's shrink-wrapped size for `maxWidth`, without building it when known.
    QSizeF sizeFor(const QString& key, quint64 revision, RenderedBody::Kind kind, const QString& text,
                   qreal maxWidth, const RenderedBody::Colors& colors = {});

    // The remembered size for this revision and width, without building anything.
    std::optional<QSizeF> knownSize(const QString& key, quint64 revision, qreal maxWidth) const;
    // A cheap guess of a message body's height at a width, for entries not measured yet (rows
    // far from the view, so that opening a long history measures only what is shown): its lines
    // at the body's line height and the largest image height for each image.
    static qreal estimateHeight(const QString& text, qreal width);

    // An image finished loading: the bodies that show it are laid out again and their sizes
    // forgotten. Gives the keys of the entries whose size changed.
    QStringList imageFinished(const QString& address);

    void remove(const QString& key);
    void clear();
    int documentCount() const { return int(m_bodies.size()); }
    int capacity() const { return m_capacity; }

private:
    struct Known {
        quint64 revision = 0;
        qint64 width = -1;
        QSizeF size;
        QStringList images;
    };
    struct Kept {
        quint64 revision = 0;
        std::shared_ptr<RenderedBody> body;
        quint64 used = 0;
    };
    void trim();

    int m_capacity;
    quint64 m_clock = 0;
    QHash<QString, Kept> m_bodies;
    QHash<QString, Known> m_known;
};

namespace detail {
// Called while a body is built ("build") and while it lays out or paints ("draw"); an exception
// thrown from it takes the failure path. Only tests set it.
extern std::function<void(const char* stage)> renderProbe;
} // namespace detail

} // namespace vantrel::workbench
