#pragma once

#include "workbench/shown_text.h"

#include <QAbstractScrollArea>
#include <QHash>
#include <memory>
#include <vector>

class QTextLayout;

namespace vantrel::workbench {

// A read-only box that shows a text as shownText gives it (the marks in the danger colour) in
// display lines of its width (ShownLines, a continued line ended by "↩" at the right edge), as
// tall as its lines up to `maxHeight` and scrolling by whole lines beyond. Only the lines in view
// are laid out and painted, so a text of any length shows at once. Lines run left to right in the
// order of the text whatever its letters (right-to-left ones are not reordered), and each paints
// within its own height. The text can be selected with the mouse (Ctrl+A all of it) and copied with
// Ctrl+C as it shows; the arrows, the page keys, Home and End scroll it.
class ShownTextView : public QAbstractScrollArea {
    Q_OBJECT
    Q_PROPERTY(QString text READ shownText)
public:
    ShownTextView(const QString& text, const QFont& font, int width, int maxHeight, QWidget* parent = nullptr);
    // A text already as shownText gives it, after a plain prefix (see ShownLines).
    ShownTextView(ShownText shown, const QString& prefix, const QFont& font, int width, int maxHeight,
                  QWidget* parent = nullptr);
    ~ShownTextView() override;

    // The whole text as it shows (marks in place, line breaks where the text has them).
    QString shownText() const { return m_prefix + m_shown.text; }
    const ShownLines& lines() const { return m_lines; }
    int lineHeight() const { return m_lineHeight; }

    // Whether every line is in view without scrolling.
    bool fits() const { return m_fits; }
    // The first line in view and how many whole lines the box shows.
    qsizetype firstLineInView() const;
    qsizetype linesInView() const;
    // Whether the last line is in view now, and whether it has been since the box was made.
    bool endInView() const;
    bool endSeen() const { return m_endSeen; }

    QString selectedText() const;
    void selectAll();

    // Sizes the box to its lines for its style (the dialog calls it once its style is set; it
    // runs again when the style, the font or the width changes).
    void fit();

signals:
    // The last line came into view for the first time.
    void endReached();

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void changeEvent(QEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void scrollContentsBy(int dx, int dy) override;

private:
    // The width the lines are laid out for, with or without the scroll bar beside them.
    qreal textWidth(bool withScrollBar) const;
    void layOut(bool withScrollBar, qsizetype stopAfter);
    void updateScrollRange();
    void checkEnd();
    // A display line laid out (when it first comes into view): its pieces left to right, each
    // with where it starts in the line and where it stands.
    struct LaidOutLine {
        struct Piece {
            std::unique_ptr<QTextLayout> layout;
            int from = 0;
            int length = 0;
            qreal x = 0;
            qreal width = 0;
            bool whole = false; // a right-to-left letter: the place is before it or after it
        };
        std::vector<Piece> pieces;
        qreal width = 0;
        // The place in the line under `x`.
        int cursorAt(qreal x) const;
    };
    const LaidOutLine& layoutOf(qsizetype line);
    // How much narrower a line is drawn so that all of it fits (1: as it is).
    qreal squeezeOf(qsizetype line);
    // The offset in the shown text under a point of the viewport.
    qsizetype offsetAt(const QPoint& point);

    ShownText m_shown;
    QString m_prefix;
    QFont m_font;
    int m_maxHeight;
    qreal m_tab;
    int m_lineHeight = 0;
    int m_ascent = 0;
    qreal m_gutter = 0;
    int m_chrome = -1; // what the frame and the padding take of the height
    ShownLines m_lines;
    bool m_fits = true;
    bool m_endSeen = false;
    qreal m_laidOutWidth = -1;
    QHash<qsizetype, std::shared_ptr<LaidOutLine>> m_layouts;
    qsizetype m_anchor = -1; // the selection, [min, max) of the two, in the shown text
    qsizetype m_cursor = -1;
};

} // namespace vantrel::workbench
