#pragma once

// A signed-in session of a real client against a test's fake tenant server, with short retry
// delays and a device channel that does not reconnect during a test.

#include "api/user.h"
#include "core/session.h"
#include "support/fake_tenant_server.h"

#include <chrono>
#include <memory>

namespace vantrel::test {

inline core::Session::Timings quickPanelTimings() {
    using std::chrono::milliseconds;
    core::Session::Timings t;
    t.api.retryDelays = {milliseconds{2}, milliseconds{2}, milliseconds{2}};
    t.device.reconnectDelay = milliseconds{60000};
    return t;
}

inline std::shared_ptr<core::Session> panelSession(const FakeTenantServer& server, api::User user = {}) {
    return core::Session::create(server.baseUrl() + QStringLiteral("/vantrel"), QStringLiteral("tok-1"),
                                 std::move(user), std::nullopt, quickPanelTimings());
}

} // namespace vantrel::test
