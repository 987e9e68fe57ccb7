/*
 * Builds the sidebar column as a search field and an error line above a stack of pages (spinner,
 * row list, empty-text label, load-failure panel), and keeps them in step with a WorkbenchLists
 * state. State signals only request a render through a FrameCoalescer. render() refills the model
 * from the state's rows and picks the page, and syncGear() then starts or stops a looping angle
 * animation that the delegate draws on busy rows. Typed text flows into the state's search input
 * and search, and the state's copy flows back into the field only when it differs, so the two do
 * not echo each other.
 */
#include "workbench/sidebar_view.h"

#include "ui/frame_coalescer.h"
#include "ui/icons.h"
#include "ui/load_failure.h"
#include "ui/spinner.h"
#include "ui/text.h"
#include "ui/theme.h"
#include "workbench/sidebar_rows.h"
#include "workbench/state/text_input.h"
#include "workbench/state/workbench_lists.h"

#include <QAction>
#include <QLabel>
#include <QLineEdit>
#include <QStackedWidget>
#include <QTimer>
#include <QVBoxLayout>
#include <QVariantAnimation>

namespace vantrel::workbench {

using namespace ui::theme;

namespace {
// Used as the animation's duration with an endless loop count, so the angle sweeps 0 to 360 once
// every 1400 ms.
constexpr int kGearTurnMs = 1400; // one turn of the busy gear
} // namespace

SidebarView::SidebarView(WorkbenchLists& state, QWidget* parent) : QFrame(parent), m_state(state) {
    setObjectName(QStringLiteral("sidebarView"));
    setStyleSheet(QStringLiteral("QFrame#sidebarView { background: %1; border-right: 1px solid %2; }")
                      .arg(css(color::surface), css(color::divider)));
    auto* layout = new QVBoxLayout(this);
    // The right margin of 1 keeps the children off the 1px right border that the frame's style
    // sheet draws.
    layout->setContentsMargins(0, space::l, 1, 0);
    layout->setSpacing(space::m);

    // The search field, with its clear button while it holds text.
    m_search = new QLineEdit(this);
    m_search->setObjectName(QStringLiteral("sidebarSearch"));
    m_search->setFixedHeight(size::fieldHeight - space::xs);
    m_search->addAction(ui::icon(QStringLiteral("search"), color::textHint), QLineEdit::LeadingPosition);
    m_clear =
        m_search->addAction(ui::icon(QStringLiteral("close"), color::textHint), QLineEdit::TrailingPosition);
    m_clear->setObjectName(QStringLiteral("sidebarSearchClear"));
    m_clear->setToolTip(QStringLiteral("清空"));
    // Hidden at start; from then on the textChanged handler shows it exactly while the field holds
    // text.
    m_clear->setVisible(false);
    m_search->setStyleSheet(QStringLiteral("QLineEdit#sidebarSearch { background: %1; border: 1px solid %2;"
                                           " border-radius: %3; padding: 0 %4; color: %5; font-size: %6; }"
                                           "QLineEdit#sidebarSearch:focus { border-color: %7; }")
                                .arg(css(color::surfaceMuted), css(color::divider), px(radius::control),
                                     px(space::xs), css(color::textTitle), px(font::body),
                                     css(color::brand)));
    auto* searchRow = new QHBoxLayout;
    searchRow->setContentsMargins(space::l, 0, space::l, 0);
    searchRow->addWidget(m_search);
    layout->addLayout(searchRow);

    // The directory search failed: said over the local matches.
    m_searchFailure = new QLabel(this);
    m_searchFailure->setObjectName(QStringLiteral("sidebarSearchFailure"));
    m_searchFailure->setTextFormat(Qt::PlainText);
    m_searchFailure->setWordWrap(true);
    m_searchFailure->setStyleSheet(ui::textStyle(ui::text::error) +
                                   QStringLiteral(" padding: 0 %1;").arg(px(space::l)));
    m_searchFailure->hide();
    layout->addWidget(m_searchFailure);

    // The order of the pages in the stack does not matter: render() and the scroll request pick
    // pages by widget, never by index.
    m_pages = new QStackedWidget(this);
    m_loading = new QWidget(m_pages);
    m_loading->setObjectName(QStringLiteral("sidebarLoading"));
    auto* loadingLayout = new QVBoxLayout(m_loading);
    loadingLayout->addWidget(new ui::Spinner(color::brand, size::spinner, size::spinnerStroke, m_loading), 0,
                             Qt::AlignCenter);
    m_pages->addWidget(m_loading);

    m_list = new SidebarList(state, m_pages);
    // A slim scroll handle without arrows.
    m_list->setStyleSheet(QStringLiteral("QListView#sidebarList { background: transparent; border: none; }") +
                          slimScrollBarSheet());
    m_model = new SidebarModel(m_list);
    m_delegate = new SidebarDelegate(state, m_list);
    m_list->setModel(m_model);
    m_list->setItemDelegate(m_delegate);
    m_pages->addWidget(m_list);

    m_empty = new QLabel(m_pages);
    m_empty->setObjectName(QStringLiteral("sidebarEmpty"));
    m_empty->setAlignment(Qt::AlignCenter);
    m_empty->setWordWrap(true);
    m_empty->setTextFormat(Qt::PlainText);
    m_empty->setStyleSheet(ui::textStyle(ui::text::empty) +
                           QStringLiteral(" padding: %1;").arg(px(space::xl)));
    m_pages->addWidget(m_empty);

    m_failure = new ui::LoadFailure(m_pages);
    m_failure->setObjectName(QStringLiteral("sidebarFailure"));
    // The retry only asks the state to load again; this view switches no page here and shows
    // whatever the next render finds.
    connect(m_failure, &ui::LoadFailure::retryRequested, this, [this] { m_state.retryLoad(); });
    m_pages->addWidget(m_failure);
    layout->addWidget(m_pages, 1);

    // The list takes the keyboard when the sidebar is given it.
    setFocusProxy(m_list);

    // Every change of the text runs the search; the clear button empties the field.
    connect(m_search, &QLineEdit::textChanged, this, [this](const QString& text) {
        m_clear->setVisible(!text.isEmpty());
        // The state's input copy is set before the search runs, so when its changed signal comes
        // back to the handler below, the texts already match and setText is skipped instead of
        // re-entering this handler.
        m_state.searchInput()->set(text, m_search->cursorPosition());
        m_state.onSearch(text);
    });
    // clear() emits textChanged with an empty text, which hides this button and runs the search
    // for "".
    connect(m_clear, &QAction::triggered, this, [this] { m_search->clear(); });
    // The state's copy of the field, when it is set from elsewhere.
    connect(state.searchInput(), &TextInput::changed, this, [this] {
        if (m_state.searchInput()->text() != m_search->text())
            m_search->setText(m_state.searchInput()->text());
    });

    // Several state signals in one frame collapse into one render() call.
    m_render = new ui::FrameCoalescer([this] { render(); }, this);
    connect(&state, &WorkbenchLists::listsChanged, this, &SidebarView::scheduleRender);
    connect(&state, &WorkbenchLists::busyMarkChanged, this, &SidebarView::scheduleRender);
    connect(&state, &WorkbenchLists::rowIntoViewRequested, this, [this](int index) {
        // After the next frame: the rows of the change that moved the cursor are shown by then.
        QTimer::singleShot(0, this, [this, index] {
            // A scroll request can arrive before the coalesced render; rendering now puts the new
            // rows in the model so that index refers to them.
            if (m_render->pending())
                render();
            // Only the list page has rows to scroll; on the loading, empty or failure page the
            // request is dropped.
            if (m_pages->currentWidget() == m_list)
                m_list->scrollRowToCentre(index);
        });
    });
    render();
}

void SidebarView::scheduleRender() {
    m_render->request();
}

void SidebarView::render() {
    // Marks the coalesced request served, so a direct call (the constructor, the scroll request)
    // also covers one already queued.
    m_render->done();
    m_search->setPlaceholderText(m_state.searchHint());
    // Hidden on every render; only the branch that shows the list turns it on again.
    m_searchFailure->setVisible(false);
    // While loading, the rows are not rebuilt, and syncGear stops the gear because the list page
    // is not current.
    if (m_state.listsLoading()) {
        m_pages->setCurrentWidget(m_loading);
        syncGear();
        return;
    }
    m_delegate->resetStyles();
    m_model->setRows(m_state.buildRows());
    // Precedence is load failure, then empty text, then the list: a failed load with zero rows
    // shows the failure page.
    if (const std::optional<QString>& failure = m_state.loadFailure()) {
        m_failure->setError(*failure);
        m_pages->setCurrentWidget(m_failure);
    } else if (m_model->rowCount() == 0) {
        // The search's failure is the pane's text then.
        m_empty->setText(m_state.emptyListText());
        m_pages->setCurrentWidget(m_empty);
    } else {
        m_pages->setCurrentWidget(m_list);
        // The search failure line appears only over listed rows; with no rows the pane's own text
        // carries it.
        if (const std::optional<QString> searchFailure = m_state.searchFailure()) {
            m_searchFailure->setText(QStringLiteral("搜索失败：") + *searchFailure);
            m_searchFailure->setVisible(true);
        }
    }
    // Repaints even when the rows' count is unchanged, for instance when only a busy mark moved.
    m_list->viewport()->update();
    syncGear();
}

// The gear turns while a busy row is listed.
void SidebarView::syncGear() {
    // Busy rows count only while the list page is current, so switching to any other page stops
    // the gear.
    const bool anyBusy =
        m_pages->currentWidget() == m_list && std::any_of(m_model->rows().cbegin(), m_model->rows().cend(),
                                                          [](const ListRow& row) { return row.busy; });
    if (!anyBusy) {
        // Stopped, not deleted: the same animation starts again when a busy row shows later.
        if (m_gearCtl)
            m_gearCtl->stop();
        return;
    }
    // Made once, so the valueChanged connection below is also made only once.
    if (!m_gearCtl) {
        m_gearCtl = new QVariantAnimation(this);
        m_gearCtl->setStartValue(0.0);
        m_gearCtl->setEndValue(360.0);
        m_gearCtl->setDuration(kGearTurnMs);
        m_gearCtl->setLoopCount(-1);
        connect(m_gearCtl, &QVariantAnimation::valueChanged, this, [this](const QVariant& value) {
            // The delegate gets the new angle before the repaint requests below, so the rows paint
            // with it.
            m_delegate->setGearAngle(value.toReal());
            // Only the busy rows on screen repaint.
            const QRect visible = m_list->viewport()->rect();
            const QList<ListRow>& rows = m_model->rows();
            for (int i = 0; i < rows.size(); ++i) {
                if (!rows.at(i).busy)
                    continue;
                // visualRect is in viewport coordinates, so it compares directly with the
                // viewport's rect; busy rows scrolled out of view cost no repaint.
                const QRect rect = m_list->visualRect(m_model->index(i));
                if (rect.intersects(visible))
                    m_list->viewport()->update(rect);
            }
        });
    }
    // A render while the gear turns does not restart it at 0 degrees.
    if (m_gearCtl->state() != QAbstractAnimation::Running)
        m_gearCtl->start();
}

} // namespace vantrel::workbench
