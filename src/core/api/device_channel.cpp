#include "core/api/api_client.h"

namespace vantrel::api {

void ApiClient::connectDevice() {}
void ApiClient::disconnectDevice() {}

} // namespace vantrel::api
