#pragma once

#include "core/account_store.h"

#include <QFrame>
#include <QList>

namespace vantrel::ui {
class Overlay;
}

namespace vantrel::workbench {

class WorkbenchScreenState;

// The bottom sheet "切换账号": every saved account (the active one with a check mark, doing
// nothing), then "添加账号". A tap closes the sheet first.
class AccountSheet : public QFrame {
    Q_OBJECT
public:
    AccountSheet(WorkbenchScreenState& state, const QList<core::Account>& accounts, const QString& activeId,
                 QWidget* parent = nullptr);

    // Opens the sheet over the window of `anyWidget`, at most 70 % of its height.
    static ui::Overlay* open(QWidget* anyWidget, WorkbenchScreenState& state,
                             const QList<core::Account>& accounts, const QString& activeId);

    // The row's second line: the user name, else the server without its scheme; "" for none.
    static QString subtitleOf(const core::Account& account);

    QSize sizeHint() const override;

signals:
    void done();

private:
    QWidget* m_list;
    QWidget* m_header;
};

} // namespace vantrel::workbench
