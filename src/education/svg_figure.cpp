#include "education/svg_figure.h"

#include "ui/theme.h"

#include <QPainter>
#include <QRegularExpression>
#include <QResizeEvent>
#include <QScrollBar>
#include <QSvgRenderer>
#include <QXmlStreamReader>
#include <QXmlStreamWriter>

namespace vantrel::education {

using namespace ui::theme;

namespace {

// An address that stays inside the document or carries its own bytes.
bool ownAddress(QStringView value) {
    const QStringView v = value.trimmed();
    return v.startsWith(QLatin1Char('#')) || v.startsWith(QLatin1String("data:"), Qt::CaseInsensitive);
}

bool isDataAddress(QStringView value) {
    return value.trimmed().startsWith(QLatin1String("data:"), Qt::CaseInsensitive);
}

// The element's address: "href" in any namespace (SVG 2's plain href, SVG 1.1's xlink:href).
std::optional<QString> addressOf(const QXmlStreamAttributes& attributes) {
    for (const QXmlStreamAttribute& a : attributes)
        if (a.name() == QLatin1String("href"))
            return a.value().toString();
    return std::nullopt;
}

QString withoutImports(const QString& css) {
    static const QRegularExpression import(QStringLiteral(R"(@import[^;]*;?)"),
                                           QRegularExpression::CaseInsensitiveOption);
    QString out = css;
    out.remove(import);
    return out;
}

} // namespace

QByteArray sanitizeSvg(const QByteArray& svg) {
    QXmlStreamReader r(svg);
    QByteArray out;
    QXmlStreamWriter w(&out);
    QStringList open; // element names from the root down
    while (!r.atEnd()) {
        switch (r.readNext()) {
        case QXmlStreamReader::StartElement: {
            const QString name = r.name().toString();
            const std::optional<QString> address = addressOf(r.attributes());
            if (name == QLatin1String("image") && !(address && isDataAddress(*address))) {
                r.skipCurrentElement();
                break;
            }
            for (const QXmlStreamNamespaceDeclaration& ns : r.namespaceDeclarations()) {
                if (ns.prefix().isEmpty())
                    w.writeDefaultNamespace(ns.namespaceUri().toString());
                else
                    w.writeNamespace(ns.namespaceUri().toString(), ns.prefix().toString());
            }
            w.writeStartElement(r.namespaceUri().toString(), name);
            for (const QXmlStreamAttribute& a : r.attributes()) {
                if (a.name() == QLatin1String("href") && !ownAddress(a.value()))
                    continue;
                w.writeAttribute(a);
            }
            open.append(name);
            break;
        }
        case QXmlStreamReader::EndElement:
            w.writeEndElement();
            open.removeLast();
            break;
        case QXmlStreamReader::Characters:
            if (!open.isEmpty() && open.last() == QLatin1String("style")) {
                const QString css = withoutImports(r.text().toString());
                if (r.isCDATA())
                    w.writeCDATA(css);
                else
                    w.writeCharacters(css);
            } else if (!open.isEmpty()) {
                w.writeCurrentToken(r);
            }
            break;
        case QXmlStreamReader::EndDocument:
            w.writeEndDocument();
            break;
        default:
            // The declaration, the document type, processing instructions (xml-stylesheet),
            // unresolved entity references and comments are left out.
            break;
        }
    }
    if (r.hasError())
        return {};
    return out;
}

// ---- SvgFigure ------------------------------------------------------------------------------

SvgFigure::SvgFigure(const QByteArray& svg, QWidget* parent)
    : QWidget(parent), m_renderer(new QSvgRenderer(sanitizeSvg(svg), this)) {
    QSizePolicy policy(QSizePolicy::Preferred, QSizePolicy::Preferred);
    policy.setHeightForWidth(true);
    setSizePolicy(policy);
}

bool SvgFigure::isValid() const {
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
    return qMax(1, natural.height() * width / natural.width());
}

QSize SvgFigure::sizeHint() const {
    return naturalSize().isEmpty() ? QSize(0, 0) : naturalSize();
}

void SvgFigure::paintEvent(QPaintEvent*) {
    const QSize natural = naturalSize();
    if (natural.isEmpty())
        return;
    const QSize drawn = natural.width() > width() ? QSize(width(), heightForWidth(width())) : natural;
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    m_renderer->render(&p, QRectF(QPointF((width() - drawn.width()) / 2.0, 0), drawn));
}

// ---- FigureBox ------------------------------------------------------------------------------

FigureBox::FigureBox(const QByteArray& svg, QWidget* parent)
    : QScrollArea(parent), m_figure(new SvgFigure(svg)) {
    setObjectName(QStringLiteral("exerciseFigure"));
    setWidget(m_figure);
    setWidgetResizable(true);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    setStyleSheet(QStringLiteral("QScrollArea#exerciseFigure { background: %1; border: 1px solid %2;"
                                 " border-radius: %3; }")
                      .arg(css(color::surface), css(color::divider), px(radius::control)));
    viewport()->setAutoFillBackground(false);
    m_figure->setAutoFillBackground(false);
    setFixedHeight(boxHeightFor(m_figure->naturalSize().width() + 2 * frameWidth()));
}

int FigureBox::boxHeightFor(int width) const {
    const int inner = qMax(1, width - 2 * frameWidth());
    return qMin(m_figure->heightForWidth(inner), size::figureMaxHeight) + 2 * frameWidth();
}

QSize FigureBox::sizeHint() const {
    const int width = m_figure->naturalSize().width() + 2 * frameWidth();
    return {width, boxHeightFor(width)};
}

QSize FigureBox::minimumSizeHint() const {
    return {size::thumbnail, qMin(size::thumbnail, boxHeightFor(size::thumbnail))};
}

void FigureBox::resizeEvent(QResizeEvent* event) {
    QScrollArea::resizeEvent(event);
    const int wanted = boxHeightFor(event->size().width());
    if (wanted != height())
        setFixedHeight(wanted);
}

} // namespace vantrel::education
