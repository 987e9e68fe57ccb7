/*
 * Builds the wrong-answer book and the bank-compose dialog as views of their state objects. Each
 * dialog creates its state in its constructor, connects the state's changed signal to refresh, and
 * asks the state to load whenever the dialog is shown. refresh sorts the state into one of four
 * kinds (loading, error, empty, list) and replaces the whole content only when that kind changes.
 * While the list stays, WrongBookDialog deletes the rows of entries that have gone, and
 * BankComposeDialog updates its count, error line and checkboxes. showWrongBook and
 * showBankCompose create a dialog without a parent and return the overlay from openInWindow.
 */
#include "education/wrong_book_dialog.h"

#include "education/learning_widgets.h"
#include "education/card_dialog.h"
#include "education/wrong_book_dialog_state.h"
#include "ui/icons.h"
#include "ui/notice.h"
#include "ui/overlay.h"
#include "ui/text.h"
#include "ui/theme.h"

#include <QCheckBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

namespace vantrel::education {

using namespace ui::theme;

namespace {

// m_shownKind starts at -1, which matches none of these values, so the first refresh always builds
// content.
enum Kind { Loading, Error, Empty, List };

// The name is both the object name and the stylesheet selector, so the transparent and hover
// styles apply only to this button. The tooltip doubles as the accessible name.
QPushButton* iconButton(const char* name, const QString& tip, const QIcon& icon, QWidget* parent) {
    auto* b = new QPushButton(parent);
    b->setObjectName(QLatin1String(name));
    b->setToolTip(tip);
    b->setAccessibleName(tip);
    b->setIcon(icon);
    b->setIconSize(QSize(size::icon, size::icon));
    b->setFixedSize(size::iconButton, size::iconButton);
    b->setCursor(Qt::PointingHandCursor);
    b->setStyleSheet(QStringLiteral("QPushButton#%1 { background: transparent; border: none; }"
                                    "QPushButton#%1:hover { background: %2; border-radius: %3; }")
                         .arg(QLatin1String(name), css(color::surfaceMuted), px(radius::small)));
    return b;
}

} // namespace

// ---- the wrong-answer book ------------------------------------------------------------------

WrongBookDialog::WrongBookDialog(std::shared_ptr<core::Session> session, std::function<void(QString)> onAsk,
                                 QWidget* parent)
    : DialogFrame(QStringLiteral("📕 错题本"), learningGeometry(0, size::learningListHeight), parent),
      m_state(new WrongBookDialogState(session, this)), m_session(std::move(session)),
      m_onAsk(std::move(onAsk)) {
    setObjectName(QStringLiteral("wrongBookDialog"));
    setStyleSheet(inputStyle());
    connect(m_state, &WrongBookDialogState::changed, this, &WrongBookDialog::refresh);
    connect(m_state, &WrongBookDialogState::redoReady, this, &WrongBookDialog::openRedo);
    // The state starts with loading set, so this first refresh shows the spinner until load
    // finishes.
    refresh();
}

void WrongBookDialog::showEvent(QShowEvent* event) {
    DialogFrame::showEvent(event);
    // The state fetches only once, so showing the dialog again does not reload it.
    m_state->load();
}

void WrongBookDialog::refresh() {
    const WrongBookDialogState& s = *m_state;
    // Loading takes precedence, then any error, then an empty list. A wrong-book error replaces
    // the content even when entries exist.
    const Kind kind = s.loading() ? Loading : s.error() ? Error : s.entries().isEmpty() ? Empty : List;
    if (kind != m_shownKind) {
        m_shownKind = kind;
        // The row widgets belonged to the content being replaced, so the map and layout pointer
        // are dropped together with it.
        m_rows.clear();
        m_list = nullptr;
        switch (kind) {
        case Loading:
            setContent(centredSpinner(contentBox()));
            break;
        case Error:
            setContent(topErrorBox(*s.error(), contentBox()));
            break;
        case Empty:
            setContent(centredText(QStringLiteral("暂无错题，保持得很好 🎉"), "emptyText", contentBox()));
            break;
        case List: {
            auto* body = new QWidget;
            m_list = new QVBoxLayout(body);
            m_list->setContentsMargins(0, 0, space::s, 0);
            m_list->setSpacing(0);
            for (const WrongQuestion& w : s.entries()) {
                auto* holder = new QWidget(body);
                holder->setObjectName(QStringLiteral("wrongEntry"));
                auto* hl = new QVBoxLayout(holder);
                hl->setContentsMargins(0, 0, 0, 0);
                hl->setSpacing(0);
                // Each row after the first starts with a divider inside its own holder, so
                // deleting the holder removes the divider too.
                if (!m_rows.isEmpty())
                    hl->addWidget(dividerLine(holder));
                DenseRow row = denseRow(nullptr, WrongBookDialogState::title(w),
                                        WrongBookDialogState::subtitle(w), 2, false, holder);
                QPushButton* redo =
                    iconButton("redoButton", QStringLiteral("重做"),
                               ui::icon(QStringLiteral("refresh"), color::learningAccent), row.widget);
                QPushButton* resolve =
                    iconButton("resolveButton", QStringLiteral("已掌握"),
                               ui::icon(QStringLiteral("checkCircle"), color::success), row.widget);
                row.row->addWidget(redo);
                row.row->addWidget(resolve);
                // The ids are copied into the lambdas because m_entries changes when an entry is
                // resolved.
                const qint64 id = w.id;
                const qint64 exerciseId = w.exerciseId;
                // redo only starts a fetch; the state's redoReady signal later opens the redo
                // dialog through openRedo.
                connect(redo, &QPushButton::clicked, this, [this, exerciseId] { m_state->redo(exerciseId); });
                connect(resolve, &QPushButton::clicked, this, [this, id] { m_state->resolve(id); });
                hl->addWidget(row.widget);
                m_list->addWidget(holder);
                m_rows.insert(id, holder);
            }
            m_list->addStretch(1);
            setContent(scrolling(body, contentBox(), "wrongList"));
            break;
        }
        }
        // A list that was just built already matches the state, so there is nothing to trim.
        return;
    }
    if (kind != List)
        return;
    // Entries marked mastered leave the list; the others keep their rows.
    QSet<qint64> ids;
    for (const WrongQuestion& w : s.entries())
        ids.insert(w.id);
    // Any row whose id is no longer among the entries is deleted, which also takes it out of the
    // layout; erase returns the next iterator.
    for (auto it = m_rows.begin(); it != m_rows.end();) {
        if (ids.contains(it.key())) {
            ++it;
            continue;
        }
        delete it.value();
        it = m_rows.erase(it);
    }
}

void WrongBookDialog::openRedo(const Exercise& exercise) {
    // The QPointer lets the callback skip onAsk when this dialog has been destroyed before the
    // redo dialog reports back.
    QPointer<WrongBookDialog> self(this);
    showRedoDialog(this, m_session, exercise, QStringLiteral("重做错题"), [self](QString text) {
        if (self && self->m_onAsk)
            self->m_onAsk(text);
    });
}

ui::Overlay* showWrongBook(QWidget* anyWidget, std::shared_ptr<core::Session> session,
                           std::function<void(QString)> onAsk) {
    // The dialog has no parent here; openInWindow places it over anyWidget's window and returns
    // the overlay.
    auto* dialog = new WrongBookDialog(std::move(session), std::move(onAsk));
    return dialog->openInWindow(anyWidget);
}

// ---- bank compose ---------------------------------------------------------------------------

BankComposeDialog::BankComposeDialog(QWidget* opener, std::shared_ptr<core::Session> session, qint64 paperId,
                                     std::function<void(qint64)> onAdded, QWidget* parent)
    : DialogFrame(QStringLiteral("📚 从题库追加到本卷"), learningGeometry(0, size::bankListHeight, false),
                  parent),
      m_state(new BankComposeDialogState(std::move(session), paperId, this)), m_opener(opener),
      m_onAdded(std::move(onAdded)) {
    setObjectName(QStringLiteral("bankComposeDialog"));
    setStyleSheet(inputStyle());
    QPushButton* cancel = actionButton(QStringLiteral("cancelButton"), QStringLiteral("取消"), false, this);
    m_compose = actionButton(QStringLiteral("composeButton"), QStringLiteral("追加到本卷"), true, this);
    addAction(cancel);
    addAction(m_compose);
    // Cancel rejects through QDialog; the compose button only asks the state, and the state
    // reports back through changed and added.
    connect(cancel, &QPushButton::clicked, this, &QDialog::reject);
    connect(m_compose, &QPushButton::clicked, this, [this] { m_state->compose(); });
    connect(m_state, &BankComposeDialogState::changed, this, &BankComposeDialog::refresh);
    connect(m_state, &BankComposeDialogState::added, this, [this](const QString& notice) {
        // The notice goes to the opener while it still exists, and otherwise to this dialog's own
        // window.
        QWidget* where = m_opener ? m_opener.data() : window();
        ui::Notice::show(where, notice);
        // paperId, the callback and the overlay are read into locals before onAdded runs, so
        // neither the callback nor the close needs members read after the callback has returned.
        const qint64 paperId = m_state->paperId();
        std::function<void(qint64)> onAdded = m_onAdded;
        ui::Overlay* mine = overlay();
        if (onAdded)
            onAdded(paperId);
        if (mine)
            mine->close();
    });
    refresh();
}

void BankComposeDialog::showEvent(QShowEvent* event) {
    DialogFrame::showEvent(event);
    m_state->load();
}

// Builds the list view: a header with the selected count and a clear link, an error line for
// errors that arrive while the bank is shown, and one checkbox row per exercise. Each id and
// checkbox pair goes into m_checks, which refresh uses to sync the ticks.
QWidget* BankComposeDialog::buildList() {
    auto* box = new QWidget(contentBox());
    auto* column = new QVBoxLayout(box);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(space::s);

    auto* head = new QHBoxLayout;
    m_count = ui::paragraph(QString(), ui::text::hint.in(color::textBody), box);
    m_count->setObjectName(QStringLiteral("selectedCount"));
    head->addWidget(m_count, 1);
    m_clear = new QPushButton(QStringLiteral("清空"), box);
    m_clear->setObjectName(QStringLiteral("clearButton"));
    m_clear->setStyleSheet(linkButtonStyle(m_clear->objectName()));
    m_clear->setCursor(Qt::PointingHandCursor);
    connect(m_clear, &QPushButton::clicked, this, [this] { m_state->clear(); });
    head->addWidget(m_clear);
    column->addLayout(head);

    m_error = errorLabel(QString(), box, font::small);
    column->addWidget(m_error);

    auto* body = new QWidget;
    auto* list = new QVBoxLayout(body);
    list->setContentsMargins(0, 0, space::s, 0);
    list->setSpacing(0);
    m_checks.clear();
    for (const Exercise& e : m_state->exercises()) {
        if (!m_checks.isEmpty())
            list->addWidget(dividerLine(body));
        auto* check = new QCheckBox;
        check->setObjectName(QStringLiteral("bankCheck"));
        check->setProperty("exerciseId", e.id);
        DenseRow row = denseRow(check, BankComposeDialogState::title(e), BankComposeDialogState::subtitle(e),
                                2, false, body);
        row.widget->setObjectName(QStringLiteral("bankRow"));
        const qint64 id = e.id;
        // Ticking calls setChecked, whose changed signal runs refresh. refresh blocks this
        // checkbox's signals while setting it, which stops the loop.
        connect(check, &QCheckBox::toggled, this, [this, id](bool on) { m_state->setChecked(id, on); });
        list->addWidget(row.widget);
        m_checks.append({id, check});
    }
    list->addStretch(1);
    column->addWidget(scrolling(body, box, "bankList"), 1);
    return box;
}

void BankComposeDialog::refresh() {
    const BankComposeDialogState& s = *m_state;
    const bool empty = s.exercises().isEmpty();
    // Unlike the wrong book, an error replaces the content only when the bank is empty. A compose
    // failure with exercises loaded stays in List and shows in m_error above the rows.
    const Kind kind = s.loading() ? Loading : empty && s.error() ? Error : empty ? Empty : List;
    if (kind != m_shownKind) {
        m_shownKind = kind;
        // The count label belongs to the content being replaced; buildList creates a new one when
        // the kind returns to List.
        m_count = nullptr;
        switch (kind) {
        case Loading:
            setContent(centredSpinner(contentBox()));
            break;
        case Error:
            setContent(topErrorBox(*s.error(), contentBox()));
            break;
        case Empty:
            setContent(
                centredText(QStringLiteral("题库暂无沉淀习题。\n让老师自由出题（非模拟卷）即可自动入库。"),
                            "emptyText", contentBox()));
            break;
        case List:
            setContent(buildList());
            break;
        }
    }
    // The compose button is updated for every kind. It is enabled only after a non-empty bank has
    // loaded and while no addition is running.
    m_compose->setEnabled(s.canCompose() && !s.composing());
    if (kind != List)
        return;
    // With three exercises ticked this reads "已选 3 题"; the clear link is usable only with a
    // selection.
    m_count->setText(QStringLiteral("已选 ") + QString::number(s.selected().size()) + QStringLiteral(" 题"));
    m_clear->setEnabled(!s.selected().isEmpty());
    m_error->setText(s.error().value_or(QString()));
    m_error->setVisible(s.error().has_value());
    for (const auto& [id, check] : m_checks) {
        // The blocker stops toggled from calling setChecked back into the state while the state is
        // being mirrored.
        const QSignalBlocker block(check);
        check->setChecked(s.isChecked(id));
    }
}

ui::Overlay* showBankCompose(QWidget* anyWidget, std::shared_ptr<core::Session> session, qint64 paperId,
                             std::function<void(qint64)> onAdded) {
    // anyWidget is both where the dialog opens and the opener that later receives the notice.
    auto* dialog = new BankComposeDialog(anyWidget, std::move(session), paperId, std::move(onAdded));
    return dialog->openInWindow(anyWidget);
}

} // namespace vantrel::education
