/*
 * Builds the bottom sheet for switching accounts: a header with the title and a divider, then a
 * scrollable list with one row per account (an avatar with the first grapheme of the name, the
 * name, a subtitle, and a check mark on the active one), then the "添加账号" row. Each tap emits
 * done() before calling switchAccount or addAccount on the screen state through a QPointer, so a
 * state destroyed in the meantime is skipped. open() puts a new sheet in a bottom overlay and
 * closes that overlay on done(). sizeHint() adds up the header and list heights so the overlay can
 * fit the sheet to its rows.
 */
#include "workbench/account_sheet.h"

#include "api/json_read.h"
#include "ui/icons.h"
#include "ui/overlay.h"
#include "ui/text.h"
#include "ui/theme.h"
#include "workbench/elided_label.h"
#include "workbench/row_button.h"
#include "workbench/sheet_scroll.h"
#include "workbench/state/workbench_screen_state.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <QScrollArea>
#include <QVBoxLayout>

namespace vantrel::workbench {

using namespace ui::theme;

namespace {

// A line one pixel high in the divider colour, used under the header and between rows.
QFrame* divider(QWidget* parent) {
    auto* line = new QFrame(parent);
    line->setFixedHeight(1);
    line->setStyleSheet(QStringLiteral("background: %1;").arg(css(color::divider)));
    return line;
}

// One row: a leading widget, a title and an optional subtitle, and an optional trailing mark.
RowButton* row(QWidget* leading, const QString& title, const QString& subtitle, QWidget* trailing,
               QWidget* parent) {
    auto* button = new RowButton(parent);
    auto* layout = new QHBoxLayout(button);
    layout->setContentsMargins(space::xl, space::m, space::xl, space::m);
    layout->setSpacing(space::l);
    layout->addWidget(leading, 0, Qt::AlignVCenter);
    auto* texts = new QVBoxLayout;
    texts->setSpacing(space::xxs);
    auto* titleLabel = new ElidedLabel(title, button);
    titleLabel->setObjectName(QStringLiteral("accountTitle"));
    titleLabel->setStyleSheet(ui::textStyle(ui::text::heading.weighted(400)));
    texts->addWidget(titleLabel);
    if (!subtitle.isEmpty()) {
        auto* sub = new ElidedLabel(subtitle, button);
        sub->setObjectName(QStringLiteral("accountSubtitle"));
        sub->setStyleSheet(ui::textStyle(ui::text::hint));
        texts->addWidget(sub);
    }
    layout->addLayout(texts, 1);
    if (trailing)
        layout->addWidget(trailing, 0, Qt::AlignVCenter);
    // Every child becomes transparent to the mouse, so a press anywhere on the row reaches the
    // RowButton and fires clicked. Only children present at this point are covered, so a widget
    // added to the row later would catch the mouse itself.
    for (QWidget* w : button->findChildren<QWidget*>())
        w->setAttribute(Qt::WA_TransparentForMouseEvents);
    return button;
}

QString withoutScheme(const QString& server) {
    for (const QLatin1String scheme : {QLatin1String("https://"), QLatin1String("http://")}) {
        if (server.startsWith(scheme))
            return server.mid(scheme.size());
    }
    return server;
}

} // namespace

// The "username" field of the stored user JSON is used only when it reads as non-empty text.
// Otherwise, including when there is no userJson at all, the server without its scheme is used; an
// empty server gives "", and row() then leaves out the second line.
QString AccountSheet::subtitleOf(const core::Account& account) {
    if (account.userJson) {
        const std::optional<QString> name = api::read::textOf(api::read::at(*account.userJson, "username"));
        if (name && !name->isEmpty())
            return *name;
    }
    return withoutScheme(account.server);
}

AccountSheet::AccountSheet(WorkbenchScreenState& state, const QList<core::Account>& accounts,
                           const QString& activeId, QWidget* parent)
    : QFrame(parent) {
    setObjectName(QStringLiteral("accountSheet"));
    setStyleSheet(QStringLiteral("QFrame#accountSheet { background: %1; border-top-left-radius: %2;"
                                 " border-top-right-radius: %2; }")
                      .arg(css(color::surface), px(radius::dialog)));
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, space::s, 0, space::l);
    layout->setSpacing(0);

    m_header = new QWidget(this);
    auto* headerLayout = new QVBoxLayout(m_header);
    headerLayout->setContentsMargins(0, 0, 0, 0);
    headerLayout->setSpacing(0);
    auto* title = new QLabel(QStringLiteral("切换账号"), m_header);
    title->setObjectName(QStringLiteral("accountSheetTitle"));
    title->setContentsMargins(space::xl, space::l, space::xl, space::l);
    title->setStyleSheet(ui::textStyle(ui::text::dialogTitle));
    headerLayout->addWidget(title);
    headerLayout->addWidget(divider(m_header));
    layout->addWidget(m_header);

    m_list = new QWidget;
    auto* list = new QVBoxLayout(m_list);
    list->setContentsMargins(0, 0, 0, 0);
    list->setSpacing(0);
    // With no accounts only this hint shows, because the loop below runs zero times; the divider
    // and the add row still follow it.
    if (accounts.isEmpty()) {
        auto* none = new QLabel(QStringLiteral("暂无其它账号"), m_list);
        none->setObjectName(QStringLiteral("noAccounts"));
        none->setContentsMargins(space::xl, space::xl, space::xl, space::xl);
        none->setStyleSheet(ui::textStyle(ui::text::body.in(color::textHint)));
        list->addWidget(none);
    }
    // Captured by every row's handler: if the state is destroyed before a tap, the tap still
    // closes the sheet but calls nothing on the state.
    QPointer<WorkbenchScreenState> target = &state;
    for (int i = 0; i < accounts.size(); ++i) {
        const core::Account& account = accounts.at(i);
        const QString name = WorkbenchScreenState::nameOf(account);
        // Created without a parent; row() puts it in the button's layout, which reparents it to
        // the button.
        auto* avatar = new QLabel(WorkbenchFrame::firstGrapheme(name));
        avatar->setTextFormat(Qt::PlainText);
        avatar->setFixedSize(size::sheetAvatar, size::sheetAvatar);
        avatar->setAlignment(Qt::AlignCenter);
        avatar->setStyleSheet(QStringLiteral("background: %1; color: %2; border-radius: %3; font-size: %4;"
                                             " font-weight: 600;")
                                  .arg(css(color::brandTint), css(color::brand), px(size::sheetAvatar / 2),
                                       px(font::emphasis)));
        QLabel* mark = nullptr;
        const bool active = account.id == activeId;
        if (active) {
            mark = new QLabel;
            mark->setObjectName(QStringLiteral("activeMark"));
            mark->setPixmap(ui::icon(QStringLiteral("check"), color::success, size::dialogIcon)
                                .pixmap(size::dialogIcon, size::dialogIcon));
        }
        RowButton* button = row(avatar, name, subtitleOf(account), mark, m_list);
        button->setObjectName(QStringLiteral("account_") + account.id);
        // The active row gets the arrow cursor, and its handler returns before emitting done(), so
        // tapping it leaves the sheet open.
        if (active)
            button->setCursor(Qt::ArrowCursor);
        const QString id = account.id;
        connect(button, &RowButton::clicked, this, [this, target, id, active] {
            if (active)
                return;
            // done() comes first, so the overlay is told to close before the switch runs.
            emit done();
            if (target)
                target->switchAccount(id);
        });
        // Dividers go only between account rows; the one after the loop separates the last row (or
        // the hint) from the add row.
        if (i > 0)
            list->addWidget(divider(m_list));
        list->addWidget(button);
    }
    list->addWidget(divider(m_list));
    auto* addIcon = new QLabel;
    addIcon->setFixedSize(size::sheetAvatar, size::sheetAvatar);
    addIcon->setAlignment(Qt::AlignCenter);
    addIcon->setPixmap(ui::icon(QStringLiteral("add"), color::brand, size::dialogIcon + 2)
                           .pixmap(size::dialogIcon + 2, size::dialogIcon + 2));
    RowButton* add = row(addIcon, QStringLiteral("添加账号"), QString(), nullptr, m_list);
    add->setObjectName(QStringLiteral("addAccountRow"));
    connect(add, &RowButton::clicked, this, [this, target] {
        emit done();
        if (target)
            target->addAccount();
    });
    list->addWidget(add);
    // The stretch keeps the rows packed at the top when the scroll area is taller than the list.
    list->addStretch();

    layout->addWidget(sheetScrollArea(m_list, QStringLiteral("accountList"), this), 1);
}

// As tall as its rows (the overlay holds it to 70 % of the window).
QSize AccountSheet::sizeHint() const {
    // The frame's and the layout's margins, plus the header's and list's own hints, plus 2. For
    // example, margins of 4 and 16 with a 57-pixel header and a 300-pixel list give 379. The width
    // is the frame's own hint.
    const QMargins m = contentsMargins() + layout()->contentsMargins();
    return {QFrame::sizeHint().width(),
            m.top() + m.bottom() + m_header->sizeHint().height() + m_list->sizeHint().height() + 2};
}

ui::Overlay* AccountSheet::open(QWidget* anyWidget, WorkbenchScreenState& state,
                                const QList<core::Account>& accounts, const QString& activeId) {
    auto* sheet = new AccountSheet(state, accounts, activeId);
    ui::Overlay::Options options;
    options.placement = ui::Overlay::Placement::Bottom;
    options.maxHeightPercent = 70;
    ui::Overlay* overlay = ui::Overlay::open(anyWidget, sheet, options);
    // The lambda runs in the overlay's context and only closes the overlay while the guard shows
    // it still exists.
    QPointer<ui::Overlay> guard = overlay;
    connect(sheet, &AccountSheet::done, overlay, [guard] {
        if (guard)
            guard->close();
    });
    return overlay;
}

} // namespace vantrel::workbench
