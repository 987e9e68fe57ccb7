#pragma once

// The guest session of the help-and-feedback chat.

#include "api/json.h"

#include <QString>

namespace vantrel::api {

struct FeedbackSession {
    qint64 sessionId = 0;
    QString token; // the guest bearer token; "" when the reply has none

    // "streamUrl" may be present and is not kept: the stream's address is always built locally.
    static FeedbackSession fromJson(const Json& json);
};

} // namespace vantrel::api
