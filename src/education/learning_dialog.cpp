/*
 * Provides the learning dialogs' frame and shared pieces. LearningDialog stacks a title row, a
 * content area and a right-aligned action row. It computes its height for a width, and sends
 * layout requests so the overlay holding it places it again. showRedoDialog opens one ExerciseCard
 * in a capped, scrolling panel inside an overlay, and closes it when the card asks a question.
 * ClampedLabel wraps text to a set number of lines, eliding the last, and caches that layout per
 * width. The free functions build icons, rows, messages and scroll areas.
 */
#include "education/learning_dialog.h"

#include "education/exercise_card.h"
#include "education/learning_widgets.h"
#include "ui/icons.h"
#include "ui/overlay.h"
#include "ui/spinner.h"
#include "ui/text.h"
#include "ui/theme.h"
#include "workbench/row_button.h"

#include <QCoreApplication>
#include <QHBoxLayout>
#include <QPainter>
#include <QPainterPath>
#include <QPointer>
#include <QPushButton>
#include <QScrollArea>
#include <QTextLayout>
#include <QTimer>
#include <QVBoxLayout>
#include <QtMath>

namespace vantrel::education {

using namespace ui::theme;

// ---- LearningDialog -------------------------------------------------------------------------

LearningDialog::LearningDialog(const QString& objectName, const QString& title, int contentWidth,
                               int contentHeight, QWidget* parent)
    : QFrame(parent), m_contentWidth(contentWidth), m_contentHeight(contentHeight) {
    setObjectName(objectName);
    // The selector uses the object name, so the background and radius apply to this frame and not
    // to frames inside it.
    setStyleSheet(QStringLiteral("QFrame#%1 { background: %2; border-radius: %3; }")
                      .arg(objectName, css(color::surface), px(radius::dialog)) +
                  inputStyle());
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(space::xxl, space::xl, space::xxl, space::l);
    column->setSpacing(space::l);

    // The title row is its own widget so heightForWidth can add its size hint.
    m_titleBox = new QWidget(this);
    m_titleRow = new QHBoxLayout(m_titleBox);
    m_titleRow->setContentsMargins(0, 0, 0, 0);
    m_titleRow->setSpacing(space::m);
    m_title = ui::label(title, ui::text::dialogTitle, m_titleBox);
    m_title->setObjectName(QStringLiteral("dialogTitle"));
    m_titleRow->addWidget(m_title, 1);
    column->addWidget(m_titleBox);

    // The content area gets stretch 1, so it takes whatever height the title and actions leave.
    m_content = new QWidget(this);
    m_content->setObjectName(QStringLiteral("dialogContent"));
    m_content->setMinimumSize(0, 0);
    auto* contentColumn = new QVBoxLayout(m_content);
    contentColumn->setContentsMargins(0, 0, 0, 0);
    column->addWidget(m_content, 1);

    m_actions = new QWidget(this);
    m_actionRow = new QHBoxLayout(m_actions);
    m_actionRow->setContentsMargins(0, 0, 0, 0);
    m_actionRow->setSpacing(space::m);
    // The stretch is added first, so buttons added later are pushed to the right.
    m_actionRow->addStretch(1);
    column->addWidget(m_actions);
}

QPushButton* LearningDialog::addAction(const QString& objectName, const QString& text, bool raised) {
    auto* button = new QPushButton(text, m_actions);
    button->setObjectName(objectName);
    button->setCursor(Qt::PointingHandCursor);
    // A raised button gets the primary style; any other button gets the link style with the input
    // font size added.
    button->setStyleSheet(
        raised ? primaryButtonStyle(objectName)
               : linkButtonStyle(objectName) +
                     QStringLiteral("QPushButton#%1 { font-size: %2; }").arg(objectName, px(font::input)));
    m_actionRow->addWidget(button);
    return button;
}

void LearningDialog::addActionWidget(QWidget* widget) {
    // An added widget is moved into the action row and appears after any buttons already there.
    widget->setParent(m_actions);
    m_actionRow->addWidget(widget);
}

int LearningDialog::heightForWidth(int width) const {
    // The height is the sum of the margins, title, two spacings, content and actions. For example,
    // with margins 20 and 16, a title of 30, spacings of 16, content of 200 and actions of 40, the
    // total is 338.
    const QMargins m = layout()->contentsMargins();
    const int spacing = layout()->spacing();
    const int inner = width - m.left() - m.right();
    int content = m_contentHeight;
    // A positive fixed content height wins. Otherwise a natural widget is asked when set, then the
    // content layout. With no layout the content counts as 0.
    if (content <= 0 && m_natural) {
        content = m_natural->hasHeightForWidth() ? m_natural->heightForWidth(inner)
                                                 : m_natural->sizeHint().height();
    } else if (content <= 0) {
        QLayout* l = m_content->layout();
        content = l ? (l->hasHeightForWidth() ? l->heightForWidth(inner) : l->sizeHint().height()) : 0;
    }
    return m.top() + m_titleBox->sizeHint().height() + spacing + content + spacing +
           m_actions->sizeHint().height() + m.bottom();
}

QSize LearningDialog::sizeHint() const {
    const QMargins m = layout()->contentsMargins();
    // A fixed content width is widened by the side margins; without one, the dialog takes the
    // learning maximum width.
    const int width =
        m_contentWidth > 0 ? m_contentWidth + m.left() + m.right() : size::learningDialogMaxWidth;
    return {width, heightForWidth(width)};
}

QSize LearningDialog::minimumSizeHint() const {
    // The minimum leaves out the margins and content, so the overlay may shrink the content area
    // to nothing.
    return {0, m_titleBox->sizeHint().height() + m_actions->sizeHint().height()};
}

void LearningDialog::setTitle(const QString& title) {
    m_title->setText(title);
}

void LearningDialog::setContent(QWidget* widget) {
    // The previous content widget is destroyed before the new one takes its place.
    delete m_shownContent;
    m_shownContent = widget;
    widget->setParent(m_content);
    m_content->layout()->addWidget(widget);
    // A widget given a new parent stays hidden until it is shown again.
    widget->show();
    contentChanged();
}

void LearningDialog::contentChanged() {
    updateGeometry();
    // The overlay places its panel again on a layout request: now, and once the new widgets
    // have been laid out.
    QEvent now(QEvent::LayoutRequest);
    QCoreApplication::sendEvent(this, &now);
    // The QPointer makes the deferred request do nothing if the dialog has been destroyed by then.
    QPointer<LearningDialog> self(this);
    QTimer::singleShot(0, this, [self] {
        if (!self)
            return;
        QEvent later(QEvent::LayoutRequest);
        QCoreApplication::sendEvent(self, &later);
    });
}

ui::Overlay* LearningDialog::open(QWidget* anyWidget) {
    ui::Overlay::Options options;
    options.maxHeightPercent = 100;
    // The overlay is kept no wider than the dialog's own hinted width.
    options.maxWidth = sizeHint().width();
    return ui::Overlay::open(anyWidget, this, options);
}

ui::Overlay* LearningDialog::overlay() const {
    // Null when the dialog's parent is not an Overlay.
    return qobject_cast<ui::Overlay*>(parentWidget());
}

// ---- the redo dialog ------------------------------------------------------------------------

namespace {

// A centred panel as tall as its header and card, up to the redo dialog's limit.
class RedoPanel : public QFrame {
public:
    RedoPanel() {
        setObjectName(QStringLiteral("redoDialog"));
        setStyleSheet(QStringLiteral("QFrame#redoDialog { background: %1; border-radius: %2; }")
                          .arg(css(color::surface), px(radius::sheet)));
    }
    QWidget* header = nullptr;
    QScrollArea* scroll = nullptr;

    QSize sizeHint() const override {
        const int width = size::redoMax;
        // The header's hint plus one pixel, counted between the header and the card.
        int height = header ? header->sizeHint().height() + 1 : 0;
        if (QWidget* content = scroll ? scroll->widget() : nullptr) {
            // The card's height is taken at the full panel width when it supports
            // height-for-width, else from its size hint.
            const int forWidth = content->hasHeightForWidth() ? content->heightForWidth(width) : -1;
            height += forWidth >= 0 ? forWidth : content->sizeHint().height();
        }
        // The same limit serves as the width and as the height cap; beyond it the card scrolls.
        return {width, qMin(height, size::redoMax)};
    }
    // The panel may shrink down to its header alone.
    QSize minimumSizeHint() const override { return {0, header ? header->sizeHint().height() : 0}; }
};

} // namespace

ui::Overlay* showRedoDialog(QWidget* anyWidget, std::shared_ptr<core::Session> session,
                            const Exercise& exercise, const QString& title,
                            std::function<void(QString)> onAsk) {
    auto* panel = new RedoPanel;
    auto* column = new QVBoxLayout(panel);
    column->setContentsMargins(0, 0, 0, radius::sheet); // the rounded corners stay clear
    column->setSpacing(0);

    auto* header = new QWidget(panel);
    auto* headerRow = new QHBoxLayout(header);
    headerRow->setContentsMargins(space::xl, space::l, space::m, space::l);
    QLabel* heading = ui::paragraph(title, ui::text::heading, header);
    heading->setObjectName(QStringLiteral("redoTitle"));
    headerRow->addWidget(heading, 1);
    auto* close = new QPushButton(panel);
    close->setObjectName(QStringLiteral("redoClose"));
    close->setCursor(Qt::PointingHandCursor);
    close->setFixedSize(size::iconButton, size::iconButton);
    close->setIcon(ui::icon(QStringLiteral("close"), color::textHint, size::closeIcon));
    close->setIconSize(QSize(size::closeIcon, size::closeIcon));
    close->setStyleSheet(QStringLiteral("QPushButton#redoClose { background: transparent; border: none; }"
                                        "QPushButton#redoClose:hover { background: %1; border-radius: %2; }")
                             .arg(css(color::surfaceMuted), px(radius::small)));
    headerRow->addWidget(close);
    column->addWidget(header);
    column->addWidget(dividerLine(panel));
    panel->header = header;

    auto* scroll = new QScrollArea(panel);
    scroll->setObjectName(QStringLiteral("redoBody"));
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setWidgetResizable(true);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    auto* body = new QWidget;
    body->setObjectName(QStringLiteral("redoCards"));
    // The body and the viewport are both painted with the surface colour, so no other background
    // shows around the card.
    body->setStyleSheet(QStringLiteral("QWidget#redoCards { background: %1; }").arg(css(color::surface)));
    auto* cards = new QVBoxLayout(body);
    cards->setContentsMargins(space::xl, space::l, space::xl, space::xl);
    scroll->setWidget(body);
    scroll->viewport()->setStyleSheet(QStringLiteral("background: %1;").arg(css(color::surface)));
    column->addWidget(scroll, 1);
    // sizeHint reads the header and scroll pointers stored here.
    panel->scroll = scroll;

    // The card needs its callback before the overlay exists, so the callback reaches the overlay
    // through a shared QPointer filled in after opening. If the overlay is already gone, the
    // callback only forwards the text.
    auto shown = std::make_shared<QPointer<ui::Overlay>>();
    auto* card = new ExerciseCard(
        exercise, session,
        [shown, onAsk](QString text) {
            if (*shown)
                (*shown)->close();
            if (onAsk)
                onAsk(text);
        },
        false, body);
    cards->addWidget(card);
    cards->addStretch(1);

    ui::Overlay::Options options;
    options.maxWidth = size::redoMax;
    options.maxHeightPercent = 100;
    ui::Overlay* overlay = ui::Overlay::open(anyWidget, panel, options);
    *shown = overlay;
    // The overlay is the receiver, so this connection ends when the overlay is destroyed.
    QObject::connect(close, &QPushButton::clicked, overlay, &ui::Overlay::close);
    return overlay;
}

// ---- ClampedLabel ---------------------------------------------------------------------------

ClampedLabel::ClampedLabel(const QString& text, int maxLines, QWidget* parent)
    : QWidget(parent), m_text(text), m_maxLines(qMax(1, maxLines)) {
    // A maxLines below 1 was raised to 1. With height-for-width on, layouts ask heightForWidth for
    // the wrapped height.
    QSizePolicy policy(QSizePolicy::Expanding, QSizePolicy::Preferred);
    policy.setHeightForWidth(true);
    setSizePolicy(policy);
}

ClampedLabel::~ClampedLabel() = default;

void ClampedLabel::setText(const QString& text) {
    m_text = text;
    // forget drops the cached lines and one-line height, so the next layout starts from the new
    // text.
    forget();
    updateGeometry();
    update();
}

void ClampedLabel::forget() {
    // -1 marks that no width has been laid out and that the one-line height is unknown.
    m_laidOutWidth = -1;
    m_lines.clear();
    m_oneLine = -1;
}

void ClampedLabel::layOut(int width) const {
    width = qMax(1, width);
    // The same width reuses the cached lines; any other width redoes both passes.
    if (width == m_laidOutWidth)
        return;
    m_laidOutWidth = width;
    m_lines.clear();
    // Wrap the whole text; the last line allowed holds the rest, cut to the width.
    QStringList shown;
    QTextLayout whole(m_text, font());
    QTextOption option;
    option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
    whole.setTextOption(option);
    whole.beginLayout();
    for (QTextLine line = whole.createLine(); line.isValid(); line = whole.createLine()) {
        line.setLineWidth(width);
        // The check runs before appending, so the line at maxLines takes the rest of the text.
        // With maxLines 2 and text that wraps into five lines, the first line is kept as wrapped.
        // The second holds everything from its start, line breaks turned to spaces, elided to the
        // width.
        if (shown.size() + 1 == m_maxLines) {
            QString rest = m_text.mid(line.textStart());
            for (QChar& c : rest) {
                if (c == u'\n' || c == u'\r' || c == QChar::LineSeparator || c == QChar::ParagraphSeparator)
                    c = u' ';
            }
            shown << fontMetrics().elidedText(rest, Qt::ElideRight, width);
            break;
        }
        shown << m_text.mid(line.textStart(), line.textLength());
    }
    whole.endLayout();
    // An empty text still yields one empty line, so the label keeps one line's height.
    if (shown.isEmpty())
        shown << QString();
    // Each line on its own, as tall as its fonts with their leading.
    qreal y = 0;
    // Each kept line is laid out alone with its leading and placed at the running y. Two lines of
    // 17.5 each give y 35 and a height of 35, never less than the font's line spacing.
    for (const QString& text : shown) {
        auto layout = std::make_unique<QTextLayout>(text, font());
        layout->beginLayout();
        QTextLine line = layout->createLine();
        if (line.isValid()) {
            line.setLeadingIncluded(true);
            line.setLineWidth(width);
            line.setPosition(QPointF(0, y));
            y += line.height();
        }
        layout->endLayout();
        m_lines.push_back(std::move(layout));
    }
    m_height = qMax(fontMetrics().lineSpacing(), qCeil(y));
}

int ClampedLabel::oneLineHeight() const {
    // The one-line height is cached until forget runs.
    if (m_oneLine < 0) {
        QTextLayout layout(m_text, font());
        layout.beginLayout();
        QTextLine line = layout.createLine();
        if (line.isValid())
            line.setLeadingIncluded(true);
        layout.endLayout();
        // It is the first line's height with leading, rounded up, and at least the font's line
        // spacing.
        m_oneLine = qMax(fontMetrics().lineSpacing(), line.isValid() ? qCeil(line.height()) : 0);
    }
    return m_oneLine;
}

int ClampedLabel::heightForWidth(int width) const {
    layOut(width);
    return m_height;
}

QSize ClampedLabel::sizeHint() const {
    // The hint is one line tall and the text's width capped at 400; the wrapped height comes from
    // heightForWidth.
    const int width = fontMetrics().horizontalAdvance(m_text);
    return {qMin(width, 400), oneLineHeight()};
}

QSize ClampedLabel::minimumSizeHint() const {
    return {0, oneLineHeight()};
}

void ClampedLabel::changeEvent(QEvent* event) {
    // A new font changes every measurement, so both caches are dropped.
    if (event->type() == QEvent::FontChange) {
        forget();
        updateGeometry();
    }
    QWidget::changeEvent(event);
}

void ClampedLabel::paintEvent(QPaintEvent*) {
    layOut(width());
    QPainter p(this);
    p.setPen(palette().color(QPalette::WindowText));
    // Each layout is drawn at the origin because its line already carries its own y.
    for (const std::unique_ptr<QTextLayout>& line : m_lines)
        line->draw(&p, QPointF(0, 0));
}

// ---- shared pieces --------------------------------------------------------------------------

QIcon resultIcon(std::optional<bool> isCorrect, int size) {
    // No result gets a hint-coloured check icon; a wrong one gets a red cross.
    if (!isCorrect)
        return ui::icon(QStringLiteral("checkCircle"), color::textHint, size);
    if (!*isCorrect)
        return ui::icon(QStringLiteral("close"), color::danger, size);
    // A filled green circle with a white check.
    QPixmap pm(size * 2, size * 2);
    // Twice the pixels at a device pixel ratio of 2, so the icon is drawn at size logical pixels.
    // Coordinates are fractions of size: at 20 the circle spans 2 to 18, the pen is 2 wide, and
    // the check runs from (6.4, 10.4) through (9, 13) to (13.8, 7.8).
    pm.setDevicePixelRatio(2.0);
    pm.fill(Qt::transparent);
    QPainter p(&pm);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(Qt::NoPen);
    p.setBrush(color::success);
    const qreal s = size;
    p.drawEllipse(QRectF(s * 0.1, s * 0.1, s * 0.8, s * 0.8));
    QPen pen(color::textOnBrand, s * 0.1, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin);
    p.setPen(pen);
    QPainterPath check;
    check.moveTo(s * 0.32, s * 0.52);
    check.lineTo(s * 0.45, s * 0.65);
    check.lineTo(s * 0.69, s * 0.39);
    p.drawPath(check);
    return QIcon(pm);
}

QLabel* iconLabel(const QIcon& icon, int size, QWidget* parent) {
    auto* label = new QLabel(parent);
    // The label is fixed to the icon's size, so the row keeps room for it even when the pixmap is
    // smaller.
    label->setPixmap(icon.pixmap(size, size));
    label->setFixedSize(size, size);
    return label;
}

DenseRow denseRow(QWidget* leading, const QString& title, const QString& subtitle, int titleLines,
                  bool clickable, QWidget* parent) {
    DenseRow out;
    // A clickable row is a RowButton that serves as both the row and its button; otherwise only a
    // plain widget is made.
    if (clickable) {
        out.button = new workbench::RowButton(parent);
        out.button->setRadius(radius::small);
        out.widget = out.button;
    } else {
        out.widget = new QWidget(parent);
    }
    out.row = new QHBoxLayout(out.widget);
    out.row->setContentsMargins(space::xs, space::s, space::xs, space::s);
    out.row->setSpacing(space::l);
    if (leading) {
        // The leading widget is adopted by the row and centred vertically.
        leading->setParent(out.widget);
        out.row->addWidget(leading, 0, Qt::AlignVCenter);
    }
    auto* texts = new QVBoxLayout;
    texts->setSpacing(space::xxs);
    // The title wraps to at most titleLines lines, the last one elided.
    out.title = new ClampedLabel(title, titleLines, out.widget);
    out.title->setObjectName(QStringLiteral("rowTitle"));
    QFont titleFont = out.title->font();
    titleFont.setPixelSize(font::body);
    out.title->setFont(titleFont);
    out.title->setStyleSheet(QStringLiteral("color: %1;").arg(css(color::textTitle)));
    texts->addWidget(out.title);
    out.subtitle = ui::paragraph(subtitle, ui::text::caption, out.widget);
    out.subtitle->setObjectName(QStringLiteral("rowSubtitle"));
    texts->addWidget(out.subtitle);
    // The text column gets stretch 1, so widgets the caller adds to the row later sit at its right
    // edge.
    out.row->addLayout(texts, 1);
    return out;
}

QWidget* centredText(const QString& text, const char* objectName, QWidget* parent) {
    QLabel* label = ui::paragraph(text, ui::text::empty, parent);
    // The object name is given as Latin-1.
    label->setObjectName(QLatin1String(objectName));
    label->setAlignment(Qt::AlignCenter);
    return label;
}

QWidget* centredSpinner(QWidget* parent) {
    auto* box = new QWidget(parent);
    box->setObjectName(QStringLiteral("loadingSpinner"));
    auto* l = new QVBoxLayout(box);
    // Equal stretches above and below centre the spinner vertically.
    l->addStretch(1);
    l->addWidget(new ui::Spinner(color::brand, size::spinner, size::spinnerStroke, box), 0, Qt::AlignCenter);
    l->addStretch(1);
    return box;
}

QLabel* errorLabel(const QString& text, QWidget* parent, int fontSize) {
    QLabel* label = ui::paragraph(text, ui::text::error.sized(fontSize), parent);
    label->setObjectName(QStringLiteral("errorText"));
    return label;
}

QWidget* topErrorBox(const QString& text, QWidget* parent) {
    auto* box = new QWidget(parent);
    auto* l = new QVBoxLayout(box);
    l->addWidget(errorLabel(text, box, font::body));
    // The stretch below keeps the message at the top of the box.
    l->addStretch(1);
    return box;
}

QWidget* scrolling(QWidget* body, QWidget* parent, const char* objectName) {
    auto* scroll = new QScrollArea(parent);
    scroll->setObjectName(QLatin1String(objectName));
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setWidgetResizable(true);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    scroll->setWidget(body);
    // The body keeps a name it already has; otherwise it gets "scrollBody".
    body->setObjectName(body->objectName().isEmpty() ? QStringLiteral("scrollBody") : body->objectName());
    body->setAutoFillBackground(false);
    // Body, viewport and scroll area are all transparent, so the parent's background shows
    // through.
    scroll->viewport()->setAutoFillBackground(false);
    scroll->setStyleSheet(QStringLiteral("QScrollArea { background: transparent; }"));
    return scroll;
}

} // namespace vantrel::education
