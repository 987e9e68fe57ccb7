/*
 * Shows a run of reports as a column of cards, and with two or more of them a flat header button
 * that folds the column down to the last report or unfolds it to all. Each change of expansion
 * goes through setExpanded, which rebuilds the cards from shownReports and then emits
 * expandedChanged; the constructor rebuilds once. Each card paints a rounded tinted box with a bar
 * down its left edge, shows the title line and the report's cleaned text in a SafeMarkdown, and
 * hands right-clicks to the shared menu builder.
 */
#include "workbench/report_fold_group.h"

#include "api/text_helpers.h"
#include "ui/text.h"
#include "ui/theme.h"
#include "workbench/safe_markdown.h"

#include <QContextMenuEvent>
#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QPushButton>
#include <QVBoxLayout>

namespace vantrel::workbench {

namespace theme = ui::theme;

namespace {

// Width of the left bar in pixels; it is also added to the card's left margin so the text starts
// past the bar.
constexpr qreal kBar = 3;

// One report: a light blue card with a blue bar down its left edge, the sender line and the
// report's cleaned text.
class ReportCard : public QFrame {
public:
    ReportCard(const api::Message& report, const QString& title,
               const ReportFoldGroup::MenuBuilder& menuBuilder, QWidget* parent)
        : QFrame(parent), m_report(report), m_menuBuilder(menuBuilder) {
        setObjectName(QStringLiteral("reportCard"));
        auto* column = new QVBoxLayout(this);
        column->setContentsMargins(theme::space::l + int(kBar), theme::space::l, theme::space::l,
                                   theme::space::l);
        column->setSpacing(theme::space::s);
        auto* sender = ui::label(
            QString(), ui::TextLook{ui::theme::color::textAccent, ui::theme::font::small, 700}, this);
        sender->setObjectName(QStringLiteral("reportSender"));
        sender->setText(QStringLiteral("🤖 ") + title + QStringLiteral(" · 主动汇报"));
        column->addWidget(sender);
        m_body = new SafeMarkdown(api::cleanReportText(report.content), this);
        column->addWidget(m_body);
    }

    SafeMarkdown* body() const { return m_body; }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        // A half-pixel inset puts the 1 px border on pixel centres, so the stroke stays inside the
        // widget and sharp.
        const QRectF box = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
        QPainterPath shape;
        shape.addRoundedRect(box, theme::radius::pill, theme::radius::pill);
        painter.fillPath(shape, theme::color::brandTintSubtle);
        painter.save();
        // Clipping to the rounded shape makes the bar's corners follow the card's curve instead of
        // poking out square.
        painter.setClipPath(shape);
        painter.fillRect(QRectF(0, 0, kBar, height()), theme::color::brand);
        painter.restore();
        // The border is stroked last, so it lies over both the fill and the bar.
        painter.setPen(QPen(theme::color::brandBorder, 1));
        painter.drawPath(shape);
    }

    void contextMenuEvent(QContextMenuEvent* event) override {
        // The menu is built only when a builder was given; it receives this card's own report and
        // the click's screen position.
        if (m_menuBuilder) {
            m_menuBuilder(m_report, this, event->globalPos());
            event->accept();
        }
    }

private:
    api::Message m_report;
    ReportFoldGroup::MenuBuilder m_menuBuilder;
    SafeMarkdown* m_body;
};

} // namespace

ReportFoldGroup::ReportFoldGroup(QList<api::Message> reports, QString title, MenuBuilder menuBuilder,
                                 QWidget* parent)
    : QWidget(parent), m_reports(std::move(reports)), m_title(std::move(title)),
      m_menuBuilder(std::move(menuBuilder)) {
    setObjectName(QStringLiteral("reportFoldGroup"));
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(theme::space::s);
    // With one report or none there is no header and nothing to fold.
    if (m_reports.size() > 1) {
        m_header = new QPushButton(this);
        m_header->setObjectName(QStringLiteral("reportFoldHeader"));
        m_header->setFlat(true);
        m_header->setCursor(Qt::PointingHandCursor);
        m_header->setStyleSheet(
            QStringLiteral("QPushButton { color: %1; font-size: %2; border: none; background: "
                           "transparent; padding: 0; text-align: left; }")
                .arg(theme::css(theme::color::brand), theme::px(theme::font::small)));
        // Each click flips the state; setExpanded rebuilds the cards and updates the header text.
        connect(m_header, &QPushButton::clicked, this, [this] { setExpanded(!m_expanded); });
        column->addWidget(m_header, 0, Qt::AlignLeft);
    }
    m_cards = new QVBoxLayout;
    m_cards->setContentsMargins(0, 0, 0, 0);
    m_cards->setSpacing(theme::space::l);
    column->addLayout(m_cards);
    rebuild();
}

// For example, 3 reports give "▸ 本期 3 条主动汇报 · 已折叠" when folded and "▾ 收起 3 条主动汇报" when open.
QString ReportFoldGroup::headerText() const {
    if (m_reports.size() <= 1)
        return QString();
    const QString count = QString::number(m_reports.size());
    return m_expanded ? QStringLiteral("▾ 收起 ") + count + QStringLiteral(" 条主动汇报")
                      : QStringLiteral("▸ 本期 ") + count + QStringLiteral(" 条主动汇报 · 已折叠");
}

// When folded, only the list's last report is shown; an empty list gives no cards.
QList<api::Message> ReportFoldGroup::shownReports() const {
    if (m_expanded || m_reports.size() <= 1)
        return m_reports;
    return {m_reports.last()};
}

void ReportFoldGroup::setExpanded(bool expanded) {
    // Setting the current state again does nothing: no rebuild and no signal.
    if (expanded == m_expanded)
        return;
    m_expanded = expanded;
    rebuild();
    emit expandedChanged(m_expanded);
}

void ReportFoldGroup::rebuild() {
    if (m_header)
        m_header->setText(headerText());
    // Old cards are deleted along with their layout items, because every rebuild creates new cards
    // rather than reusing them.
    while (QLayoutItem* item = m_cards->takeAt(0)) {
        delete item->widget();
        delete item;
    }
    for (const api::Message& report : shownReports())
        m_cards->addWidget(new ReportCard(report, m_title, m_menuBuilder, this));
    // The last card keeps its distance to what follows it.
    m_cards->setContentsMargins(0, 0, 0, theme::space::l);
}

} // namespace vantrel::workbench
