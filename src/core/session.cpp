/*
 * Owns one account's client and the objects built on it. The client sits in a shared pointer whose
 * deleter defers deletion to the event loop; the device channel and approval decisions are Qt
 * children of the session. create builds a session through the private constructor with the same
 * deleter, then sets user and edition. The accessors forward to the client, and its sessionExpired
 * signal is passed on as expired.
 */
#include "core/session.h"

#include "api/api_client.h"

namespace vantrel::core {

using api::ApiClient;

namespace {
// Clients and sessions go at the next turn of the event loop, never inside one of their calls.
void deleteLaterDeleter(QObject* object) {
    object->deleteLater();
}
} // namespace

// m_api is declared before the other members, so it is built first; the device channel and
// decisions depend on it being ready.
Session::Session(const QString& serverAsTyped, std::optional<QString> token, const Timings& timings)
    : m_api(new ApiClient(serverAsTyped, timings.api), &deleteLaterDeleter),
      m_device(new device::DeviceChannel(*m_api, timings.device, this)),
      m_decisions(new ApprovalDecisions(m_api, this)) {
    m_api->setToken(std::move(token));
    connect(m_api.get(), &ApiClient::sessionExpired, this, &Session::expired);
}

Session::~Session() = default;

std::shared_ptr<Session> Session::create(const QString& serverAsTyped, std::optional<QString> token,
                                         std::optional<api::User> user, std::optional<QString> edition,
                                         const Timings& timings) {
    std::shared_ptr<Session> session(new Session(serverAsTyped, std::move(token), timings),
                                     &deleteLaterDeleter);
    session->m_user = std::move(user);
    session->m_edition = std::move(edition);
    return session;
}

QString Session::server() const {
    return m_api->server();
}

std::optional<QString> Session::token() const {
    return m_api->token();
}

// Needs both a token and a user; a session holding only a token counts as signed out.
bool Session::signedIn() const {
    return m_api->token() && m_user;
}

void Session::clearToken() {
    m_api->setToken(std::nullopt);
}

void Session::connectDevice() {
    m_device->connectDevice();
}

void Session::disconnectDevice() {
    m_device->disconnectDevice();
}

void Session::setTimings(const Timings& timings) {
    m_api->setTimings(timings.api);
    m_device->setTimings(timings.device);
}

} // namespace vantrel::core
