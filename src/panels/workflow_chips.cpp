/*
 * Builds the small styled labels and painted widgets that the workflow dialogs share, from Pill
 * and MetaChip values. Plain pills, the priority chip and the count pill are fixed-size QLabels
 * styled from one style-sheet template. The label-and-value chip, the event mark and the progress
 * bar paint themselves. MetaChipView measures with the same two fonts in sizeHint, minimumSizeHint
 * and paintEvent, so a change to one font or padding must reach all three.
 */
#include "panels/workflow_chips.h"

#include "ui/display_helpers.h"
#include "ui/theme.h"

#include <QPainter>
#include <QPainterPath>

namespace vantrel::panels {

using namespace ui::theme;

namespace {

constexpr int kChipPadX = 7;  // the priority chip's inner spacing left and right
constexpr int kMetaPadX = 8;  // the label-and-value chip's, left and right
constexpr int kMetaPadY = 3;  // and above and below
constexpr int kCountPadX = 9; // the count pill's, left and right

// padY comes before padX because the CSS padding shorthand lists top and bottom first, then left
// and right; weight 600 is semi-bold, 400 regular.
QString pillStyle(const Pill& pill, int fontPx, bool semiBold, int radiusPx, int padX, int padY) {
    return QStringLiteral("QLabel { color: %1; background: %2; border-radius: %3; padding: %4 %5;"
                          " font-size: %6; font-weight: %7; }")
        .arg(css(pill.foreground), css(pill.background), px(radiusPx), px(padY), px(padX), px(fontPx),
             semiBold ? QStringLiteral("600") : QStringLiteral("400"));
}

// Plain text so a value holding < or & shows as typed rather than as rich text; fixed size so the
// label keeps its text's width in a row.
QLabel* makeLabel(QWidget* parent) {
    auto* label = new QLabel(parent);
    label->setTextFormat(Qt::PlainText);
    label->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    return label;
}

} // namespace

void applyPill(QLabel* label, const Pill& pill) {
    // Replaces both the text and the style sheet, so a label made by pillLabel can be restyled in
    // place when its status changes.
    label->setText(pill.text);
    label->setStyleSheet(pillStyle(pill, font::small, false, radius::pill, space::m, space::xxs));
}

QLabel* pillLabel(const Pill& pill, QWidget* parent) {
    QLabel* label = makeLabel(parent);
    label->setObjectName(QStringLiteral("pill"));
    applyPill(label, pill);
    return label;
}

QLabel* priorityChipLabel(const Pill& chip, QWidget* parent) {
    QLabel* label = makeLabel(parent);
    label->setObjectName(QStringLiteral("priorityChip"));
    label->setText(chip.text);
    label->setStyleSheet(pillStyle(chip, font::caption, true, radius::control, kChipPadX, space::xxs));
    return label;
}

MetaChipView::MetaChipView(MetaChip chip, QWidget* parent) : QWidget(parent), m_chip(std::move(chip)) {
    setObjectName(QStringLiteral("metaChip"));
    // The full text goes to the accessible name and the tooltip, so a value that paintEvent cuts
    // can still be read in full.
    setAccessibleName(m_chip.text());
    setToolTip(ui::plainToolTip(m_chip.text()));
    setSizePolicy(QSizePolicy::Maximum, QSizePolicy::Fixed);
}

QFont MetaChipView::labelFont() const {
    QFont f = font();
    f.setPixelSize(font::caption);
    return f;
}

QFont MetaChipView::valueFont() const {
    QFont f = font();
    f.setPixelSize(font::small);
    f.setWeight(QFont::DemiBold);
    return f;
}

// The width is the padding on both sides, the label with its two trailing blanks and the whole
// value; the height pairs the larger ascent with the larger descent so both texts fit one shared
// baseline. With a label advance of 30 and a value advance of 50, the width is 8 + 30 + 50 + 8 =
// 96.
QSize MetaChipView::sizeHint() const {
    const QFontMetrics lm(labelFont());
    const QFontMetrics vm(valueFont());
    const int width = kMetaPadX + lm.horizontalAdvance(m_chip.label + QStringLiteral("  ")) +
                      vm.horizontalAdvance(m_chip.value) + kMetaPadX;
    const int height = qMax(lm.ascent(), vm.ascent()) + qMax(lm.descent(), vm.descent()) + 2 * kMetaPadY;
    return {width, height};
}

// The chip may shrink down to its label, two blanks and an ellipsis: the value is the only part
// cut below sizeHint's width.
QSize MetaChipView::minimumSizeHint() const {
    const QFontMetrics lm(labelFont());
    return {kMetaPadX * 2 + lm.horizontalAdvance(m_chip.label + QStringLiteral("  …")), sizeHint().height()};
}

void MetaChipView::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(Qt::NoPen);
    p.setBrush(m_chip.background);
    p.drawRoundedRect(QRectF(rect()), radius::control, radius::control);

    const QFont lf = labelFont();
    const QFont vf = valueFont();
    const QFontMetrics lm(lf);
    const QFontMetrics vm(vf);
    const int ascent = qMax(lm.ascent(), vm.ascent());
    const int descent = qMax(lm.descent(), vm.descent());
    // Centres the shared line box: with height 24, ascent 12 and descent 4, the baseline is (24 -
    // 16) / 2 + 12 = 16.
    const int baseline = (height() - ascent - descent) / 2 + ascent;
    const QString label = m_chip.label + QStringLiteral("  ");
    int x = kMetaPadX;
    p.setFont(lf);
    p.setPen(m_chip.labelColor);
    p.drawText(QPoint(x, baseline), label);
    x += lm.horizontalAdvance(label);
    p.setFont(vf);
    p.setPen(m_chip.valueColor);
    // Cut only when the chip got less than it asked for (the elision's own measure of mixed Latin
    // and Chinese text can differ from the advance by a pixel).
    const QString value = width() >= sizeHint().width()
                              ? m_chip.value
                              : vm.elidedText(m_chip.value, Qt::ElideRight, width() - x - kMetaPadX);
    p.drawText(QPoint(x, baseline), value);
}

CountPill::CountPill(const QString& word, QWidget* parent) : QLabel(parent), m_word(word) {
    // setCount(0) gives the pill its text and style before the first real count arrives.
    setObjectName(QStringLiteral("countPill"));
    setTextFormat(Qt::PlainText);
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    setCount(0);
}

void CountPill::setCount(qsizetype count) {
    const Pill pill = countPill(count, m_word);
    setText(pill.text);
    setStyleSheet(pillStyle(pill, font::small, true, radius::pill, kCountPadX, space::xxs));
}

EventMarkView::EventMarkView(Pill mark, QWidget* parent) : QWidget(parent), m_mark(std::move(mark)) {
    setObjectName(QStringLiteral("eventMark"));
    setFixedSize(size::eventMark, size::eventMark);
    setAccessibleName(m_mark.text);
}

void EventMarkView::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(Qt::NoPen);
    p.setBrush(m_mark.background);
    p.drawRoundedRect(QRectF(rect()), radius::pill, radius::pill);
    QFont f = font();
    f.setPixelSize(font::mark);
    p.setFont(f);
    p.setPen(m_mark.foreground);
    p.drawText(rect(), Qt::AlignCenter, m_mark.text);
}

ProgressLine::ProgressLine(double fraction, QWidget* parent)
    : QWidget(parent), m_fraction(qBound(0.0, fraction, 1.0)) {
    setObjectName(QStringLiteral("progressLine"));
    setFixedHeight(space::xs);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
}

QSize ProgressLine::sizeHint() const {
    return {space::xxxl, space::xs};
}

void ProgressLine::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(Qt::NoPen);
    // A radius of half the height gives both the track and the fill fully round ends.
    const qreal r = height() / 2.0;
    p.setBrush(color::border);
    p.drawRoundedRect(QRectF(rect()), r, r);
    // At zero only the grey track is drawn.
    if (m_fraction > 0) {
        p.setBrush(color::brand);
        p.drawRoundedRect(QRectF(0, 0, width() * m_fraction, height()), r, r);
    }
}

// For example, 45 gives 0.45, 150 gives 1 and -5 gives 0.
double progressFraction(qint64 progress) {
    return qBound(0.0, double(progress) / 100.0, 1.0);
}

} // namespace vantrel::panels
