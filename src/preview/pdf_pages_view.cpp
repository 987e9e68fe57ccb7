/*
 * Lays a PDF document's pages out in one horizontal row and paints them, rendering a page through
 * the document only when it is painted. relayout turns each page's point size into a rect of the
 * view's height and sizes the horizontal scroll bar to the row. currentPage, goToPage and the key
 * and wheel handlers all work by comparing the scroll bar's value with those rects. Rendered
 * images are cached per page in m_rendered, which relayout empties, so every resize or new
 * document renders the pages again.
 */
#include "preview/pdf_pages_view.h"

#include <QKeyEvent>
#include <QPainter>
#include <QScrollBar>
#include <QWheelEvent>
#include <cmath>

namespace vantrel::preview {

namespace {
constexpr int kKeptPages = 12; // rendered pages kept around the visible ones
}

// Strong focus lets the view take the paging keys; the vertical bar stays off because every page
// is laid out to fit the view's height.
PdfPagesView::PdfPagesView(QWidget* parent) : QAbstractScrollArea(parent) {
    setFocusPolicy(Qt::StrongFocus);
    setFrameShape(QFrame::NoFrame);
    setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    viewport()->setAutoFillBackground(true);
    QPalette p = viewport()->palette();
    p.setColor(QPalette::Window, QColor(0xF5, 0xF7, 0xFA));
    viewport()->setPalette(p);
    viewport()->setBackgroundRole(QPalette::Window);
}

// The document is loaded whole before it is shown (PdfDocument::load), so its pages are known.
void PdfPagesView::setDocument(PdfDocument* document) {
    // m_document is a QPointer, so a deleted document reads as null and relayout then lays out no
    // pages.
    m_document = document;
    relayout();
}

void PdfPagesView::relayout() {
    m_pages.clear();
    m_rendered.clear();
    const int count = m_document ? m_document->pageCount() : 0;
    // Each page is as tall as the viewport less both margins, at least 1: a viewport 600 high
    // gives 576, and a 612×792-point page then becomes 445 wide (576 × 0.7727, rounded).
    const int height = std::max(1, viewport()->height() - 2 * kMargin);
    int x = kMargin;
    for (int i = 0; i < count; ++i) {
        const QSizeF points = m_document->pagePointSize(i);
        // A page with no height takes an upright 1:√2 shape instead of dividing by zero.
        const double aspect = points.height() > 0 ? points.width() / points.height() : 1.0 / std::sqrt(2.0);
        const int width = std::max(1, int(std::lround(height * aspect)));
        m_pages.append(QRect(x, kMargin, width, height));
        x += width + kGap;
    }
    // QRect::right is left + width - 1, hence the + 1; the row ends one margin past the last page.
    const int contentWidth = m_pages.isEmpty() ? 0 : m_pages.last().right() + 1 + kMargin;
    QScrollBar* bar = horizontalScrollBar();
    // The bar ranges only over what overflows the viewport, so it is 0 to 0 when the whole row
    // fits.
    bar->setRange(0, std::max(0, contentWidth - viewport()->width()));
    bar->setPageStep(viewport()->width());
    bar->setSingleStep(48);
    viewport()->update();
}

QRect PdfPagesView::pageRect(int page) const {
    return page >= 0 && page < m_pages.size() ? m_pages.at(page) : QRect();
}

// The target is the content x that sits kMargin from the view's left, which is where goToPage puts
// a page's left edge as far as the bar's range allows. Only a strictly nearer page replaces the
// best, so on a tie the earlier page wins; -1 means no pages.
int PdfPagesView::currentPage() const {
    if (m_pages.isEmpty())
        return -1;
    const int left = horizontalScrollBar()->value() + kMargin;
    int best = 0;
    for (int i = 1; i < m_pages.size(); ++i) {
        if (std::abs(m_pages.at(i).left() - left) < std::abs(m_pages.at(best).left() - left))
            best = i;
    }
    return best;
}

void PdfPagesView::goToPage(int page) {
    if (m_pages.isEmpty())
        return;
    // Clamping makes the keys and the wheel stop at the first and the last page.
    page = std::clamp(page, 0, int(m_pages.size()) - 1);
    horizontalScrollBar()->setValue(m_pages.at(page).left() - kMargin);
}

void PdfPagesView::resizeEvent(QResizeEvent* event) {
    // The page is read before relayout rebuilds every rect at the new height, then scrolled back
    // to, so the same page stays at the left.
    const int page = currentPage();
    QAbstractScrollArea::resizeEvent(event);
    relayout();
    if (page >= 0)
        goToPage(page);
}

// paintEvent draws from the bar's value, so a scroll needs only a repaint; the signal goes out
// once per change of page, starting from -1.
void PdfPagesView::scrollContentsBy(int, int) {
    viewport()->update();
    const int page = currentPage();
    if (page != m_lastReportedPage) {
        m_lastReportedPage = page;
        emit currentPageChanged(page);
    }
}

void PdfPagesView::keyPressEvent(QKeyEvent* event) {
    switch (event->key()) {
    case Qt::Key_Right:
    case Qt::Key_PageDown:
    case Qt::Key_Space:
        // Steps go from the page nearest the left edge, so after a free sideways scroll they
        // continue from wherever the view stands.
        goToPage(currentPage() + 1);
        return;
    case Qt::Key_Left:
    case Qt::Key_PageUp:
    case Qt::Key_Backspace:
        goToPage(currentPage() - 1);
        return;
    case Qt::Key_Home:
        goToPage(0);
        return;
    case Qt::Key_End:
        goToPage(pageCount() - 1);
        return;
    default:
        QAbstractScrollArea::keyPressEvent(event);
    }
}

void PdfPagesView::wheelEvent(QWheelEvent* event) {
    const QPoint delta = event->angleDelta();
    if (std::abs(delta.x()) > std::abs(delta.y())) {
        // A sideways swipe scrolls freely.
        QScrollBar* bar = horizontalScrollBar();
        // setValue clamps to the bar's range, so an overshooting swipe stops at either end.
        bar->setValue(bar->value() - delta.x());
        event->accept();
        return;
    }
    // The wheel pages: one page per notch.
    m_wheelAccumulated += delta.y();
    // angleDelta counts eighths of a degree, 120 per notch of a common wheel. Finer deltas add up
    // here until they make a whole notch, and the rest is kept for the next event: -240 moves two
    // pages forward, -60 moves none yet.
    while (m_wheelAccumulated <= -120) {
        m_wheelAccumulated += 120;
        goToPage(currentPage() + 1);
    }
    while (m_wheelAccumulated >= 120) {
        m_wheelAccumulated -= 120;
        goToPage(currentPage() - 1);
    }
    event->accept();
}

QImage PdfPagesView::pageImage(int page, const QSize& size) {
    const auto it = m_rendered.constFind(page);
    // A cached image is reused only at exactly the pixel size asked for, so a change of device
    // pixel ratio renders the page again.
    if (it != m_rendered.constEnd() && it->size() == size)
        return *it;
    QImage image = m_document->render(page, size);
    // Pages far from the view are let go.
    const int current = currentPage();
    // With current page 20, pages 8 to 32 stay and all others are dropped before the new image is
    // stored.
    for (auto i = m_rendered.begin(); i != m_rendered.end();) {
        if (std::abs(i.key() - current) > kKeptPages)
            i = m_rendered.erase(i);
        else
            ++i;
    }
    m_rendered.insert(page, image);
    return image;
}

void PdfPagesView::paintEvent(QPaintEvent* event) {
    if (!m_document || m_pages.isEmpty())
        return;
    QPainter painter(viewport());
    const int offset = horizontalScrollBar()->value();
    // The exposed rect is moved into content coordinates; pages run left to right, so the loop
    // stops at the first page that starts past it.
    const QRect visible = event->rect().translated(offset, 0);
    const qreal ratio = viewport()->devicePixelRatioF();
    for (int i = 0; i < m_pages.size(); ++i) {
        const QRect r = m_pages.at(i);
        if (r.left() > visible.right())
            break;
        if (!r.intersects(visible))
            continue;
        const QRect onScreen = r.translated(-offset, 0);
        // The shadow is the page moved 1 pixel right and down and grown by 1, so after the white
        // fill only its right and bottom edges show.
        painter.fillRect(onScreen.adjusted(1, 1, 2, 2), QColor(0, 0, 0, 24)); // a faint shadow
        // Rendered at device pixels and tagged with the ratio, the image draws at the page's
        // logical size and stays sharp on high-density screens.
        QImage image = pageImage(i, (QSizeF(r.size()) * ratio).toSize());
        image.setDevicePixelRatio(ratio);
        painter.fillRect(onScreen, Qt::white);
        painter.drawImage(onScreen.topLeft(), image);
    }
}

} // namespace vantrel::preview
