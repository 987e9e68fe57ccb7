// The account dialogs' operations, help and feedback, sign-out and the direct-conversation opener.
#include "workbench/state/workbench_screen_state.h"

#include "core/app_state.h"
#include "platform/async.h"

#include <stdexcept>

namespace vantrel::workbench {

std::optional<QString> WorkbenchScreenState::passwordError(const QString& current, const QString& next,
                                                           const QString& confirm) {
    if (current.trimmed().isEmpty() || next.isEmpty())
        return QStringLiteral("原密码与新密码均为必填");
    // Characters, not UTF-16 units: an emoji outside the basic plane counts once.
    if (QStringView(next).toUcs4().size() < 6)
        return QStringLiteral("新密码至少 6 位");
    if (next != confirm)
        return QStringLiteral("两次输入的新密码不一致");
    return std::nullopt;
}

// Sent as typed, like the sign-in password: a password with blanks around it can be changed.
QCoro::Task<> WorkbenchScreenState::changePassword(QString current, QString next) {
    const std::shared_ptr<api::ApiClient> client = m_session->api();
    QCoro::Task<> request = client->changePassword(current, next);
    co_await std::move(request);
}

// The open reply stops; the session state signs the account out and the routing replaces this
// screen (the next saved account's workbench or the login screen).
QCoro::Task<> WorkbenchScreenState::logout() {
    if (!m_mounted)
        co_return;
    stopBeforeAccountChange();
    core::AppState& app = m_app;
    QCoro::Task<> signOut = app.logout();
    co_await std::move(signOut);
}

// A conversation not among the peers opens under "同事" (the sending side finds its peer).
QCoro::Task<> WorkbenchScreenState::openDMByConv(qint64 conversationId) {
    if (!m_mounted)
        co_return;
    api::Peer peer;
    const auto it = std::find_if(m_lists->peers().cbegin(), m_lists->peers().cend(),
                                 [&](const api::Peer& p) { return p.conversationId == conversationId; });
    if (it != m_lists->peers().cend()) {
        peer = *it;
    } else {
        peer.conversationId = conversationId;
        peer.peerId = 0;
        peer.name = QStringLiteral("同事");
        peer.unread = 0;
    }
    QCoro::Task<> select = selectPeer(peer);
    co_await std::move(select);
}

QCoro::Task<api::Peer> WorkbenchScreenState::peerForSending(api::Peer peer) {
    if (peer.peerId != 0)
        co_return peer;
    const std::shared_ptr<api::ApiClient> client = m_session->api();
    QCoro::Task<QList<api::Peer>> read = client->peers();
    const QList<api::Peer> fresh = co_await std::move(read);
    for (const api::Peer& p : fresh) {
        if (p.conversationId == peer.conversationId && p.peerId != 0)
            co_return p;
    }
    throw std::runtime_error("找不到这个会话的同事，请从同事列表重新打开");
}

QString WorkbenchScreenState::aboutText(const QString& versionText) const {
    const QStringList lines{
        isEduEdition() ? QStringLiteral("岚序 · AI 学习辅导") : QStringLiteral("岚序 · 企业数字员工"),
        QStringLiteral("PC 桌面客户端"),
        QString(),
        QStringLiteral("版本 v") + versionText,
        QString(),
        QStringLiteral("连接企业 Vantrel 工作台，在宽屏上高效指挥你的数字员工与同事协作。"),
    };
    return lines.join(QLatin1Char('\n'));
}

QString WorkbenchScreenState::profileRoleLabel(const QString& role) {
    if (role == QStringLiteral("admin"))
        return QStringLiteral("管理员");
    if (role == QStringLiteral("member"))
        return QStringLiteral("成员");
    if (role == QStringLiteral("platform_admin"))
        return QStringLiteral("平台管理员");
    return role;
}

QList<WorkbenchScreenState::ProfileRow> WorkbenchScreenState::profileRows() const {
    const std::optional<api::User>& u = user();
    const QString none = QStringLiteral("—");
    QList<ProfileRow> rows{
        {QStringLiteral("姓名"), u ? u->displayName : none},
        {QStringLiteral("账号"), u ? u->username : none},
        {QStringLiteral("角色"), u ? profileRoleLabel(u->role) : none},
    };
    if (u && u->department && !u->department->isEmpty())
        rows.append({QStringLiteral("部门"), *u->department});
    return rows;
}

} // namespace vantrel::workbench
