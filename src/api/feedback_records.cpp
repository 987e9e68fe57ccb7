/*
 * Reads the guest feedback session from a reply: its numeric session id and its bearer token.
 */
#include "api/feedback_records.h"

#include "api/json_read.h"

namespace vantrel::api {

FeedbackSession FeedbackSession::fromJson(const Json& j) {
    return FeedbackSession{read::integer(j, "sessionId"), read::text(j, "token")};
}

} // namespace vantrel::api
