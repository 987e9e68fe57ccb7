// The client-aware session-expired handler: the session state is told which client's call was
// refused, so that only the current client's rejection signs its account out.
#include "core/api/api_client.h"

namespace vantrel::api {

namespace {
std::function<void(ApiClient*)>& handler() {
    static std::function<void(ApiClient*)> h;
    return h;
}
} // namespace

void ApiClient::setSessionExpiredHandler(std::function<void(ApiClient* client)> h) { handler() = std::move(h); }

void ApiClient::fireSessionExpired(ApiClient* client) {
    if (handler()) handler()(client);
}

} // namespace vantrel::api
