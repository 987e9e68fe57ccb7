/*
 * Draws an SVG exercise figure and frames it in a box whose height follows the drawing. SvgFigure
 * keeps the renderer built by ui::svgRenderer from the given bytes and treats the drawing's
 * default size as its natural size. It paints at that size, or scaled down to its own width with
 * the aspect ratio kept, and centres the result horizontally. FigureBox is a scroll area with
 * horizontal scrolling turned off, so the figure is always as wide as the viewport. The box fixes
 * its own height to the figure's height at that width, capped at size::figureMaxHeight and
 * recomputed on each resize, and scrolls vertically past the cap.
 */
#include "education/svg_figure.h"

#include "ui/image_decoding.h"
#include "ui/text.h"
#include "ui/theme.h"

#include <QLabel>
#include <QPainter>
#include <QResizeEvent>
#include <QScrollBar>
#include <QSvgRenderer>

namespace vantrel::education {

using namespace ui::theme;

namespace {

const QString kFallback = QStringLiteral("图形无法显示");

} // namespace

// ---- SvgFigure ------------------------------------------------------------------------------

SvgFigure::SvgFigure(const QByteArray& svg, QWidget* parent)
    : QWidget(parent), m_renderer(ui::svgRenderer(svg)) {
    QSizePolicy policy(QSizePolicy::Preferred, QSizePolicy::Preferred);
    // Height-for-width makes layouts ask heightForWidth, so a narrower figure also gets a shorter
    // height.
    policy.setHeightForWidth(true);
    setSizePolicy(policy);
}

SvgFigure::~SvgFigure() = default;

bool SvgFigure::isValid() const {
    // A renderer that parsed but reports a zero width or height still counts as invalid, and
    // FigureBox then shows the fallback line.
    return m_renderer->isValid() && !naturalSize().isEmpty();
}

QSize SvgFigure::naturalSize() const {
    return m_renderer->isValid() ? m_renderer->defaultSize() : QSize();
}

int SvgFigure::heightForWidth(int width) const {
    const QSize natural = naturalSize();
    if (natural.isEmpty() || width <= 0)
        return 0;
    if (width >= natural.width())
        return natural.height();
    // The figure never scales up: natural 400x300 at width 500 gives 300. At width 200 it gives
    // 300*200/400 = 150. The product is taken in qint64 so it cannot overflow int, and qMax keeps
    // at least 1 pixel (natural 1000x1 at width 10 would give 0).
    return qMax(1, int(qint64(natural.height()) * width / natural.width()));
}

QSize SvgFigure::sizeHint() const {
    return naturalSize().isEmpty() ? QSize(0, 0) : naturalSize();
}

void SvgFigure::paintEvent(QPaintEvent*) {
    const QSize natural = naturalSize();
    if (natural.isEmpty())
        return;
    // The drawing is top-aligned and centred across: widget width 500 and drawn width 400 give x =
    // 50.
    const QSize drawn = natural.width() > width() ? QSize(width(), heightForWidth(width())) : natural;
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    m_renderer->render(&p, QRectF(QPointF((width() - drawn.width()) / 2.0, 0), drawn));
}

// ---- FigureBox ------------------------------------------------------------------------------

FigureBox::FigureBox(const QByteArray& svg, QWidget* parent)
    : QScrollArea(parent), m_figure(new SvgFigure(svg)) {
    setObjectName(QStringLiteral("exerciseFigure"));
    if (m_figure->isValid()) {
        setWidget(m_figure);
    } else {
        // A figure that cannot be drawn (no drawing, or one that asks for too much) says so.
        delete m_figure;
        // naturalWidth and boxHeightFor test this pointer to choose between the figure and the
        // label.
        m_figure = nullptr;
        m_fallback = ui::label(kFallback, ui::text::meta, nullptr);
        m_fallback->setObjectName(QStringLiteral("exerciseFigureFallback"));
        m_fallback->setAlignment(Qt::AlignCenter);
        m_fallback->setContentsMargins(space::l, space::l, space::l, space::l);
        setWidget(m_fallback);
    }
    // With horizontal scrolling off, a resizable widget keeps the viewport's width, so a wide
    // figure scales down instead of scrolling sideways.
    setWidgetResizable(true);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    // A fixed vertical policy means only setFixedHeight decides the box's height.
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    setStyleSheet(QStringLiteral("QScrollArea#exerciseFigure { background: %1; border: 1px solid %2;"
                                 " border-radius: %3; }")
                      .arg(css(color::surface), css(color::divider), px(radius::control)));
    // Both layers stay unfilled so the stylesheet's surface colour inside the border shows
    // through.
    viewport()->setAutoFillBackground(false);
    widget()->setAutoFillBackground(false);
    setFixedHeight(boxHeightFor(naturalWidth() + 2 * frameWidth()));
}

int FigureBox::naturalWidth() const {
    return m_figure ? m_figure->naturalSize().width() : m_fallback->sizeHint().width();
}

int FigureBox::boxHeightFor(int width) const {
    // The inner width excludes the frame on both sides and stays at least 1, so heightForWidth
    // always gets a positive width.
    const int inner = qMax(1, width - 2 * frameWidth());
    const int content = m_figure ? m_figure->heightForWidth(inner) : m_fallback->sizeHint().height();
    return qMin(content, size::figureMaxHeight) + 2 * frameWidth();
}

QSize FigureBox::sizeHint() const {
    const int width = naturalWidth() + 2 * frameWidth();
    return {width, boxHeightFor(width)};
}

QSize FigureBox::minimumSizeHint() const {
    // The minimum is a thumbnail-wide box that is never taller than a thumbnail.
    return {size::thumbnail, qMin(size::thumbnail, boxHeightFor(size::thumbnail))};
}

void FigureBox::resizeEvent(QResizeEvent* event) {
    QScrollArea::resizeEvent(event);
    // A change in width changes the scaled height, so the fixed height is set again, and only when
    // it actually differs.
    const int wanted = boxHeightFor(event->size().width());
    if (wanted != height())
        setFixedHeight(wanted);
}

} // namespace vantrel::education
