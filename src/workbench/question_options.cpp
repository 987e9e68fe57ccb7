/*
 * Lays out questions and their options as one flat list view. The model turns each question into a
 * text row followed by its option rows, the delegate measures and paints those rows, and the list
 * handles taps and keyboard moves between option rows. The delegate caches each row's height and
 * drops the cache when the width changes. The list remeasures only while visible and only at a new
 * viewport width, calling doItemsLayout so row sizes are asked for again. Selection is never
 * stored here: the model asks the chosen callback each time, and choicesChanged repaints the
 * selection of every row.
 */
#include "workbench/question_options.h"

#include "api/json_read.h"
#include "ui/theme.h"
#include "workbench/state/question_format.h"

#include <QKeyEvent>
#include <QPainter>
#include <QScrollBar>
#include <QTextLayout>
#include <cmath>

namespace vantrel::workbench {

using namespace ui::theme;

namespace {

constexpr int kBlockGap = space::l;  // above every question's text but the first
constexpr int kOptionGap = space::m; // above every option: below the text, between options
constexpr int kPaddingY = space::l;  // an option box's inner margin at the top and bottom

const QFont& fontOf(int pixels, QFont::Weight weight = QFont::Normal) {
    static QHash<int, QFont> fonts;
    // QFont::Weight values stay below 1000, so pixels * 1000 + weight keeps sizes and weights
    // apart; 14 px DemiBold (600) gives key 14600.
    const int key = pixels * 1000 + weight;
    auto it = fonts.find(key);
    if (it == fonts.end()) {
        QFont f;
        f.setFamilies(font::families());
        f.setPixelSize(pixels);
        f.setWeight(weight);
        it = fonts.insert(key, f);
    }
    return *it;
}

const QFont& textFont() {
    // Question text is demi-bold at the input size, option labels are normal weight at the same
    // size, and the option numbers are small.
    return fontOf(font::input, QFont::DemiBold);
}
const QFont& labelFont() {
    return fontOf(font::input);
}
const QFont& numberFont() {
    return fontOf(font::small);
}

// A text wrapped at word boundaries, or anywhere inside a word longer than the line.
void wrap(QTextLayout& layout, int width) {
    QTextOption option;
    option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
    layout.setTextOption(option);
    layout.setCacheEnabled(true);
    layout.beginLayout();
    qreal y = 0;
    for (QTextLine line = layout.createLine(); line.isValid(); line = layout.createLine()) {
        // The width is at least 1, so a zero or negative column still lays the text out.
        line.setLineWidth(std::max(1, width));
        // Lines are stacked at their running heights so that boundingRect gives the text's full
        // height.
        line.setPosition(QPointF(0, y));
        y += line.height();
    }
    layout.endLayout();
}

// Whether a text surely fits on one line of `width`: the sum of its characters' advances (each
// looked up once per font) is well inside it. Only for texts whose shaping cannot widen them:
// no line breaks, no characters outside the BMP and none of the scripts whose letters join.
bool surelyOneLine(const QString& text, const QFont& font, int width) {
    // The advance of each UTF-16 unit is cached per font key, so a repeated character is measured
    // only once for that font.
    static QHash<QString, QHash<char16_t, qreal>> advances; // by font key, then character
    QHash<char16_t, qreal>& known = advances[font.key()];
    const QFontMetricsF metrics(font);
    // Only 90% of the width counts, leaving a margin for shaping and kerning that a sum of single
    // advances misses. A 300 px width gives 270 px of room.
    const qreal room = width * 0.9;
    qreal sum = 0;
    for (const QChar c : text) {
        const char16_t u = c.unicode();
        // Surrogates, line separators and units from 0x0590 up to 0x2E7F give up on the fast path,
        // so textHeight lays these texts out in full.
        if (c.isSurrogate() || c == QChar::LineSeparator || (u >= 0x0590 && u < 0x2E80))
            return false;
        auto it = known.constFind(u);
        if (it == known.cend())
            it = known.insert(u, metrics.horizontalAdvance(c));
        sum += *it;
        // Stops as soon as the sum passes the room, so long texts are not summed to the end.
        if (sum > room)
            return false;
    }
    return true;
}

// The height of a text at a width: one line when it fits, else its wrapped lines.
int textHeight(const QString& text, const QFont& font, int width) {
    const QFontMetrics metrics(font);
    if (surelyOneLine(text, font, width))
        return metrics.height();
    QTextLayout layout(text, font);
    wrap(layout, width);
    // At least one line high, so an empty text still gets a line's height.
    return std::max(metrics.height(), int(std::ceil(layout.boundingRect().height())));
}

void drawText(QPainter* p, const QString& text, const QFont& font, const QPointF& topLeft, int width) {
    QTextLayout layout(text, font);
    // Uses the same wrap as textHeight, so the painted lines match the measured height.
    wrap(layout, width);
    layout.draw(p, topLeft);
}

// The numbered circle of a question's options: round for short numbers, a pill for long ones,
// the same width for every option of the question.
int numberWidth(int options) {
    static QHash<int, int> widths; // by the number of options
    auto it = widths.constFind(options);
    if (it == widths.cend()) {
        const QFontMetrics metrics(numberFont());
        it = widths.insert(
            options,
            std::max(size::optionNumber, metrics.horizontalAdvance(QString::number(options)) + 2 * space::s));
    }
    return *it;
}

// The label's room in an option box of the column's width.
int labelWidth(int width, int numberW) {
    // Subtracts the box's padding on both sides, the number's width and the gap between number and
    // label.
    return width - 2 * size::optionPaddingX - numberW - size::optionGap;
}

// Server text on its own lines: line feeds break lines, as in a label.
QString shownText(QString text) {
    // "\r\n" is replaced first so that each pair becomes one separator instead of two. A line
    // separator breaks the line within one paragraph of the layout, and it also sends the text off
    // the fast one-line path.
    text.replace(QLatin1String("\r\n"), QString(QChar::LineSeparator));
    text.replace(QLatin1Char('\n'), QChar::LineSeparator);
    return text;
}

} // namespace

// ---- model --------------------------------------------------------------------------------------

QuestionOptionsModel::QuestionOptionsModel(const QList<api::Json>& questionList,
                                           std::function<bool(int, const QString&)> chosen, QObject* parent)
    : QAbstractListModel(parent), m_chosen(std::move(chosen)) {
    // Two questions with 2 and 3 options give rows 0 (text), 1, 2, 3 (text), 4, 5, 6, so
    // m_textRows is [0, 3] and m_counts is [2, 3]. Text rows have position -1, and a missing
    // question text becomes empty.
    for (int q = 0; q < questionList.size(); ++q) {
        const api::Json& question = questionList.at(q);
        m_textRows.append(int(m_rows.size()));
        m_rows.append(
            QuestionRow{q,
                        -1,
                        shownText(api::read::textOf(api::read::at(question, "question")).value_or(QString())),
                        {}});
        const QList<api::Json> opts = questions::options(question);
        m_counts.append(int(opts.size()));
        for (int i = 0; i < opts.size(); ++i)
            m_rows.append(QuestionRow{q, i, shownText(questions::optionLabel(opts.at(i))),
                                      questions::optionValue(opts.at(i))});
    }
}

int QuestionOptionsModel::rowCount(const QModelIndex& parent) const {
    // A flat list, so no index has children.
    return parent.isValid() ? 0 : int(m_rows.size());
}

QVariant QuestionOptionsModel::data(const QModelIndex& index, int role) const {
    if (!index.isValid() || index.row() >= m_rows.size())
        return {};
    const QuestionRow& r = m_rows.at(index.row());
    switch (role) {
    case Qt::DisplayRole:
    case Qt::AccessibleTextRole:
        return r.text;
    case NumberRole:
        // Option numbers are shown from 1; text rows have none.
        return r.isOption() ? QVariant(r.position + 1) : QVariant();
    case SelectedRole:
        // Asked of the callback on every read, so it always reflects the caller's current choices;
        // with no callback nothing is selected.
        return r.isOption() && m_chosen && m_chosen(r.question, r.value);
    case ValueRole:
        return r.isOption() ? QVariant(r.value) : QVariant();
    default:
        return {};
    }
}

Qt::ItemFlags QuestionOptionsModel::flags(const QModelIndex& index) const {
    // Only option rows are enabled; text rows and rows out of range get no flags.
    if (!index.isValid() || index.row() >= m_rows.size() || !m_rows.at(index.row()).isOption())
        return Qt::NoItemFlags;
    return Qt::ItemIsEnabled;
}

int QuestionOptionsModel::rowOf(int question, int position) const {
    // With the example above, rowOf(1, 2) = 3 + 1 + 2 = 6; a question or position out of range
    // gives -1.
    if (question < 0 || question >= m_textRows.size() || position < 0 || position >= m_counts.at(question))
        return -1;
    return m_textRows.at(question) + 1 + position;
}

int QuestionOptionsModel::optionCount(int question) const {
    return question >= 0 && question < m_counts.size() ? m_counts.at(question) : 0;
}

void QuestionOptionsModel::choicesChanged() {
    // Tells the view that every row's SelectedRole changed. An empty model is skipped because
    // index(-1) would not be valid.
    if (!m_rows.isEmpty())
        emit dataChanged(index(0), index(int(m_rows.size()) - 1), {SelectedRole});
}

// ---- delegate -----------------------------------------------------------------------------------

QuestionOptionsDelegate::QuestionOptionsDelegate(QListView* list) : QStyledItemDelegate(list), m_list(list) {}

int QuestionOptionsDelegate::rowHeight(const QuestionRow& row, int index, int width) const {
    // Heights are cached per row index and only hold for one width, so a new width drops them all.
    if (width != m_width) {
        m_width = width;
        m_heights.clear();
    }
    if (const auto it = m_heights.constFind(index); it != m_heights.cend())
        return *it;
    int height = 0;
    if (!row.isOption()) {
        // A text row is its wrapped height at the full width, plus the block gap for every
        // question but the first.
        height = (row.question > 0 ? kBlockGap : 0) + textHeight(row.text, textFont(), width);
    } else {
        const auto* model = qobject_cast<const QuestionOptionsModel*>(m_list->model());
        const int numberW = numberWidth(model ? model->optionCount(row.question) : 0);
        const int label = textHeight(row.text, labelFont(), labelWidth(width, numberW));
        // An option row is the gap above the box, the box's top and bottom padding, and whichever
        // is taller: the number circle or the wrapped label.
        height = kOptionGap + 2 * kPaddingY + std::max(size::optionNumber, label);
    }
    m_heights.insert(index, height);
    return height;
}

QSize QuestionOptionsDelegate::sizeHint(const QStyleOptionViewItem&, const QModelIndex& index) const {
    const auto* model = qobject_cast<const QuestionOptionsModel*>(index.model());
    if (!model || index.row() >= model->rowCount())
        return {};
    // The viewport width is used for every row, so rows always span the column.
    const int width = m_list->viewport()->width();
    // Before the list has its width nothing is measured: it lays out again once it has one.
    if (!m_list->isVisible())
        return {width, size::optionNumber};
    // The row reached from the model index is passed with its index as the cache key.
    return {width, rowHeight(model->row(index.row()), index.row(), width)};
}

void QuestionOptionsDelegate::paint(QPainter* p, const QStyleOptionViewItem& option,
                                    const QModelIndex& index) const {
    const auto* model = qobject_cast<const QuestionOptionsModel*>(index.model());
    if (!model || index.row() >= model->rowCount())
        return;
    const QuestionRow& row = model->row(index.row());
    const QRect r = option.rect;
    p->save();
    p->setRenderHint(QPainter::Antialiasing);
    p->setRenderHint(QPainter::TextAntialiasing);
    if (!row.isOption()) {
        p->setPen(color::textTitle);
        drawText(p, row.text, textFont(), QPointF(r.left(), r.top() + (row.question > 0 ? kBlockGap : 0)),
                 r.width());
        p->restore();
        return;
    }

    const bool selected = index.data(QuestionOptionsModel::SelectedRole).toBool();
    // The focused current option gets a brand border as a focus ring, even when it is not
    // selected.
    const bool ring = m_list->hasFocus() && m_list->currentIndex() == index;
    const QRectF box = QRectF(r.left(), r.top() + kOptionGap, r.width(), r.height() - kOptionGap)
                           .adjusted(0.5, 0.5, -0.5, -0.5);
    p->setPen(QPen(selected || ring ? color::brand : color::divider, 1));
    p->setBrush(selected ? color::brandTint : color::surface);
    p->drawRoundedRect(box, radius::pill, radius::pill);

    // The number, in a circle (a pill for long numbers).
    const int numberW = numberWidth(model->optionCount(row.question));
    const qreal d = size::optionNumber;
    const QRectF number(box.left() + size::optionPaddingX, box.top() + kPaddingY, numberW, d);
    p->setPen(selected ? QPen(color::brand, 1) : QPen(color::divider, 1));
    p->setBrush(selected ? color::brand : color::surface);
    p->drawRoundedRect(number.adjusted(0.5, 0.5, -0.5, -0.5), d / 2, d / 2);
    p->setFont(numberFont());
    p->setPen(selected ? color::textOnBrand : color::textHint);
    p->drawText(number, Qt::AlignCenter | Qt::TextSingleLine, QString::number(row.position + 1));

    // The label beside it: one line centred on the circle, longer ones from its top.
    const int left = int(number.right()) + size::optionGap;
    const int room = labelWidth(r.width(), numberW);
    const int labelH = textHeight(row.text, labelFont(), room);
    // A label shorter than the circle is centred on it; with a 24 px circle and a 20 px label the
    // offset is 2. Taller labels start at the circle's top.
    const qreal top = number.top() + (labelH < d ? (d - labelH) / 2.0 : 0);
    p->setPen(color::textTitle);
    drawText(p, row.text, labelFont(), QPointF(left, top), room);
    p->restore();
}

// ---- list ---------------------------------------------------------------------------------------

QuestionOptionsList::QuestionOptionsList(QuestionOptionsModel* model, QWidget* parent)
    : QListView(parent), m_model(model), m_delegate(new QuestionOptionsDelegate(this)) {
    setObjectName(QStringLiteral("questionOptions"));
    // The view keeps no selection of its own, because the model's callback decides what is
    // selected; the model is reparented so that the list owns it.
    setSelectionMode(QAbstractItemView::NoSelection);
    setEditTriggers(QAbstractItemView::NoEditTriggers);
    // Rows differ in height, so scrolling is per pixel rather than per item.
    setVerticalScrollMode(QAbstractItemView::ScrollPerPixel);
    model->setParent(this);
    setModel(model);
    setItemDelegate(m_delegate);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setFrameShape(QFrame::NoFrame);
    setFocusPolicy(Qt::StrongFocus);
    // Mouse tracking makes the entered signal fire on hover, which drives the cursor change below.
    setMouseTracking(true);
    verticalScrollBar()->setSingleStep(size::optionNumber);
    connect(this, &QListView::clicked, this, [this](const QModelIndex& index) {
        if (index.isValid())
            tapRow(index.row());
    });
    // The pointing hand only over the options.
    connect(this, &QListView::entered, this, [this](const QModelIndex& index) {
        viewport()->setCursor(index.isValid() && m_model->row(index.row()).isOption() ? Qt::PointingHandCursor
                                                                                      : Qt::ArrowCursor);
    });
}

int QuestionOptionsList::contentHeight(int width, int limit) const {
    int height = 0;
    // Rows are summed until the total passes limit, so the result can exceed limit by up to one
    // row and does not always cover every row.
    for (int i = 0; i < m_model->rowCount() && height <= limit; ++i)
        height += m_delegate->rowHeight(m_model->row(i), i, width);
    return height;
}

void QuestionOptionsList::tapRow(int row) {
    if (row < 0 || row >= m_model->rowCount() || !m_model->row(row).isOption())
        return;
    // The tapped row becomes current, so keyboard moves continue from it.
    setCurrentIndex(m_model->index(row));
    const QuestionRow& r = m_model->row(row);
    emit optionTapped(r.question, r.value);
}

// The next option from row `from` in the direction of `step`; -1 at the end.
int QuestionOptionsList::nextOption(int from, int step) const {
    // Text rows are skipped. Starting from -1 with step 1 finds the first option, and starting
    // from rowCount with step -1 finds the last.
    for (int i = from + step; i >= 0 && i < m_model->rowCount(); i += step) {
        if (m_model->row(i).isOption())
            return i;
    }
    return -1;
}

void QuestionOptionsList::keyPressEvent(QKeyEvent* event) {
    const int current = currentIndex().isValid() ? currentIndex().row() : -1;
    int target = -1;
    switch (event->key()) {
    case Qt::Key_Down:
        target = nextOption(current, 1);
        break;
    case Qt::Key_Up:
        // Up with nothing current goes to the first option rather than nowhere.
        target = current < 0 ? nextOption(-1, 1) : nextOption(current, -1);
        break;
    case Qt::Key_Home:
        target = nextOption(-1, 1);
        break;
    case Qt::Key_End:
        target = nextOption(m_model->rowCount(), -1);
        break;
    case Qt::Key_Space:
    case Qt::Key_Return:
    case Qt::Key_Enter:
        // A held key does not tap again on auto-repeat. Without a current option the key is
        // ignored and passes to the parent.
        if (current >= 0 && !event->isAutoRepeat()) {
            tapRow(current);
            event->accept();
            return;
        }
        event->ignore();
        return;
    case Qt::Key_PageUp:
    case Qt::Key_PageDown:
        // Page keys go to the scroll area's handler rather than to QListView's, so they scroll
        // without moving the current option.
        QAbstractScrollArea::keyPressEvent(event);
        return;
    default:
        event->ignore();
        return;
    }
    // At either end there is no next option, so the key is ignored and passes on.
    if (target < 0) {
        event->ignore();
        return;
    }
    const QModelIndex index = m_model->index(target);
    setCurrentIndex(index);
    scrollTo(index);
    viewport()->update();
    event->accept();
}

// The keyboard lands on the first option when none has been walked to yet.
void QuestionOptionsList::focusInEvent(QFocusEvent* event) {
    QListView::focusInEvent(event);
    // The first option is made current with NoUpdate, so no selection is made; the repaint draws
    // the focus ring.
    if (!currentIndex().isValid() || !m_model->row(currentIndex().row()).isOption()) {
        const int first = nextOption(-1, 1);
        if (first >= 0)
            selectionModel()->setCurrentIndex(m_model->index(first), QItemSelectionModel::NoUpdate);
    }
    viewport()->update();
}

// Rows wrap at the column's width: they are measured once the list shows, and again at every
// new width.
void QuestionOptionsList::resizeEvent(QResizeEvent* event) {
    QListView::resizeEvent(event);
    measureRows();
}

void QuestionOptionsList::showEvent(QShowEvent* event) {
    QListView::showEvent(event);
    measureRows();
}

void QuestionOptionsList::measureRows() {
    // Nothing is measured while hidden, and an unchanged width keeps the last layout.
    // doItemsLayout makes the view ask sizeHint again, and at the new width rowHeight measures
    // afresh.
    if (!isVisible() || viewport()->width() == m_laidOutWidth)
        return;
    m_laidOutWidth = viewport()->width();
    doItemsLayout();
}

} // namespace vantrel::workbench
