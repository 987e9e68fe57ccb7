#include "ui/growing_text_edit.h"

#include <QAbstractTextDocumentLayout>
#include <QEvent>

namespace vantrel::ui {

GrowingTextEdit::GrowingTextEdit(int minLines, int maxLines, QWidget* parent)
    : QPlainTextEdit(parent), m_minLines(qMax(1, minLines)), m_maxLines(qMax(m_minLines, maxLines)) {
    setTabChangesFocus(true);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    connect(document()->documentLayout(), &QAbstractTextDocumentLayout::documentSizeChanged, this,
            &GrowingTextEdit::fit);
    fit();
}

int GrowingTextEdit::heightFor(int lines) const {
    // What the frame, the style's padding and the margins take around the text area.
    const int chrome = qMax(0, height() - viewport()->height());
    return lines * fontMetrics().lineSpacing() + static_cast<int>(2 * document()->documentMargin()) + chrome;
}

void GrowingTextEdit::fit() {
    // The plain-text layout measures the document in lines (wrapped lines count).
    const int lines = qMax(1, static_cast<int>(document()->documentLayout()->documentSize().height()));
    const int wanted = heightFor(qBound(m_minLines, lines, m_maxLines));
    if (wanted != height())
        setFixedHeight(wanted);
    // The plain-text scroll range counts a last line that only just fits; scroll only beyond it.
    setVerticalScrollBarPolicy(lines > m_maxLines ? Qt::ScrollBarAsNeeded : Qt::ScrollBarAlwaysOff);
}

QSize GrowingTextEdit::sizeHint() const {
    return {QPlainTextEdit::sizeHint().width(), height()};
}

QSize GrowingTextEdit::minimumSizeHint() const {
    return {QPlainTextEdit::minimumSizeHint().width(), heightFor(m_minLines)};
}

void GrowingTextEdit::changeEvent(QEvent* event) {
    QPlainTextEdit::changeEvent(event);
    if (event->type() == QEvent::StyleChange || event->type() == QEvent::FontChange)
        fit();
}

// The frame and padding around the text are known once the input is laid out.
void GrowingTextEdit::showEvent(QShowEvent* event) {
    QPlainTextEdit::showEvent(event);
    fit();
}

void GrowingTextEdit::resizeEvent(QResizeEvent* event) {
    QPlainTextEdit::resizeEvent(event);
    fit();
}

} // namespace vantrel::ui
