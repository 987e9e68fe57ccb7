/*
 * Shows the task board window and redraws it from TaskBoardDialogState whenever that state emits
 * changed. The constructor builds a title row with a count and a search field, then one column
 * panel for each key in TaskBoardDialogState::columns(). It stores each column's widgets in
 * m_columns in that same order, and render relies on this when it indexes by position. render
 * shows a spinner, a failure, or a full rebuild of every card tile. Tile buttons call into the
 * state, and a tile click opens a TaskDetailDialog; when that dialog finishes, the board either
 * closes itself or reloads.
 */
#include "panels/task_board_dialog.h"

#include "panels/loading_stack.h"
#include "panels/task_board_dialog_state.h"
#include "panels/task_detail_dialog.h"
#include "panels/workflow_chips.h"
#include "panels/workflow_vocab.h"
#include "panels/workflow_widgets.h"
#include "ui/notice.h"
#include "ui/text.h"
#include "ui/theme.h"

#include <QAction>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QScrollArea>
#include <QVBoxLayout>

namespace vantrel::panels {

using namespace ui::theme;

namespace {

constexpr QSize kContent(920, 540);
constexpr QSize kSearchField(220, 36);
constexpr int kColumnPad = 10;
constexpr int kTilePad = 10;
constexpr int kDecisionHeight = 32;

// Removes every card tile but keeps the last item, which is the stretch added after the cards, so
// the tiles stay packed at the top.
void clearCards(QVBoxLayout* layout) {
    // Everything but the closing stretch.
    while (layout->count() > 1) {
        QLayoutItem* item = layout->takeAt(0);
        // deleteLater defers destruction to the event loop. A tile whose own button click led to
        // this render is therefore not destroyed while that click is still being handled.
        if (QWidget* w = item->widget())
            w->deleteLater();
        delete item;
    }
}

} // namespace

TaskBoardDialog::TaskBoardDialog(std::shared_ptr<core::Session> session,
                                 std::function<void(qint64)> onOpenSession, QWidget* parent)
    : ui::DialogFrame(QStringLiteral("🗂 任务看板"),
                      Geometry{kContent, space::xxl, space::xl + 2, true}, parent),
      m_session(session), m_onOpenSession(std::move(onOpenSession)) {
    setObjectName(QStringLiteral("taskBoardDialog"));
    // The initializer list already copied session into m_session, so moving it here still leaves
    // the dialog a pointer to pass on to detail dialogs.
    m_state = new TaskBoardDialogState(std::move(session), this);

    titleRow()->addSpacing(space::xxs);
    m_count = new CountPill(kCountItems, this);
    titleRow()->addWidget(m_count);
    titleRow()->addStretch();
    m_search = new QLineEdit(this);
    m_search->setObjectName(QStringLiteral("taskSearch"));
    m_search->setPlaceholderText(QStringLiteral("搜索任务…"));
    m_search->setFixedSize(kSearchField);
    m_search->addAction(glyphIcon(Glyph::Search, color::textCaption, size::icon - 2),
                        QLineEdit::LeadingPosition);
    m_search->setStyleSheet(
        QStringLiteral("QLineEdit { background: %1; color: %2; border: none; border-radius: %3;"
                       " font-size: %4; padding: 0 %5; }")
            .arg(css(color::surfacePanel), css(color::textTitle), px(radius::pill), px(font::body),
                 px(space::xs)));
    QPalette pal = m_search->palette();
    pal.setColor(QPalette::PlaceholderText, color::textCaption);
    m_search->setPalette(pal);
    titleRow()->addWidget(m_search);
    // Each keystroke goes to the state, which waits for the typing to pause before it searches the
    // server.
    connect(m_search, &QLineEdit::textChanged, m_state, &TaskBoardDialogState::onSearch);

    auto* box = new QVBoxLayout(contentBox());
    box->setContentsMargins(0, 0, 0, 0);
    m_stack = new LoadingStack(contentBox());
    m_stack->setObjectName(QStringLiteral("boardStack"));
    auto* board = new QWidget;
    auto* columns = new QHBoxLayout(board);
    columns->setContentsMargins(0, 0, 0, 0);
    columns->setSpacing(space::m + 2);
    // One panel per column key. The stylesheet selector uses the object name, so the background
    // applies to this frame only and not to frames nested inside it.
    for (const QString& key : TaskBoardDialogState::columns()) {
        auto* panel = new QFrame(board);
        panel->setObjectName(QStringLiteral("column_") + key);
        panel->setStyleSheet(QStringLiteral("QFrame#column_%1 { background: %2; border-radius: %3; }")
                                 .arg(key, css(color::surfacePanel), px(radius::card)));
        auto* pl = new QVBoxLayout(panel);
        pl->setContentsMargins(kColumnPad, kColumnPad, kColumnPad - space::xs, kColumnPad);
        pl->setSpacing(space::m + 2);
        auto* header = new QHBoxLayout;
        header->setSpacing(space::s);
        header->addWidget(pillLabel(statusTag(key), panel));
        QLabel* count = ui::label(QStringLiteral("0"), ui::text::meta, panel);
        count->setObjectName(QStringLiteral("columnCount"));
        header->addWidget(count);
        header->addStretch();
        pl->addLayout(header);

        auto* list = new QWidget;
        auto* cards = new QVBoxLayout(list);
        cards->setContentsMargins(0, 0, space::xs, 0);
        cards->setSpacing(space::m);
        // This trailing stretch is kept by clearCards, and render inserts new tiles in front of
        // it.
        cards->addStretch();
        QScrollArea* scroll = verticalScroll(list, panel);
        pl->addWidget(scroll, 1);
        QLabel* empty = ui::label(QStringLiteral("暂无"), ui::text::meta, panel);
        empty->setObjectName(QStringLiteral("columnEmpty"));
        empty->setAlignment(Qt::AlignCenter);
        // The scroll area and the empty label both take stretch 1, and render shows exactly one of
        // them.
        pl->addWidget(empty, 1);
        columns->addWidget(panel, 1);
        // Entries are stored in the order of columns(), so m_columns[i] belongs to keys[i] in
        // render.
        m_columns.append({count, cards, empty, scroll});
    }
    m_stack->setBody(board);
    // Retry reloads with whatever query was last searched.
    connect(m_stack, &LoadingStack::retryRequested, m_state, [state = m_state] { state->load(); });
    box->addWidget(m_stack);

    connect(m_state, &TaskBoardDialogState::changed, this, &TaskBoardDialog::render);
    connect(m_state, &TaskBoardDialogState::notice, this,
            [this](const QString& text) { ui::Notice::show(this, text); });
    // Closing the dialog stops a pending search and makes replies that arrive later leave the
    // state untouched.
    connect(this, &QDialog::finished, m_state, &TaskBoardDialogState::close);
    // The state's constructor already started a load and emitted changed before these connections
    // existed, so the first render has to be called directly.
    render();
}

void TaskBoardDialog::render() {
    // The count covers every loaded card, not one column.
    m_count->setCount(m_state->cards().size());
    // A board that could not be read has no count.
    m_count->setVisible(!m_state->failure());
    // While loading, the tiles are not rebuilt; the function returns after showing the spinner.
    if (m_state->loading()) {
        m_stack->showSpinner();
        return;
    }
    if (m_state->failure()) {
        m_stack->showFailure(*m_state->failure());
        return;
    }
    const QStringList& keys = TaskBoardDialogState::columns();
    for (qsizetype i = 0; i < keys.size(); ++i) {
        Column& col = m_columns[i];
        const QList<api::TaskCard> cards = m_state->colCards(keys[i]);
        col.count->setText(QString::number(cards.size()));
        // Tiles are rebuilt on every render rather than updated, so all the connections below are
        // made again for the current cards.
        clearCards(col.cards);
        QWidget* host = col.cards->parentWidget();
        int index = 0;
        for (const api::TaskCard& card : cards) {
            auto* tile = new CardFrame({color::surface, color::border, radius::pill}, true, host);
            tile->setObjectName(QStringLiteral("taskCard"));
            tile->setProperty("taskId", card.id);
            auto* tl = new QVBoxLayout(tile);
            tl->setContentsMargins(kTilePad, kTilePad, kTilePad, kTilePad);
            tl->setSpacing(space::s);
            auto* title = new TextBlock(QStringLiteral("#%1  ").arg(card.id) + card.title,
                                        {font::body, color::textTitle, QFont::Bold, 2}, tile);
            title->setObjectName(QStringLiteral("cardTitle"));
            tl->addWidget(title);
            auto* tags = new QHBoxLayout;
            tags->setSpacing(space::s);
            tags->addWidget(pillLabel(statusTag(card.status), tile));
            tags->addWidget(priorityChipLabel(priorityChip(card.priority), tile));
            tags->addStretch();
            tl->addLayout(tags);
            QLabel* meta = ui::label(taskSourceLabel(card.sourceType) + QStringLiteral(" · DE#") +
                                         QString::number(card.digitalEmployeeId),
                                     ui::text::caption.in(color::textTertiary), tile);
            meta->setObjectName(QStringLiteral("cardMeta"));
            tl->addWidget(meta);
            if (card.progress)
                tl->addWidget(new ProgressLine(progressFraction(*card.progress), tile));
            // Only cards waiting for approval get quick decision buttons. The state works out the
            // approval id from the card itself.
            if (card.status == u"waiting_approval") {
                tl->addSpacing(space::xxs);
                auto* decide = new QHBoxLayout;
                decide->setSpacing(space::s);
                QPushButton* approve = makeButton(ButtonLook::Text, QStringLiteral("通过"), color::success,
                                                  QStringLiteral("approveButton"), tile);
                QPushButton* reject = makeButton(ButtonLook::Text, QStringLiteral("拒绝"), color::danger,
                                                 QStringLiteral("rejectButton"), tile);
                for (QPushButton* b : {approve, reject}) {
                    b->setMinimumHeight(kDecisionHeight);
                    b->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
                    // The buttons are disabled while a decision on this card's approval is in
                    // flight anywhere in the session. When that changes, the state emits changed
                    // and this render runs again.
                    b->setEnabled(!m_state->deciding(card));
                }
                // The card is captured by value, so the slot does not depend on the local list
                // that render rebuilds.
                connect(approve, &QPushButton::clicked, this,
                        [this, card] { m_state->resolve(card, api::Decision::Approved); });
                connect(reject, &QPushButton::clicked, this,
                        [this, card] { m_state->resolve(card, api::Decision::Rejected); });
                decide->addWidget(approve, 1);
                decide->addWidget(reject, 1);
                tl->addLayout(decide);
            }
            // Only the id is captured; openDetail looks the card up again among the latest cards.
            const qint64 id = card.id;
            connect(tile, &CardFrame::clicked, this, [this, id] { openDetail(id); });
            // Inserting at a running index keeps the reply's order and leaves the stretch last.
            col.cards->insertWidget(index++, tile);
        }
        // The list or, without cards, "暂无" in its place.
        col.scroll->setVisible(!cards.isEmpty());
        col.empty->setVisible(cards.isEmpty());
    }
    // The body is shown only after every column has been rebuilt.
    m_stack->showBody();
}

// Looks the card up by id among the latest loaded cards. If a reload has dropped that card since
// the tile was built, the click does nothing.
void TaskBoardDialog::openDetail(qint64 cardId) {
    const auto& cards = m_state->cards();
    const auto it =
        std::find_if(cards.begin(), cards.end(), [&](const api::TaskCard& c) { return c.id == cardId; });
    if (it == cards.end())
        return;
    // The detail is a child of the board and gets the same callback, so it can hand the digital
    // employee on by itself.
    auto* detail = new TaskDetailDialog(m_session, *it, m_onOpenSession, this);
    // This runs before the detail's finished signal, because the detail emits leavingForSession
    // before it accepts.
    connect(detail, &TaskDetailDialog::leavingForSession, this, [this] { m_leavingForSession = true; });
    connect(detail, &QDialog::finished, this, [this] {
        // Left for the conversation: the board goes too; otherwise it shows what changed.
        if (m_leavingForSession)
            reject();
        else
            m_state->load();
    });
    // open() is non-blocking; the outcome is handled in the finished slot above.
    detail->open();
}

} // namespace vantrel::panels
