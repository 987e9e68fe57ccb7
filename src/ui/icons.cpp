/*
 * Builds small line icons from a fixed table of SVG fragments. icon wraps the named fragment in an
 * SVG root that sets the stroke colour, opacity and width, gives it to a renderer inside a
 * LineIconEngine, and caches the QIcon by name, colour and size. The engine renders pixmaps only
 * when asked, keeps them by side and mode, and never draws larger than the size it was made with,
 * whatever the request.
 */
#include "ui/icons.h"

#include <QApplication>
#include <QCoreApplication>
#include <QHash>
#include <QIconEngine>
#include <QPainter>
#include <QPixmap>
#include <QStyle>
#include <QStyleOption>
#include <QSvgRenderer>
#include <algorithm>
#include <cmath>
#include <memory>

namespace vantrel::ui {

namespace {
// Plain line drawings on a 24×24 grid, stroked in the icon's colour.
const QHash<QString, const char*>& drawings() {
    // Keys are the names icon() accepts; each body is a fragment without its svg root, in the
    // 24-unit coordinates that icon() gives as the view box.
    static const QHash<QString, const char*> d{
        {QStringLiteral("building"),
         R"(<rect x="5" y="3" width="14" height="18" rx="1.5"/><path d="M9 7h2M13 7h2M9 11h2M13 11h2M9 15h2M13 15h2M11 21v-3h2v3"/>)"},
        {QStringLiteral("person"),
         R"(<circle cx="12" cy="8" r="4"/><path d="M4 21c0-4.4 3.6-7 8-7s8 2.6 8 7"/>)"},
        {QStringLiteral("lock"),
         R"(<rect x="5" y="10" width="14" height="11" rx="2"/><path d="M8 10V7a4 4 0 0 1 8 0v3M12 14v3"/>)"},
        {QStringLiteral("eye"),
         R"(<path d="M2 12s3.6-7 10-7 10 7 10 7-3.6 7-10 7S2 12 2 12z"/><circle cx="12" cy="12" r="3"/>)"},
        {QStringLiteral("eyeOff"),
         R"(<path d="M2 12s3.6-7 10-7 10 7 10 7-3.6 7-10 7S2 12 2 12z"/><circle cx="12" cy="12" r="3"/><path d="M4 4l16 16"/>)"},
        {QStringLiteral("gear"),
         R"(<circle cx="12" cy="12" r="3"/><path d="M12 2v3M12 19v3M2 12h3M19 12h3M4.9 4.9l2.1 2.1M17 17l2.1 2.1M4.9 19.1L7 17M17 7l2.1-2.1"/><circle cx="12" cy="12" r="7"/>)"},
        {QStringLiteral("server"),
         R"(<rect x="3" y="4" width="18" height="7" rx="1.5"/><rect x="3" y="13" width="18" height="7" rx="1.5"/><path d="M7 7.5h.01M7 16.5h.01"/>)"},
        {QStringLiteral("error"), R"(<circle cx="12" cy="12" r="9"/><path d="M12 7v6M12 16.5v.5"/>)"},
        {QStringLiteral("paperclip"),
         R"(<path d="M20 11.5l-8.2 8.2a5 5 0 0 1-7.1-7.1l8.5-8.5a3.3 3.3 0 0 1 4.7 4.7l-8.5 8.5a1.7 1.7 0 0 1-2.4-2.4l7.8-7.8"/>)"},
        {QStringLiteral("file"),
         R"(<path d="M14 3H7a2 2 0 0 0-2 2v14a2 2 0 0 0 2 2h10a2 2 0 0 0 2-2V8z"/><path d="M14 3v5h5M9 13h6M9 17h4"/>)"},
        {QStringLiteral("pdf"),
         R"(<path d="M14 3H7a2 2 0 0 0-2 2v14a2 2 0 0 0 2 2h10a2 2 0 0 0 2-2V8z"/><path d="M14 3v5h5M7.5 17.5v-5h1.1a1.4 1.4 0 0 1 0 2.8H7.5M11 12.5v5h.6a2 2.5 0 0 0 0-5zM14.8 17.5v-5h2M14.8 15h1.6"/>)"},
        {QStringLiteral("download"), R"(<path d="M12 4v11M7 10l5 5 5-5M5 20h14"/>)"},
        {QStringLiteral("openInNew"),
         R"(<path d="M14 4h6v6M20 4l-9 9M18 14v5a1 1 0 0 1-1 1H5a1 1 0 0 1-1-1V7a1 1 0 0 1 1-1h5"/>)"},
        {QStringLiteral("close"), R"(<path d="M6 6l12 12M18 6L6 18"/>)"},
        {QStringLiteral("chevronLeft"), R"(<path d="M15 5l-7 7 7 7"/>)"},
        {QStringLiteral("refresh"),
         R"(<path d="M20 11a8 8 0 0 0-14.3-4.9L4 8M4 4v4h4M4 13a8 8 0 0 0 14.3 4.9L20 16M20 20v-4h-4"/>)"},
        {QStringLiteral("checkCircle"),
         R"(<circle cx="12" cy="12" r="9"/><path d="M8 12.5l2.7 2.7L16 9.8"/>)"},
        // The workbench frame.
        {QStringLiteral("checklist"),
         R"(<path d="M4 6l1.5 1.5L8 5M4 12l1.5 1.5L8 11M4 18l1.5 1.5L8 17M11 6h9M11 12h9M11 18h9"/>)"},
        {QStringLiteral("board"),
         R"(<rect x="3" y="4" width="18" height="16" rx="2"/><path d="M9 4v16M15 4v16M5.5 8h1.5M11 8h2M17 8h1.5M11 12h2"/>)"},
        {QStringLiteral("bell"),
         R"(<path d="M6 16V11a6 6 0 0 1 12 0v5l1.5 2h-15L6 16z"/><path d="M10 20.5a2 2 0 0 0 4 0"/>)"},
        {QStringLiteral("school"),
         R"(<path d="M2 9l10-5 10 5-10 5L2 9z"/><path d="M6 11v5c0 1.5 2.7 3 6 3s6-1.5 6-3v-5M22 9v6"/>)"},
        {QStringLiteral("barChart"), R"(<path d="M4 20h16M7 20v-6M12 20V6M17 20v-10"/>)"},
        {QStringLiteral("moreHorizontal"),
         R"(<circle cx="5.5" cy="12" r="1.2"/><circle cx="12" cy="12" r="1.2"/><circle cx="18.5" cy="12" r="1.2"/>)"},
        {QStringLiteral("terminal"),
         R"(<rect x="3" y="4" width="18" height="16" rx="2"/><path d="M7 9l3 3-3 3M12.5 15H17"/>)"},
        {QStringLiteral("check"), R"(<path d="M5 12.5l4.5 4.5L19 7.5"/>)"},
        {QStringLiteral("add"), R"(<circle cx="12" cy="12" r="9"/><path d="M12 8v8M8 12h8"/>)"},
        // The sidebar.
        {QStringLiteral("search"), R"(<circle cx="11" cy="11" r="6.5"/><path d="M16 16l4.5 4.5"/>)"},
        // The learning dashboards.
        {QStringLiteral("replay"),
         R"(<path d="M4 12a8 8 0 1 0 2.3-5.7L4 8.6M4 4v4.6h4.6"/><path d="M10 9v6l5-3z"/>)"},
        {QStringLiteral("history"),
         R"(<path d="M3.5 12a8.5 8.5 0 1 0 2.5-6L3.5 8.5M3.5 4v4.5H8"/><path d="M12 7.5V12l3 2"/>)"},
        // The intelligence analyst's button.
        {QStringLiteral("sparkle"),
         R"(<path d="M12 3l1.9 5.1L19 10l-5.1 1.9L12 17l-1.9-5.1L5 10l5.1-1.9L12 3z"/><path d="M19 15l.8 2.2L22 18l-2.2.8L19 21l-.8-2.2L16 18l2.2-.8L19 15z"/>)"},
        // The question sheet.
        {QStringLiteral("pencil"), R"(<path d="M4 20l1-4L16 5l3 3L8 19l-4 1z"/><path d="M14 7l3 3"/>)"},
    };
    return d;
}
} // namespace

namespace {

// One drawing in one colour: parsed once, rendered once for each pixel size and mode asked for.
// It is drawn at most at the icon's own size, as a pixmap of that size was.
class LineIconEngine final : public QIconEngine {
public:
    // The renderer is shared so that clones reuse one parsed drawing.
    LineIconEngine(std::shared_ptr<QSvgRenderer> renderer, int size)
        : m_renderer(std::move(renderer)), m_size(size) {}

    QSize actualSize(const QSize& size, QIcon::Mode, QIcon::State) override {
        // Square, on the smaller side, and capped at the engine's size: an engine of 16 asked for
        // 32×24 answers 16×16.
        const int side = std::min({size.width(), size.height(), m_size});
        return QSize(side, side);
    }
    QList<QSize> availableSizes(QIcon::Mode, QIcon::State) override { return {QSize(m_size, m_size)}; }
    bool isNull() override { return false; }

    QPixmap pixmap(const QSize& size, QIcon::Mode mode, QIcon::State state) override {
        return rendered(actualSize(size, mode, state).width(), mode);
    }
    // Asked for in device pixels (the shown size times the screen's ratio): rendered crisp there.
    QPixmap scaledPixmap(const QSize& size, QIcon::Mode mode, QIcon::State state, qreal scale) override {
        // The cap grows with the screen ratio: an engine of 16 at scale 2 renders up to 32 device
        // pixels.
        const int side = std::min({size.width(), size.height(), int(std::lround(m_size * scale))});
        return rendered(side, mode);
    }
    void paint(QPainter* painter, const QRect& rect, QIcon::Mode mode, QIcon::State state) override {
        // Without a paint device the ratio is taken as 1.
        const qreal scale = painter->device() ? painter->device()->devicePixelRatioF() : 1.0;
        painter->drawPixmap(rect, scaledPixmap(rect.size() * scale, mode, state, scale));
    }
    // A clone shares the renderer but starts with an empty pixmap cache.
    QIconEngine* clone() const override { return new LineIconEngine(m_renderer, m_size); }

private:
    QPixmap rendered(int side, QIcon::Mode mode) {
        // Side above the low 8 bits, mode in them; the modes are 0 to 3, so side 24 in the
        // disabled mode (1) gives 24 × 256 + 1 = 6145.
        const quint64 key = quint64(side) << 8 | quint64(mode);
        if (auto it = m_pixmaps.constFind(key); it != m_pixmaps.constEnd())
            return *it;
        QPixmap pm;
        // The normal and active forms are the same drawing.
        if (mode == QIcon::Normal || mode == QIcon::Active) {
            pm = QPixmap(side, side);
            pm.fill(Qt::transparent);
            QPainter p(&pm);
            // The renderer scales the 24-unit view box to the pixmap's side.
            m_renderer->render(&p);
        } else {
            // The disabled and selected forms as the style makes them from the normal one.
            QStyleOption option;
            option.palette = QApplication::palette();
            // The recursive call reuses the cached normal pixmap of the same side.
            pm = QApplication::style()->generatedIconPixmap(mode, rendered(side, QIcon::Normal), &option);
        }
        m_pixmaps.insert(key, pm);
        return pm;
    }

    std::shared_ptr<QSvgRenderer> m_renderer;
    int m_size;
    // Pixmaps by the key of rendered().
    QHash<quint64, QPixmap> m_pixmaps;
};

} // namespace

QIcon icon(const QString& name, const QColor& color, int size) {
    // An unknown name finds no body and gives a null icon.
    const char* body = drawings().value(name);
    if (!body)
        return {};
    // One icon per drawing, colour and size for the whole program; copies share its pixmaps.
    static QHash<QString, QIcon> cache;
    static const bool clearedAtExit = [] {
        qAddPostRoutine([] { cache.clear(); }); // before the application that the pixmaps need goes
        return true;
    }();
    Q_UNUSED(clearedAtExit);
    // The colour goes in with its alpha, so the same colour at another opacity is another icon.
    const QString key = name + QLatin1Char('|') + QString::number(color.rgba(), 16) + QLatin1Char('|') +
                        QString::number(size);
    if (auto it = cache.constFind(key); it != cache.constEnd())
        return *it;
    // The hex name carries no alpha, so the alpha goes in as stroke-opacity; fill none keeps every
    // shape, circles included, a stroked outline.
    const QString svg =
        QStringLiteral(
            R"(<svg xmlns="http://www.w3.org/2000/svg" viewBox="0 0 24 24" fill="none" stroke="%1" )"
            R"(stroke-opacity="%2" stroke-width="1.8" stroke-linecap="round" stroke-linejoin="round">)"
            R"(%3</svg>)")
            .arg(color.name(QColor::HexRgb), QString::number(color.alphaF()), QString::fromLatin1(body));
    // Each new icon parses its own renderer; its copies and clones share it.
    const QIcon result(new LineIconEngine(std::make_shared<QSvgRenderer>(svg.toUtf8()), size));
    cache.insert(key, result);
    return result;
}

} // namespace vantrel::ui
