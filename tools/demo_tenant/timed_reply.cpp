#include "demo.h"

#include <algorithm>
#include <thread>

namespace demo {

Json message(long long id, const std::string& role, const std::string& content, const std::string& at) {
    return Json{
        {"id", id}, {"role", role}, {"content", content}, {"created_at", at}, {"attachments", Json::array()}};
}

size_t TimedReply::available() const {
    if (cancelled)
        return cancelledAt;
    const auto n = static_cast<size_t>((std::chrono::steady_clock::now() - started) / delay);
    return std::min(n, tokens.size());
}

std::string TimedReply::textUpTo(size_t n) const {
    std::string s;
    for (size_t i = 0; i < n && i < tokens.size(); ++i)
        s += tokens[i];
    return s;
}

void TimedReply::cancel() {
    if (cancelled)
        return;
    cancelledAt = available();
    cancelled = true;
}

void streamTimedReply(httplib::Response& res, std::mutex& mutex, std::shared_ptr<TimedReply> reply,
                      std::function<void(long long sessionId)> settle) {
    auto sent = std::make_shared<size_t>(0);
    auto midSent = std::make_shared<bool>(false);
    res.set_header("Cache-Control", "no-cache");
    res.set_chunked_content_provider("text/event-stream", [&mutex, reply, settle = std::move(settle), sent,
                                                           midSent](size_t, httplib::DataSink& sink) {
        std::string out;
        bool done = false;
        size_t upTo = 0;
        {
            std::lock_guard lock(mutex);
            const size_t available = reply->available();
            for (; *sent < available; ++*sent) {
                out += frame("token", Json{{"text", reply->tokens[*sent]}});
                if (!reply->midData.is_null() && !*midSent && *sent + 1 >= reply->midAfter()) {
                    *midSent = true;
                    out += frame(reply->midEvent, reply->midData);
                }
            }
            upTo = *sent;
            if (reply->finished()) {
                out +=
                    frame("done", Json{{"reply", reply->textUpTo(*sent)},
                                       {"attachments", Json::array()},
                                       {"exercises", reply->cancelled ? Json::array() : reply->exercises}});
                settle(reply->sessionId);
                done = true;
            }
        }
        if (!out.empty() && !sink.write(out.data(), out.size()))
            return false;
        if (!done) {
            std::lock_guard lock(mutex);
            reply->written = std::max(reply->written, upTo);
        }
        if (done) {
            sink.done();
            return true;
        }
        std::this_thread::sleep_for(reply->delay);
        return true;
    });
}

} // namespace demo
