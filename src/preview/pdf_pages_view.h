#pragma once

#include <QAbstractScrollArea>
#include <QHash>
#include <QImage>
#include <QList>
#include <QPointer>
#include <QRect>

#include "preview/pdf_document.h"

namespace vantrel::preview {

// A PDF document's pages side by side, each scaled to the height of the view, scrolled and paged
// horizontally: the arrow keys, Page Up/Down and the wheel move one page, Home and End to the
// first and the last. Pages are rendered when they come into view and kept while they stay near.
class PdfPagesView : public QAbstractScrollArea {
    Q_OBJECT
public:
    explicit PdfPagesView(QWidget* parent = nullptr);

    void setDocument(PdfDocument* document);
    PdfDocument* document() const { return m_document; }

    int pageCount() const { return int(m_pages.size()); }
    // The page whose left edge is nearest to the left of the view.
    int currentPage() const;
    void goToPage(int page);
    // A page's place in the content (before scrolling), in device-independent pixels.
    QRect pageRect(int page) const;

    static constexpr int kMargin = 12; // around the pages
    static constexpr int kGap = 16;    // between two pages

signals:
    void currentPageChanged(int page);

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void wheelEvent(QWheelEvent* event) override;
    void scrollContentsBy(int dx, int dy) override;

private:
    void relayout();
    QImage pageImage(int page, const QSize& size);

    QPointer<PdfDocument> m_document;
    QList<QRect> m_pages;
    QHash<int, QImage> m_rendered;
    int m_wheelAccumulated = 0;
    int m_lastReportedPage = -1;
};

} // namespace vantrel::preview
