/*
 * Turns a message's text into a QTextDocument that is laid out and painted directly: either plain
 * text, or markdown restyled block by block with theme fonts, code boxes, quote bars, bordered
 * tables and inline images. create builds the document once. layoutAt sets a width and recomputes
 * the decorations painted behind the text, sizeFor caches sizes by width, paint draws the
 * decorations and then the document with an optional selection, and the hit tests map points back
 * to positions and image addresses. An exception while building, laying out or painting switches
 * the body to a plain-text fallback. Images come only from the shared ImageCache, and
 * refreshImages lays out again where an image's state has changed. RenderedBodyCache keeps bodies
 * by key and revision, drops the least recently used ones above its capacity and remembers the
 * last size for each key.
 */
#include "workbench/rendered_body.h"

#include "api/text_helpers.h"
#include "ui/theme.h"
#include "workbench/markdown_limits.h"
#include "workbench/state/inline_images.h"

#include <QAbstractTextDocumentLayout>
#include <QGuiApplication>
#include <QPainter>
#include <QPainterPath>
#include <QRegularExpression>
#include <QScreen>
#include <QTextBlock>
#include <QTextCursor>
#include <QTextDocument>
#include <QTextDocumentFragment>
#include <QTextFrame>
#include <QTextList>
#include <QTextObjectInterface>
#include <QTextTable>
#include <cmath>

namespace vantrel::workbench {

namespace theme = ui::theme;

// When set, this hook is called with a stage name: "build" after a markdown build, and "draw" on
// every layoutAt call outside the fallback, including calls whose width is unchanged.
std::function<void(const char*)> detail::renderProbe;

namespace {

// Holds the markdown of the most recently built body. It is written before the build starts, so it
// is set even when the build then fails.
QString& lastText() {
    static QString text;
    return text;
}

// The format property that holds an image's index into m_images. It is how ImageObjectHandler and
// the hit tests find an image after its name has been cleared.
constexpr int kImageIndex = QTextFormat::UserProperty + 1;
constexpr qreal kBlockSpacing = theme::space::s; // between blocks
constexpr qreal kCodePadding = theme::space::m;  // inside a code box
constexpr qreal kQuoteStep = theme::space::l;    // indent of each quote level
constexpr qreal kQuoteBar = 3;
constexpr qreal kImageGap = theme::space::m; // above and below an image
constexpr qreal kLineHeightPercent = 130;    // headings

void probe(const char* stage) {
    if (detail::renderProbe)
        detail::renderProbe(stage);
}

// Font sizes of the style table are pixels, some fractional: the document takes points.
qreal points(qreal pixels) {
    // For example, 16 px is 12 pt at 96 dpi and 8 pt at 144 dpi. A missing screen or a
    // non-positive dpi counts as 96.
    const QScreen* screen = QGuiApplication::primaryScreen();
    const qreal dpi = screen ? screen->logicalDotsPerInchY() : 96.0;
    return pixels * 72.0 / (dpi > 0 ? dpi : 96.0);
}

QFont baseFont() {
    QFont font = QGuiApplication::font();
    font.setFamilies(theme::font::families());
    font.setPixelSize(theme::font::body);
    return font;
}

QTextOption wrapping(bool anywhere = false) {
    QTextOption option;
    // By default lines break at word boundaries and fall back to any character. With anywhere set,
    // which buildPlain uses for text with an unbroken run, lines may break between any two
    // characters.
    option.setWrapMode(anywhere ? QTextOption::WrapAnywhere : QTextOption::WrapAtWordBoundaryOrAnywhere);
    return option;
}

// Markdown shown as plain text: images left out (their addresses would be pages of letters).
QString withoutImages(QString markdown) {
    // Matches only images whose address starts with data:. Images with other addresses stay in the
    // text as written.
    static const QRegularExpression image(QStringLiteral(R"(!\[[^\]]*\]\(data:[^)]*\))"));
    markdown.remove(image);
    return markdown.trimmed();
}

qreal headingPixels(int level) {
    switch (level) {
    case 1:
        return theme::message::heading1;
    case 2:
        return theme::message::heading2;
    case 3:
        return theme::message::heading3;
    default:
        // Level 4 and any other level, including anything above 4, share the fourth size.
        return theme::message::heading4;
    }
}

bool isCodeBlock(const QTextBlockFormat& format) {
    // A block counts as code if it carries the fence property or non-breakable lines.
    return format.hasProperty(QTextFormat::BlockCodeFence) || format.nonBreakableLines();
}

void setCodeFont(QTextCharFormat& format) {
    format.setFontFamilies(theme::font::monoFamilies());
    format.setFontStyleHint(QFont::Monospace);
    format.setFontFixedPitch(true);
    format.setFontPointSize(points(theme::message::code));
}

// The character formats of one block, changed by `edit`, written back after the walk (writing
// while walking would merge the fragments under the walk).
template <typename Edit> void editFragments(QTextCursor& cursor, const QTextBlock& block, Edit edit) {
    struct Run {
        int position;
        int length;
        QTextCharFormat format;
    };
    QList<Run> runs;
    for (auto it = block.begin(); !it.atEnd(); ++it) {
        const QTextFragment fragment = it.fragment();
        QTextCharFormat format = fragment.charFormat();
        if (edit(format))
            runs.append({fragment.position(), fragment.length(), format});
    }
    for (const Run& run : runs) {
        cursor.setPosition(run.position);
        cursor.setPosition(run.position + run.length, QTextCursor::KeepAnchor);
        cursor.setCharFormat(run.format);
    }
}

} // namespace

QString lastMarkdownText() {
    return lastText();
}

void clearLastMarkdownText() {
    lastText().clear();
}

// ---- the document -----------------------------------------------------------------------------

// Draws the images of a body: fitted into the largest inline size, 8 above and below, rounded
// corners; an image that is not there (yet) takes no room and draws nothing.
class ImageObjectHandler : public QObject, public QTextObjectInterface {
    Q_OBJECT
    Q_INTERFACES(QTextObjectInterface)
public:
    explicit ImageObjectHandler(RenderedBody* body) : m_body(body) {}

    // Returns an empty size for a missing or not-ready image, or one with no natural size, so such
    // images take no room. Images are only ever scaled down, keeping their aspect ratio: with a
    // bound of 400×300, a 1600×900 image becomes 400×225 and a 200×100 one stays as it is. The
    // result is floored to whole pixels.
    static QSizeF fitted(const CachedImage* image, qreal available) {
        if (!image || !image->isReady())
            return {};
        QSizeF size = image->naturalSize();
        if (size.isEmpty())
            return {};
        qreal maxWidth = theme::message::imageMaxWidth;
        if (available > 0)
            maxWidth = qMin(maxWidth, available);
        const QSizeF bound(maxWidth, theme::message::imageMaxHeight);
        if (size.width() > bound.width() || size.height() > bound.height())
            size = size.scaled(bound, Qt::KeepAspectRatio);
        return QSizeF(std::floor(size.width()), std::floor(size.height()));
    }

    QSizeF intrinsicSize(QTextDocument* doc, int, const QTextFormat& format) override {
        // The document's text width also caps the image width, so a narrow body gets a narrower
        // image.
        const QSizeF size = fitted(imageFor(format), doc->textWidth());
        if (size.isEmpty())
            return QSizeF(0, 0);
        // kImageGap is added above and below. drawObject places the image below the top gap,
        // inside the same rectangle.
        return QSizeF(size.width(), size.height() + 2 * kImageGap);
    }

    void drawObject(QPainter* painter, const QRectF& rect, QTextDocument* doc, int,
                    const QTextFormat& format) override {
        const CachedImage* image = imageFor(format);
        const QSizeF size = fitted(image, doc->textWidth());
        if (size.isEmpty())
            return;
        const QRectF target(rect.left(), rect.top() + kImageGap, size.width(), size.height());
        painter->save();
        painter->setRenderHint(QPainter::SmoothPixmapTransform);
        painter->setRenderHint(QPainter::Antialiasing);
        QPainterPath corners;
        corners.addRoundedRect(target, theme::radius::pill, theme::radius::pill);
        // The rounded clip is intersected with the painter's clip, so the image never draws
        // outside the area being painted.
        painter->setClipPath(corners, Qt::IntersectClip);
        painter->drawImage(target, image->display());
        painter->restore();
    }

private:
    const CachedImage* imageFor(const QTextFormat& format) const {
        // An image format without the index property, such as one the markdown edit never reached,
        // has no image.
        if (!format.hasProperty(kImageIndex))
            return nullptr;
        const RenderedBody::Image* image = m_body->imageOf(format.intProperty(kImageIndex));
        return image ? image->ref.get() : nullptr;
    }

    RenderedBody* m_body;
};

// A document that loads nothing by itself: resources come only from the image cache, never from
// a file, a program resource or any other scheme.
class RenderedBody::Document : public QTextDocument {
public:
    // Each body has its own Document, and the Document draws images through that body's handler.
    explicit Document(ImageObjectHandler* images) {
        // Images are drawn by our handler from the first edit on: the toolkit's own would read a
        // file of the image's name from the disk.
        documentLayout()->registerHandler(QTextFormat::ImageObject, images);
        // No layout while the document is built: only once a width is set.
        setPageSize(QSizeF(0, 0));
        // A resource provider that returns nothing, so nothing is loaded through the provider.
        setResourceProvider([](const QUrl&) { return QVariant(); });
        setUndoRedoEnabled(false);
        setDocumentMargin(0);
        setIndentWidth(theme::message::listIndent);
        setDefaultFont(baseFont());
        setDefaultTextOption(wrapping());
    }

protected:
    // The only resources it returns are ready images found in ImageCache under the requested name.
    // Every other request, and every other resource type, gives an empty QVariant.
    QVariant loadResource(int type, const QUrl& name) override {
        if (type == QTextDocument::ImageResource) {
            if (ImageRef image = ImageCache::instance().find(name.toString()); image && image->isReady())
                return image->display();
        }
        return QVariant();
    }
};

// ---- building -----------------------------------------------------------------------------------

std::shared_ptr<RenderedBody> RenderedBody::create(Kind kind, const QString& text) {
    return create(kind, text, Colors{});
}

// build runs after the constructor has finished, because the image handler keeps a pointer to the
// body and the document registers that handler.
std::shared_ptr<RenderedBody> RenderedBody::create(Kind kind, const QString& text, const Colors& colors) {
    std::shared_ptr<RenderedBody> body(new RenderedBody(kind, text, colors));
    body->build();
    return body;
}

// The text is cut by api::cutOverlong before anything else reads it. Invalid text and selection
// colours are replaced with theme colours.
RenderedBody::RenderedBody(Kind kind, const QString& text, const Colors& colors)
    : m_kind(kind), m_text(api::cutOverlong(text)), m_colors(colors),
      m_objects(std::make_unique<ImageObjectHandler>(this)) {
    if (!m_colors.text.isValid())
        m_colors.text = theme::color::textTitle;
    if (!m_colors.selection.isValid())
        m_colors.selection = theme::color::brandBorder;
}

RenderedBody::~RenderedBody() {
    // The layout still refers to the handler: the document goes first.
    m_doc.reset();
}

QTextDocument* RenderedBody::document() const {
    return m_doc.get();
}

const RenderedBody::Image* RenderedBody::imageOf(int index) const {
    return index >= 0 && index < m_images.size() ? &m_images[index] : nullptr;
}

// Message text first has its file images inlined and is trimmed. An empty result is marked m_empty
// and still gets a document, so document() never returns null. Markdown text is used as it is, and
// Plain skips markdown entirely.
void RenderedBody::build() {
    QString markdown;
    if (m_kind == Kind::Message) {
        markdown = inlineFileImages(m_text).trimmed();
        if (markdown.isEmpty()) {
            m_empty = true;
            m_doc = std::make_unique<Document>(m_objects.get());
            return;
        }
    } else if (m_kind == Kind::Markdown) {
        markdown = m_text;
    }
    try {
        if (m_kind == Kind::Plain) {
            buildPlain(m_text, m_colors.text);
        } else if (!markdownLaysOutInTime(markdown)) {
            lastText() = markdown;
            m_plainForSize = true;
            buildPlain(withoutImages(markdown), m_colors.text);
        } else {
            lastText() = markdown;
            buildMarkdown(markdown);
            probe("build");
        }
    } catch (...) {
        fallBack();
    }
}

void RenderedBody::buildPlain(const QString& text, const QColor& color) {
    m_doc = std::make_unique<Document>(m_objects.get());
    // Text with an unbroken run is allowed to wrap anywhere, so a long run of letters without
    // spaces still breaks across lines.
    if (hasUnbrokenRun(text))
        m_doc->setDefaultTextOption(wrapping(true));
    m_doc->setPlainText(text);
    QTextCursor cursor(m_doc.get());
    cursor.select(QTextCursor::Document);
    QTextCharFormat format;
    format.setForeground(color);
    // Merges a foreground over the whole text, so every character gets the colour and the rest of
    // each format is kept.
    cursor.mergeCharFormat(format);
}

// Rebuilds the body as plain text in the title colour and drops everything tied to the markdown
// document: images, their positions, decorations and cached sizes. Resetting m_laidOutWidth makes
// the next layoutAt set the width again, and raising m_revision tells holders that the content
// changed. m_fallback keeps paint from trying a third time.
void RenderedBody::fallBack() {
    QString text = m_text;
    if (m_kind == Kind::Message)
        text = inlineFileImages(m_text).trimmed();
    m_fallback = true;
    m_images.clear();
    m_imagePositions.clear();
    buildPlain(text, theme::color::textTitle);
    m_decorations.clear();
    m_sizes.clear();
    m_laidOutWidth = -1;
    ++m_revision;
}

void RenderedBody::buildMarkdown(const QString& source) {
    m_doc = std::make_unique<Document>(m_objects.get());
    // An empty source is replaced with an ellipsis before parsing.
    QString markdown = source.isEmpty() ? QStringLiteral("…") : source;
    // The markdown reader drops images without alternative text; a zero-width one keeps them.
    markdown.replace(QLatin1String("![]("), QStringLiteral("![\u200B]("));
    m_doc->setMarkdown(markdown, QTextDocument::MarkdownFeatures(QTextDocument::MarkdownDialectGitHub |
                                                                 QTextDocument::MarkdownNoHTML));

    QTextCursor cursor(m_doc.get());
    // One edit block groups every format change below until endEditBlock.
    cursor.beginEditBlock();
    QTextFrame* root = m_doc->rootFrame();
    QHash<QString, int> imageIndex;

    for (QTextBlock block = m_doc->begin(); block.isValid(); block = block.next()) {
        QTextBlockFormat bf = block.blockFormat();
        // Blocks in any frame other than the root, such as table cells, get no bottom spacing, and
        // computeDecorations gives them no boxes or bars.
        const bool inCell = m_doc->frameAt(block.position()) != root;
        const bool code = isCodeBlock(bf);
        const QTextBlock next = block.next();
        const bool last = !next.isValid();
        // Consecutive code blocks form one box, padded only at its top and bottom. For a
        // three-line fence, the first line gets a top margin of kCodePadding, the middle line
        // none, and the last line kCodePadding plus kBlockSpacing, or only kCodePadding if it ends
        // the document.
        const bool codeStart =
            code && !(block.previous().isValid() && isCodeBlock(block.previous().blockFormat()));
        const bool codeEnd = code && !(next.isValid() && isCodeBlock(next.blockFormat()));
        const int heading = bf.headingLevel();
        const int quote = bf.intProperty(QTextFormat::BlockQuoteLevel);

        bf.setTopMargin(0);
        bf.setBottomMargin(inCell || last ? 0 : kBlockSpacing);
        if (code) {
            // Clearing non-breakable lines lets long code lines wrap instead of widening the
            // document.
            bf.setNonBreakableLines(false);
            bf.setLeftMargin(kCodePadding + 2);
            bf.setRightMargin(kCodePadding + 2);
            bf.setTopMargin(codeStart ? kCodePadding : 0);
            bf.setBottomMargin(codeEnd ? kCodePadding + (last ? 0 : kBlockSpacing) : 0);
        }
        if (quote > 0)
            bf.setLeftMargin(quote * kQuoteStep);
        if (heading > 0)
            bf.setLineHeight(kLineHeightPercent, QTextBlockFormat::ProportionalHeight);
        cursor.setPosition(block.position());
        cursor.setBlockFormat(bf);

        // Applied to every fragment of the block. It returns true each time, so every fragment is
        // written back.
        auto edit = [&](QTextCharFormat& cf) {
            if (cf.isImageFormat()) {
                QTextImageFormat image = cf.toImageFormat();
                const QString address = image.name();
                // Images are shared by address: two references to the same address use one entry
                // in m_images and the same index.
                auto found = imageIndex.constFind(address);
                int index = found != imageIndex.cend() ? *found : -1;
                if (index < 0) {
                    index = int(m_images.size());
                    imageIndex.insert(address, index);
                    Image entry;
                    entry.address = address;
                    entry.ref = ImageCache::instance().get(address);
                    // seen records the state at build time so refreshImages can tell when it
                    // changes. A null cache entry counts as Failed.
                    entry.seen = entry.ref ? entry.ref->state() : CachedImage::State::Failed;
                    m_images.append(entry);
                }
                image.setProperty(kImageIndex, index);
                // Nothing is ever loaded by the image's name, whoever draws it.
                image.setName(QString());
                cf = image;
                return true;
            }
            if (heading > 0) {
                // Clearing the markdown reader's size adjustment leaves the theme's heading size
                // as the only size that applies.
                cf.clearProperty(QTextFormat::FontSizeAdjustment);
                cf.setFontPointSize(points(headingPixels(heading)));
                cf.setFontWeight(heading <= 2 ? QFont::Bold : QFont::DemiBold);
                if (heading == 1)
                    cf.setForeground(theme::color::textTitle);
            }
            if (code) {
                setCodeFont(cf);
                cf.setForeground(theme::color::textTitle);
            } else if (cf.fontFixedPitch() ||
                       cf.fontFamilies().toStringList().contains(QLatin1String("monospace"))) {
                setCodeFont(cf);
                cf.setForeground(theme::color::codeText);
                cf.setBackground(theme::color::codeBackground);
            }
            if (cf.isAnchor()) {
                cf.setForeground(theme::color::textLink);
                cf.setFontUnderline(true);
            }
            if (quote > 0) {
                cf.setFontItalic(true);
                // Quoted text is italic. It also takes the secondary colour, except for links and
                // code, which keep their own colours.
                if (!cf.isAnchor() && !cf.fontFixedPitch())
                    cf.setForeground(theme::color::textSecondary);
            }
            return true;
        };
        editFragments(cursor, block, edit);
        // The block's own character format gets the same edit, so the block carries the heading or
        // code font as well as its text.
        if (heading > 0 || code) {
            QTextCharFormat mark = block.charFormat();
            edit(mark);
            cursor.setPosition(block.position());
            cursor.setBlockCharFormat(mark);
        }
    }

    // Tables: a light border on every cell, header cells semi-bold in dark blue.
    QList<QTextFrame*> frames = root->childFrames();
    while (!frames.isEmpty()) {
        QTextFrame* frame = frames.takeFirst();
        frames += frame->childFrames();
        auto* table = qobject_cast<QTextTable*>(frame);
        if (!table)
            continue;
        QTextTableFormat tf = table->format();
        tf.setBorder(1);
        tf.setBorderBrush(theme::color::divider);
        tf.setBorderStyle(QTextFrameFormat::BorderStyle_Solid);
        tf.setBorderCollapse(true);
        tf.setCellSpacing(0);
        tf.setCellPadding(0);
        tf.setMargin(0);
        const QTextBlock after = table->lastCursorPosition().block().next();
        // A table gets bottom spacing only if a block follows it.
        tf.setBottomMargin(after.isValid() ? kBlockSpacing : 0);
        table->setFormat(tf);
        for (int row = 0; row < table->rows(); ++row) {
            for (int column = 0; column < table->columns(); ++column) {
                QTextTableCell cell = table->cellAt(row, column);
                // A cell covered by a span reports another row or column. Only its top-left
                // position is formatted, so no merged cell is formatted twice.
                if (!cell.isValid() || cell.row() != row || cell.column() != column)
                    continue;
                QTextTableCellFormat cellFormat = cell.format().toTableCellFormat();
                cellFormat.setTopPadding(theme::space::xs);
                cellFormat.setBottomPadding(theme::space::xs);
                cellFormat.setLeftPadding(theme::space::m);
                cellFormat.setRightPadding(theme::space::m);
                cell.setFormat(cellFormat);
                // Only the first row is treated as the header.
                if (row != 0)
                    continue;
                for (auto it = cell.begin(); !it.atEnd(); ++it) {
                    const QTextBlock block = it.currentBlock();
                    if (!block.isValid())
                        continue;
                    editFragments(cursor, block, [](QTextCharFormat& cf) {
                        cf.setFontWeight(QFont::DemiBold);
                        cf.setForeground(theme::color::textAccent);
                        return true;
                    });
                }
            }
        }
    }
    cursor.endEditBlock();

    // Where each image sits, to lay it out again when it arrives.
    for (QTextBlock block = m_doc->begin(); block.isValid(); block = block.next()) {
        for (auto it = block.begin(); !it.atEnd(); ++it) {
            const QTextCharFormat cf = it.fragment().charFormat();
            if (cf.isImageFormat() && cf.hasProperty(kImageIndex))
                for (int i = 0; i < it.fragment().length(); ++i)
                    m_imagePositions.append({it.fragment().position() + i, cf.intProperty(kImageIndex)});
        }
    }
}

// ---- layout and painting ------------------------------------------------------------------------

void RenderedBody::layoutAt(qreal width) {
    if (!m_fallback)
        probe("draw");
    // The same width returns at once, so repeated paints and hit tests do not lay the document out
    // again.
    if (m_laidOutWidth == width)
        return;
    m_doc->setTextWidth(width);
    m_laidOutWidth = width;
    computeDecorations();
}

void RenderedBody::safeLayoutAt(qreal width) {
    // Callers are the toolkit's layout and event code: a failure must not travel into it.
    try {
        layoutAt(width);
    } catch (...) {
        fallBack();
        // fallBack has reset m_laidOutWidth, so this second call lays out the plain document at
        // the requested width.
        layoutAt(width);
    }
}

void RenderedBody::computeDecorations() {
    m_decorations.clear();
    const qreal ideal = m_doc->idealWidth();
    // The visible width is the ideal width rounded up and capped by the layout width, so a short
    // message paints narrower than the column.
    m_visibleWidth = qMin(m_laidOutWidth, std::ceil(ideal));
    // Plain, fallback, size-limited and empty bodies have no code boxes or quote bars.
    if (m_fallback || m_plainForSize || m_kind == Kind::Plain || m_empty)
        return;
    QAbstractTextDocumentLayout* layout = m_doc->documentLayout();
    QTextFrame* root = m_doc->rootFrame();
    QRectF code;
    QRectF bar;
    int barLevel = 0;
    auto flushCode = [&] {
        if (!code.isNull())
            m_decorations.append({Decoration::CodeBox, code});
        code = QRectF();
    };
    auto flushBar = [&] {
        if (!bar.isNull())
            m_decorations.append({Decoration::QuoteBar, bar});
        bar = QRectF();
        barLevel = 0;
    };
    bool hasCode = false;
    for (QTextBlock block = m_doc->begin(); block.isValid(); block = block.next()) {
        if (m_doc->frameAt(block.position()) != root) {
            flushCode();
            flushBar();
            continue;
        }
        const QTextBlockFormat bf = block.blockFormat();
        const QRectF rect = layout->blockBoundingRect(block);
        if (isCodeBlock(bf)) {
            hasCode = true;
            // The box starts above the block's top margin, so the padding of a run's first line
            // falls inside the box. It gains kCodePadding at the bottom only where the bottom
            // margin is positive, which is the run's last line, so the spacing after the run stays
            // outside the box. Its width is set after the walk.
            const QRectF box(0, rect.top() - bf.topMargin(), 0,
                             rect.height() + bf.topMargin() + (bf.bottomMargin() > 0 ? kCodePadding : 0));
            code = code.isNull() ? box : code.united(box);
        } else {
            flushCode();
        }
        const int quote = bf.intProperty(QTextFormat::BlockQuoteLevel);
        if (quote > 0) {
            const QRectF line((quote - 1) * kQuoteStep, rect.top(), kQuoteBar, rect.height());
            // A run of blocks at the same quote level shares one bar, and a change of level starts
            // a new one. Levels 1, 1, 2, 1 give a bar at x=0 over the first two blocks, one at
            // x=kQuoteStep and another at x=0.
            if (!bar.isNull() && quote == barLevel)
                bar = bar.united(line);
            else {
                flushBar();
                bar = line;
                barLevel = quote;
            }
        } else {
            flushBar();
        }
    }
    flushCode();
    flushBar();
    if (hasCode)
        m_visibleWidth = qMin(m_laidOutWidth, std::ceil(ideal + kCodePadding));
    for (Decoration& d : m_decorations) {
        if (d.type == Decoration::CodeBox)
            d.rect.setWidth(m_visibleWidth);
    }
}

QSizeF RenderedBody::sizeFor(qreal maxWidth) {
    if (m_empty || maxWidth <= 0)
        return QSizeF(0, 0);
    // Widths are keyed in 1/64 px, so 300.25 becomes 19216, and widths that round to the same key
    // share one cached size.
    const qint64 key = qint64(std::llround(maxWidth * 64));
    if (auto it = m_sizes.constFind(key); it != m_sizes.cend())
        return *it;
    safeLayoutAt(maxWidth);
    // A code box that ends the text reaches below the document's last line.
    qreal height = m_doc->size().height();
    // Each decoration's bottom plus one pixel counts toward the height, so a closing code box is
    // never cut off.
    for (const Decoration& d : m_decorations)
        height = std::max(height, d.rect.bottom() + 1);
    const QSizeF size(m_visibleWidth, std::ceil(height));
    m_sizes.insert(key, size);
    return size;
}

void RenderedBody::paint(QPainter* painter, const QPointF& topLeft, qreal width, const Selection& selection,
                         const QRectF& clip) {
    if (m_empty || width <= 0)
        return;
    // If the first attempt throws, the body falls back to plain text and tries once more. If the
    // fallback itself throws, nothing is drawn. The save and restore stay balanced on both paths.
    for (int attempt = 0; attempt < 2; ++attempt) {
        painter->save();
        try {
            layoutAt(width);
            painter->translate(topLeft);
            painter->setRenderHint(QPainter::Antialiasing);
            // Decorations are drawn before the document so the text lies on top of its boxes and
            // bars.
            for (const Decoration& d : std::as_const(m_decorations)) {
                if (d.type == Decoration::CodeBox) {
                    painter->setPen(QPen(theme::color::codeBorder, 1));
                    painter->setBrush(theme::color::codeBackground);
                    // Moving the rectangle in by half a pixel puts the one-pixel border on whole
                    // pixels.
                    painter->drawRoundedRect(d.rect.adjusted(0.5, 0.5, -0.5, -0.5), theme::radius::control,
                                             theme::radius::control);
                } else {
                    painter->fillRect(d.rect, theme::color::quoteBar);
                }
            }
            QAbstractTextDocumentLayout::PaintContext context;
            context.palette.setColor(QPalette::Text, m_colors.text);
            context.clip = clip;
            if (!selection.isEmpty()) {
                QAbstractTextDocumentLayout::Selection s;
                s.cursor = QTextCursor(m_doc.get());
                // Both ends of the selection are clamped to the document's length, so a selection
                // left over from a longer text still paints.
                s.cursor.setPosition(qBound(0, selection.anchor, length()));
                s.cursor.setPosition(qBound(0, selection.position, length()), QTextCursor::KeepAnchor);
                s.format.setBackground(m_colors.selection);
                if (m_colors.selectedText.isValid())
                    s.format.setForeground(m_colors.selectedText);
                context.selections.append(s);
            }
            m_doc->documentLayout()->draw(painter, context);
            painter->restore();
            return;
        } catch (...) {
            painter->restore();
            if (m_fallback)
                return;
            fallBack();
        }
    }
}

// ---- hit tests and selection --------------------------------------------------------------------

int RenderedBody::length() const {
    // characterCount includes the final paragraph separator, which is why one is subtracted.
    return m_doc ? qMax(0, m_doc->characterCount() - 1) : 0;
}

int RenderedBody::positionAt(const QPointF& point, qreal width) {
    if (m_empty)
        return 0;
    safeLayoutAt(width);
    // A fuzzy hit gives the nearest position even for a point outside the text, and the result is
    // clamped to the text's range.
    return qBound(0, m_doc->documentLayout()->hitTest(point, Qt::FuzzyHit), length());
}

QString RenderedBody::imageAt(const QPointF& point, qreal width) {
    if (m_empty || m_images.isEmpty())
        return QString();
    safeLayoutAt(width);
    const QTextFormat format = m_doc->documentLayout()->formatAt(point);
    if (!format.isImageFormat() || !format.hasProperty(kImageIndex))
        return QString();
    const Image* image = imageOf(format.intProperty(kImageIndex));
    // Only an image that is actually drawn, one whose fitted size is not empty, reports its
    // address. An image still loading gives an empty string.
    if (!image || ImageObjectHandler::fitted(image->ref.get(), m_doc->textWidth()).isEmpty())
        return QString();
    return image->address;
}

RenderedBody::Selection RenderedBody::wordAt(int position) const {
    QTextCursor cursor(m_doc.get());
    cursor.setPosition(qBound(0, position, length()));
    // The selection is anchored at the word's start with its position at the word's end. A
    // position outside the text is clamped first.
    cursor.select(QTextCursor::WordUnderCursor);
    return {cursor.selectionStart(), cursor.selectionEnd()};
}

QString RenderedBody::selectedText(const Selection& selection) const {
    if (selection.isEmpty() || !m_doc)
        return QString();
    QTextCursor cursor(m_doc.get());
    cursor.setPosition(qBound(0, selection.anchor, length()));
    cursor.setPosition(qBound(0, selection.position, length()), QTextCursor::KeepAnchor);
    QString text = cursor.selection().toPlainText();
    // Removes the characters that stand for images and the zero-width spaces that buildMarkdown
    // added as alternative text.
    text.remove(QChar::ObjectReplacementCharacter);
    text.remove(QChar(0x200B));
    return text;
}

QStringList RenderedBody::imageAddresses() const {
    QStringList addresses;
    for (const Image& image : m_images)
        addresses.append(image.address);
    return addresses;
}

// Compares each image's current state with the one last seen. For each image that changed, it
// marks the image's positions dirty, clears the cached sizes, resets the layout width and raises
// m_revision. It returns whether any image changed.
bool RenderedBody::refreshImages() {
    bool changed = false;
    for (int i = 0; i < m_images.size(); ++i) {
        Image& image = m_images[i];
        const CachedImage::State state = image.ref ? image.ref->state() : CachedImage::State::Failed;
        if (state == image.seen)
            continue;
        image.seen = state;
        changed = true;
        for (const auto& [position, index] : std::as_const(m_imagePositions)) {
            if (index == i)
                m_doc->markContentsDirty(position, 1);
        }
    }
    if (changed) {
        m_sizes.clear();
        m_laidOutWidth = -1;
        ++m_revision;
    }
    return changed;
}

// ---- the cache of a timeline --------------------------------------------------------------------

RenderedBodyCache::RenderedBodyCache(int capacity) : m_capacity(qMax(1, capacity)) {}

std::shared_ptr<RenderedBody> RenderedBodyCache::body(const QString& key, quint64 revision,
                                                      RenderedBody::Kind kind, const QString& text,
                                                      const RenderedBody::Colors& colors) {
    auto it = m_bodies.find(key);
    // A stored body is reused only for the same revision. Any other revision builds a new body
    // that replaces the old one.
    if (it != m_bodies.end() && it->revision == revision) {
        it->used = ++m_clock;
        return it->body;
    }
    Kept kept;
    kept.revision = revision;
    kept.body = RenderedBody::create(kind, text, colors);
    kept.used = ++m_clock;
    m_bodies.insert(key, kept);
    Known& known = m_known[key];
    // A new revision clears what was known about the key, so an old size is never reported for new
    // text. The image list is taken from the new body.
    if (known.revision != revision) {
        known = Known{};
        known.revision = revision;
    }
    known.images = kept.body->imageAddresses();
    trim();
    return kept.body;
}

QSizeF RenderedBodyCache::sizeFor(const QString& key, quint64 revision, RenderedBody::Kind kind,
                                  const QString& text, qreal maxWidth, const RenderedBody::Colors& colors) {
    const qint64 width = qint64(std::llround(maxWidth * 64));
    auto known = m_known.constFind(key);
    // A known size for the same revision and the same 1/64 px width key is returned without
    // building a body.
    if (known != m_known.cend() && known->revision == revision && known->width == width)
        return known->size;
    std::shared_ptr<RenderedBody> rendered = body(key, revision, kind, text, colors);
    const QSizeF size = rendered->sizeFor(maxWidth);
    Known& entry = m_known[key];
    entry.width = width;
    entry.size = size;
    return size;
}

std::optional<QSizeF> RenderedBodyCache::knownSize(const QString& key, quint64 revision,
                                                   qreal maxWidth) const {
    // Never builds a body. It answers only from the last size sizeFor stored for this key.
    const qint64 width = qint64(std::llround(maxWidth * 64));
    auto known = m_known.constFind(key);
    if (known != m_known.cend() && known->revision == revision && known->width == width)
        return known->size;
    return std::nullopt;
}

// Estimates height without a layout. Each line counts 13 px per character from U+2E80 upward and 7
// px for any other, wrapped at the given width with at least one line of 20 px. For example, 26
// such characters at width 130 measure 338 px, which is three lines and 60 px. A blank line adds
// kBlockSpacing.
qreal RenderedBodyCache::estimateHeight(const QString& text, qreal width) {
    constexpr qreal kLine = 20;      // a line of 13 px text
    constexpr qreal kWide = 13;      // a Chinese character
    constexpr qreal kNarrow = 7;     // a Latin letter or digit
    constexpr int kPayloadRun = 200; // a run this long of Base64 characters is an image's payload
    if (width <= 0)
        return 0;
    qreal height = 0;
    int images = text.count(QLatin1String("![")) + text.count(QLatin1String("<file"), Qt::CaseInsensitive);
    for (QStringView line : QStringView(text).split(QLatin1Char('\n'))) {
        if (line.trimmed().isEmpty()) {
            height += kBlockSpacing;
            continue;
        }
        qreal lineWidth = 0;
        qreal runWidth = 0;
        int run = 0;
        for (QChar c : line) {
            const bool payload = (c.isLetterOrNumber() && c.unicode() < 0x80) || c == QLatin1Char('+') ||
                                 c == QLatin1Char('/') || c == QLatin1Char('=');
            const qreal w = c.unicode() >= 0x2E80 ? kWide : kNarrow;
            if (payload) {
                ++run;
                runWidth += w;
                continue;
            }
            // A run of 200 or more Base64-like characters adds nothing, so an image's payload does
            // not count as lines of text.
            if (run < kPayloadRun)
                lineWidth += runWidth;
            run = 0;
            runWidth = 0;
            lineWidth += w;
        }
        if (run < kPayloadRun)
            lineWidth += runWidth;
        height += kLine * std::max<qreal>(1, std::ceil(lineWidth / width));
    }
    return std::ceil(height + images * (theme::message::imageMaxHeight + 2 * kImageGap));
}

// Setting width to −1 makes the next sizeFor measure the key again. Bodies that are still kept
// refresh their images at once, and the returned keys are the ones whose size may have changed.
QStringList RenderedBodyCache::imageFinished(const QString& address) {
    QStringList keys;
    for (auto it = m_known.begin(); it != m_known.end(); ++it) {
        if (!it->images.contains(address))
            continue;
        it->width = -1;
        keys.append(it.key());
    }
    for (const QString& key : std::as_const(keys)) {
        auto kept = m_bodies.find(key);
        if (kept != m_bodies.end())
            kept->body->refreshImages();
    }
    return keys;
}

void RenderedBodyCache::remove(const QString& key) {
    m_bodies.remove(key);
    m_known.remove(key);
}

void RenderedBodyCache::clear() {
    m_bodies.clear();
    m_known.clear();
}

// Every entry has a distinct use stamp, so cutting at a sorted index removes an exact count. With
// a capacity of 100 and 120 bodies, the cut is the 46th stamp: the 45 least recently used bodies
// go and 75 remain.
void RenderedBodyCache::trim() {
    if (m_bodies.size() <= m_capacity)
        return;
    // Drops the older half of what is above the capacity in one go, so trimming stays rare.
    QList<quint64> used;
    used.reserve(m_bodies.size());
    for (const Kept& kept : std::as_const(m_bodies))
        used.append(kept.used);
    std::sort(used.begin(), used.end());
    // capacity/4 is less than the capacity, so the index is always below the number of bodies.
    const quint64 cut = used[m_bodies.size() - m_capacity + (m_capacity / 4)];
    for (auto it = m_bodies.begin(); it != m_bodies.end();) {
        if (it->used < cut)
            it = m_bodies.erase(it);
        else
            ++it;
    }
}

} // namespace vantrel::workbench

#include "rendered_body.moc"
