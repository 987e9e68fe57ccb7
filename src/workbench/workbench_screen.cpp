#include "workbench/workbench_screen.h"

#include "core/account_store.h"
#include "core/api/api_client.h"
#include "core/api/json_read.h"
#include "core/device/device_channel.h"
#include "core/app_state.h"
#include "core/navigator.h"

#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

namespace vantrel::workbench {

using core::AccountStore;

WorkbenchScreen::WorkbenchScreen(core::AppState& app, QWidget* parent)
    : QWidget(parent), m_app(app), m_api(app.api()) {
    setObjectName(QStringLiteral("workbenchScreen"));
    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(32, 32, 32, 32);
    outer->setSpacing(12);

    auto* card = new QFrame(this);
    card->setObjectName(QStringLiteral("card"));
    card->setStyleSheet(QStringLiteral("QFrame#card { background: white; border-radius: 12px; }"));
    card->setMaximumWidth(560);
    auto* layout = new QVBoxLayout(card);
    layout->setContentsMargins(24, 24, 24, 24);
    m_who = new QLabel(card);
    m_who->setObjectName(QStringLiteral("signedInUser"));
    m_who->setTextFormat(Qt::PlainText);
    m_who->setStyleSheet(QStringLiteral("font-size: 20px; font-weight: 700; color: #1F2D3D;"));
    m_detail = new QLabel(card);
    m_detail->setObjectName(QStringLiteral("signedInDetail"));
    m_detail->setTextFormat(Qt::PlainText);
    m_detail->setStyleSheet(QStringLiteral("color: #5B6B7F;"));
    m_detail->setTextInteractionFlags(Qt::TextSelectableByMouse);
    layout->addWidget(m_who);
    layout->addWidget(m_detail);
    layout->addSpacing(12);

    auto* accountsTitle = new QLabel(QStringLiteral("切换账号"), card);
    accountsTitle->setStyleSheet(QStringLiteral("font-weight: 600; color: #1F2D3D;"));
    layout->addWidget(accountsTitle);
    m_accounts = new QVBoxLayout;
    layout->addLayout(m_accounts);
    layout->addSpacing(12);

    auto* buttons = new QHBoxLayout;
    auto* add = new QPushButton(QStringLiteral("添加账号"), card);
    add->setObjectName(QStringLiteral("addAccountButton"));
    auto* logout = new QPushButton(QStringLiteral("🚪 退出登录"), card);
    logout->setObjectName(QStringLiteral("logoutButton"));
    buttons->addWidget(add);
    buttons->addStretch();
    buttons->addWidget(logout);
    layout->addLayout(buttons);

    auto* note = new QLabel(QStringLiteral("工作台正在建设中：对话、审批与任务等功能将在后续版本提供。"), this);
    note->setStyleSheet(QStringLiteral("color: #A0A8B5;"));

    outer->addStretch();
    outer->addWidget(card, 0, Qt::AlignHCenter);
    outer->addWidget(note, 0, Qt::AlignHCenter);
    outer->addStretch();

    connect(add, &QPushButton::clicked, this, [this] {
        if (core::Navigator* nav = core::Navigator::key()) nav->replaceHome(core::makeLoginScreen(m_app));
    });
    connect(logout, &QPushButton::clicked, this, [this] { m_app.logout(); });
    connect(&m_app, &core::AppState::changed, this, &WorkbenchScreen::render);
    render();
}

// Closing the screen ends the device-events channel of the client it was opened with.
WorkbenchScreen::~WorkbenchScreen() {
    if (auto* channel = m_api ? m_api->findChild<device::DeviceChannel*>() : nullptr) channel->disconnectDevice();
}

void WorkbenchScreen::render() {
    const auto& user = m_app.user();
    m_who->setText(user ? user->displayName : QString());
    QStringList detail;
    if (user) {
        detail << QStringLiteral("账号：") + user->username;
        if (!user->role.isEmpty()) detail << QStringLiteral("角色：") + user->role;
        if (user->department && !user->department->isEmpty()) detail << QStringLiteral("部门：") + *user->department;
    }
    detail << QStringLiteral("服务器：") + m_app.server();
    if (m_app.edition() && !m_app.edition()->isEmpty()) detail << QStringLiteral("版本：") + *m_app.edition();
    m_detail->setText(detail.join(QLatin1Char('\n')));

    while (QLayoutItem* item = m_accounts->takeAt(0)) {
        delete item->widget();
        delete item;
    }
    const QString activeId = AccountStore::activeId();
    for (const core::Account& account : AccountStore::getAccounts()) {
        const QString name = account.userJson ? api::read::text(*account.userJson, "display_name",
                                                                 api::read::text(*account.userJson, "username"))
                                              : QString();
        const QString label = QStringLiteral("%1  ·  %2").arg(name.isEmpty() ? QStringLiteral("（未知用户）") : name,
                                                               account.server);
        auto* button = new QPushButton(account.id == activeId ? QStringLiteral("✓ ") + label : label);
        button->setObjectName(QStringLiteral("account_") + account.id);
        button->setEnabled(account.id != activeId);
        button->setStyleSheet(QStringLiteral("text-align: left; padding: 6px 10px;"));
        const QString id = account.id;
        connect(button, &QPushButton::clicked, this, [this, id] { m_app.switchTo(id); });
        m_accounts->addWidget(button);
    }
}

} // namespace vantrel::workbench
