/*
 * Shows the practice history in a dialog: a title with the total, two filter chips, and a
 * scrolling list of day headings and attempt rows, with the empty text shown in its place when
 * there is nothing to list. HistoryDialogState holds the data and does the loading. The dialog
 * forwards chip clicks and scroll positions to it, and rebuilds itself from it on each changed
 * signal. The first page is requested on the first show, not in the constructor. Choosing a row
 * hands that attempt's exercise id to onRedo.
 */
#include "education/history_dialog.h"

#include "education/learning_widgets.h"
#include "ui/icons.h"
#include "ui/overlay.h"
#include "ui/spinner.h"
#include "ui/text.h"
#include "ui/theme.h"
#include "workbench/row_button.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QVBoxLayout>

namespace vantrel::education {

using namespace ui::theme;

namespace {

// Builds one chip's style sheet keyed to its object name, so the rules match only that button; the
// checked state takes the brand colours.
QString filterChipStyle(const QString& name) {
    // The first arg call fills %1 to %9, with the name used three times as %1. The second call
    // then replaces the lowest remaining markers: %10 with the brand colour and %11 with the brand
    // border.
    return QStringLiteral(
               "QPushButton#%1 { background: %2; color: %3; border: 1px solid %4; border-radius: %5;"
               " padding: %6 %7; font-size: %8; }"
               "QPushButton#%1:checked { background: %9; color: %10; border-color: %11; }")
        .arg(name, css(color::surface), css(color::textSecondary), css(color::divider), px(radius::control),
             px(space::xxs), px(space::m), px(font::small), css(color::brandTint))
        .arg(css(color::brand), css(color::brandBorder));
}

} // namespace

// The state is parented to the dialog and goes with it. An empty clock is passed through and the
// state replaces it. The opener is kept only so the dialog can later open over it.
HistoryDialog::HistoryDialog(QWidget* anyWidget, std::shared_ptr<core::Session> session,
                             std::optional<QString> subject, QString grade, std::optional<QString> track,
                             std::function<void(qint64)> onRedo, HistoryDialogState::Clock clock,
                             QWidget* parent)
    : DialogFrame(QString(), learningGeometry(0, size::learningListHeight), parent),
      m_state(new HistoryDialogState(std::move(session), std::move(subject), std::move(grade),
                                     std::move(track), std::move(clock), this)),
      m_opener(anyWidget), m_onRedo(std::move(onRedo)) {
    setObjectName(QStringLiteral("historyDialog"));
    setStyleSheet(inputStyle());
    auto* chips = new QWidget(this);
    chips->setFixedHeight(size::filterRow);
    auto* chipRow = new QHBoxLayout(chips);
    chipRow->setContentsMargins(0, 0, 0, 0);
    chipRow->setSpacing(space::s);
    m_all = new QPushButton(QStringLiteral("全部"), chips);
    m_all->setObjectName(QStringLiteral("filterAll"));
    m_wrong = new QPushButton(QStringLiteral("只看错题"), chips);
    m_wrong->setObjectName(QStringLiteral("filterWrong"));
    // Both chips are checkable, but refresh sets both checked states from the state's filter after
    // every change.
    for (QPushButton* b : {m_all, m_wrong}) {
        b->setCheckable(true);
        b->setCursor(Qt::PointingHandCursor);
        b->setStyleSheet(filterChipStyle(b->objectName()));
        chipRow->addWidget(b);
    }
    titleRow()->addStretch(1);
    titleRow()->addWidget(chips);
    // "全部" only selects; "只看错题" follows its own selection.
    connect(m_all, &QPushButton::clicked, this, [this] {
        // Clicking a checked checkable button unchecks it. When the filter is already "全部",
        // toggleWrong(false) returns early and emits nothing, so refresh is called here to check
        // the chip again.
        m_state->toggleWrong(false);
        refresh();
    });
    // A real switch reaches refresh through the changed signal that loadMore emits.
    connect(m_wrong, &QPushButton::clicked, this, [this](bool on) { m_state->toggleWrong(on); });

    m_scroll = new QScrollArea;
    m_scroll->setObjectName(QStringLiteral("historyList"));
    m_scroll->setFrameShape(QFrame::NoFrame);
    m_scroll->setWidgetResizable(true);
    m_scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    m_scroll->viewport()->setAutoFillBackground(false);
    m_scroll->setStyleSheet(QStringLiteral("QScrollArea { background: transparent; }"));
    auto* box = new QWidget;
    auto* boxColumn = new QVBoxLayout(box);
    boxColumn->setContentsMargins(0, 0, 0, 0);
    boxColumn->addWidget(m_scroll);
    // The list and the empty text share one column; refresh makes exactly one of them visible.
    m_empty = centredText(QStringLiteral("没有练习记录"), "emptyText", box);
    boxColumn->addWidget(m_empty);
    setContent(box);
    // Each scroll reports the position together with the current maximum, so the state can judge
    // how near the end it is.
    connect(m_scroll->verticalScrollBar(), &QScrollBar::valueChanged, this,
            [this](int value) { m_state->scrolled(value, m_scroll->verticalScrollBar()->maximum()); });

    // The first refresh runs before anything is requested, so the empty text shows until the first
    // show starts loading.
    connect(m_state, &HistoryDialogState::changed, this, &HistoryDialog::refresh);
    refresh();
}

ui::Overlay* HistoryDialog::openOverOpener() {
    // m_opener is a QPointer, so once that widget is destroyed the overlay is opened over the
    // dialog itself.
    return openInWindow(m_opener ? m_opener.data() : this);
}

void HistoryDialog::showEvent(QShowEvent* event) {
    DialogFrame::showEvent(event);
    // Only the first show asks for a page; later shows keep the list already loaded.
    if (!m_opened) {
        m_opened = true;
        m_state->loadMore();
    }
}

void HistoryDialog::refresh() {
    const HistoryDialogState& s = *m_state;
    // The count comes from the server's total, which is 0 until the first page arrives.
    setTitle(QStringLiteral("📚 练习历史（") + QString::number(s.total()) + QStringLiteral("）"));
    m_all->setChecked(!s.onlyWrong());
    m_wrong->setChecked(s.onlyWrong());
    // The list stays visible while a page is loading, even with no items, so its spinner row
    // shows. Before the first show there are no items and nothing is loading, so the empty text
    // shows; once loadMore sets loading, the list with its spinner replaces it.
    const bool list = !s.items().isEmpty() || s.loading();
    m_scroll->setVisible(list);
    m_empty->setVisible(!list);
    rebuildList();
}

void HistoryDialog::rebuildList() {
    QScrollBar* bar = m_scroll->verticalScrollBar();
    // The position is saved before the body is replaced, because the new body starts from scratch.
    const int position = bar->value();
    auto* body = new QWidget;
    body->setObjectName(QStringLiteral("historyBody"));
    auto* column = new QVBoxLayout(body);
    column->setContentsMargins(0, 0, space::s, 0);
    column->setSpacing(space::xs);
    // Groups come in the order of their first attempt, each as a heading followed by its rows.
    for (const HistoryDialogState::Group& g : m_state->groups()) {
        QLabel* heading = ui::paragraph(g.label, body);
        heading->setObjectName(QStringLiteral("dayHeading"));
        heading->setStyleSheet(ui::textStyle(ui::text::hint.weighted(600)) +
                               QStringLiteral(" padding-top: %1;").arg(px(space::s)));
        column->addWidget(heading);
        for (const RecentAttempt& a : g.items) {
            DenseRow row =
                denseRow(iconLabel(resultIcon(a.isCorrect, size::icon), size::icon, nullptr),
                         HistoryDialogState::rowTitle(a), HistoryDialogState::rowSubtitle(a), 1, true, body);
            row.widget->setObjectName(QStringLiteral("historyRow"));
            row.row->addWidget(
                iconLabel(ui::icon(QStringLiteral("replay"), color::learningAccent), size::icon, row.widget));
            // The id is copied into the lambda because the group list returned by groups() lives
            // only for this loop.
            const qint64 exerciseId = a.exerciseId;
            connect(row.button, &QAbstractButton::clicked, this, [this, exerciseId] {
                if (m_onRedo)
                    m_onRedo(exerciseId);
            });
            column->addWidget(row.widget);
        }
    }
    // The spinner sits under the last row while a page is on its way.
    if (m_state->loading()) {
        auto* spinnerRow = new QWidget(body);
        spinnerRow->setObjectName(QStringLiteral("spinnerRow"));
        auto* l = new QHBoxLayout(spinnerRow);
        l->setContentsMargins(0, space::l, 0, space::l);
        l->addWidget(new ui::Spinner(color::brand, size::rowSpinner, size::spinnerStroke, spinnerRow), 0,
                     Qt::AlignCenter);
        column->addWidget(spinnerRow);
    }
    // The stretch keeps a short list at the top of the viewport.
    column->addStretch(1);
    {
        // The new body takes the old one's place without a scroll the user did not make.
        const QSignalBlocker block(bar);
        // takeWidget hands back the previous body, null on the first build. Deleting it removes
        // the old rows and their click connections.
        delete m_scroll->takeWidget();
        m_scroll->setWidget(body);
        body->setAutoFillBackground(false); // the dialog's white shows through
        m_body = body;
    }
    // The new body needs its size first so the scroll range can hold the saved position again.
    // setValue runs after the blocker is gone, so if it changes the value, the scroll handler sees
    // it.
    body->adjustSize();
    bar->setValue(position);
}

} // namespace vantrel::education
