#pragma once

#include "api/api_client.h"
#include "api/user.h"
#include "core/approval_decisions.h"
#include "core/device/device_channel.h"

#include <QObject>
#include <QString>
#include <memory>
#include <optional>

namespace vantrel::core {

// One account's connection to its tenant server: the server address, the bearer token, the
// signed-in user, the tenant's edition, the client and the device-events channel. Signed out when
// the token or the user is absent (the login screen's session still has a server and a client).
//
// The session state replaces a session whole at sign-in, switch and sign-out; a screen keeps the
// session it was opened with and uses it as the context of its calls, so that results for a
// session that has gone are dropped.
class Session : public QObject {
    Q_OBJECT
public:
    // The time constants of the session's client and device-events channel.
    struct Timings {
        api::ApiClient::Timings api;
        device::DeviceChannel::Timings device;
    };

    // A session for the server as typed. The client normalises the address (the only place that
    // does) and holds the token (the only place that does). Deleted at a later turn of the event
    // loop once nobody holds it, never inside one of its own calls.
    static std::shared_ptr<Session> create(const QString& serverAsTyped, std::optional<QString> token = {},
                                           std::optional<api::User> user = {},
                                           std::optional<QString> edition = {}, const Timings& timings = {});
    ~Session() override;

    QString server() const;
    std::optional<QString> token() const;
    const std::optional<api::User>& user() const { return m_user; }
    const std::optional<QString>& edition() const { return m_edition; }
    bool signedIn() const;

    // The client. Callers keep the pointer for the duration of their call.
    const std::shared_ptr<api::ApiClient>& api() const { return m_api; }

    void setUser(std::optional<api::User> user) { m_user = std::move(user); }
    void setEdition(std::optional<QString> edition) { m_edition = std::move(edition); }
    // Forgets the token (the last sign-out): nothing more goes out in this account's name.
    void clearToken();

    // The device-events channel of this session's client: opened at the profile refresh, whatever
    // it answered, and closed by the workbench that was opened with this session when it closes.
    device::DeviceChannel& device() const { return *m_device; }
    // The approval decisions made in this session's name, one at a time per approval.
    ApprovalDecisions& decisions() const { return *m_decisions; }

    void connectDevice();
    void disconnectDevice();
    void setTimings(const Timings& timings);

signals:
    // A call of this session's client was refused with 401 (the token is no longer valid).
    void expired();

private:
    Session(const QString& serverAsTyped, std::optional<QString> token, const Timings& timings);

    std::shared_ptr<api::ApiClient> m_api;
    device::DeviceChannel* m_device; // a child of this session
    ApprovalDecisions* m_decisions;  // a child of this session
    std::optional<api::User> m_user;
    std::optional<QString> m_edition;
};

} // namespace vantrel::core
