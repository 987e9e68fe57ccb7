/*
 * Builds the chat message and event JSON the tenant sends, and paces an assistant reply token by
 * token. A TimedReply reveals one more token per delay from its start, or freezes at cancel.
 * streamTimedReply writes the revealed tokens as "token" frames, settles the reply under the
 * caller's mutex, then sends "done". settleWhenFinished polls from a detached thread and settles a
 * finished reply that no stream has recorded. Every access to a reply happens under the mutex the
 * caller passes in.
 */
#include "demo.h"

#include <algorithm>
#include <cstdlib>
#include <ctime>
#include <optional>
#include <thread>

namespace demo {

Json message(long long id, const std::string& role, const std::string& content, const std::string& at) {
    return Json{
        {"id", id}, {"role", role}, {"content", content}, {"created_at", at}, {"attachments", Json::array()}};
}

DeNote readDeNote(const Json& note, const std::string& fallback) {
    // Accepts an integer or a numeric string; atoll gives 0 for text with no leading digits. A
    // missing key or any other type also gives 0.
    const auto number = [&note](const char* key) {
        const Json& v = note.is_object() && note.contains(key) ? note[key] : Json();
        return v.is_number_integer() ? v.get<long long>()
               : v.is_string()       ? std::atoll(v.get<std::string>().c_str())
                                     : 0LL;
    };
    DeNote read;
    read.sessionId = number("sessionId");
    read.deId = number("deId");
    // Falls back when the note is not an object or has no "content".
    const std::string content = note.is_object() ? note.value("content", fallback) : fallback;
    read.message = message(freshId(), "assistant", content, isoTime(std::time(nullptr)));
    if (const std::string type = note.is_object() ? note.value("msgType", "") : ""; !type.empty())
        read.message["msg_type"] = type;
    return read;
}

Json deDmEvent(long long sessionId, long long deId, const Json& m) {
    Json event{{"type", "de_dm"},
               {"deId", deId},
               {"sessionId", sessionId},
               {"messageId", m.value("id", 0LL)},
               {"content", m.value("content", "")},
               {"createdAt", m.value("created_at", "")}};
    if (m.contains("msg_type"))
        event["msgType"] = m["msg_type"];
    return event;
}

Json latestOf(const Json& newest) {
    return Json{{"last_at", newest.value("created_at", std::string())},
                {"last_content", newest.value("content", std::string())}};
}

// A null map leaves the list as it is. Each item is matched by its "id" (0 when absent), and
// update overwrites its last_at and last_content.
Json withLatest(Json list, const std::map<long long, Json>* latest) {
    if (!latest)
        return list;
    for (Json& item : list)
        if (const auto it = latest->find(item.value("id", 0LL)); it != latest->end())
            item.update(it->second);
    return list;
}

size_t TimedReply::available() const {
    if (cancelled)
        return cancelledAt;
    // Whole delays elapsed since the start, truncated: with a 40 ms delay, 130 ms gives 3 tokens.
    // The count is capped at the token count.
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
    // Freezes the count at the moment of cancelling. A second cancel keeps the first count.
    cancelledAt = available();
    cancelled = true;
}

// How long a stream waits between a whole reply's joining the history (which the account's
// clients hear of as "chat_sync") and its "done". A client reading the reply takes the news for
// the reply it streams, and a resumed one reloads its conversation only after the news.
constexpr std::chrono::milliseconds kNewsBeforeDone{150};

void streamTimedReply(httplib::Response& res, std::mutex& mutex, std::shared_ptr<TimedReply> reply,
                      std::function<void(long long sessionId)> settle) {
    // Held in shared pointers so that the sent count and the mid-event flag persist across the
    // calls of the provider, which captures them by value.
    auto sent = std::make_shared<size_t>(0);
    auto midSent = std::make_shared<bool>(false);
    res.set_header("Cache-Control", "no-cache");
    res.set_chunked_content_provider("text/event-stream", [&mutex, reply, settle = std::move(settle), sent,
                                                           midSent](size_t, httplib::DataSink& sink) {
        std::string out;
        bool finished = false;
        size_t upTo = 0;
        {
            std::lock_guard lock(mutex);
            const size_t available = reply->available();
            for (; *sent < available; ++*sent) {
                out += frame("token", Json{{"text", reply->tokens[*sent]}});
                // The mid event goes out once, right after the token that brings the count to
                // midAfter(). With midAfter 5, that is after index 4.
                if (!reply->midData.is_null() && !*midSent && *sent + 1 >= reply->midAfter()) {
                    *midSent = true;
                    out += frame(reply->midEvent, reply->midData);
                }
            }
            upTo = *sent;
            finished = reply->finished();
        }
        // A failed write means the client is gone. A finished reply is settled here, since no
        // "done" will follow on this stream.
        if (!out.empty() && !sink.write(out.data(), out.size())) {
            std::lock_guard lock(mutex);
            if (reply->finished())
                settle(reply->sessionId);
            return false;
        }
        if (!finished) {
            {
                std::lock_guard lock(mutex);
                // Records the furthest count any stream has written; max keeps a slower stream
                // from lowering it.
                reply->written = std::max(reply->written, upTo);
            }
            // Sleeps one token's delay outside the lock before the provider is called again.
            std::this_thread::sleep_for(reply->delay);
            return true;
        }
        // Whole (or stopped): what its streams had sent before this last turn joins the history.
        {
            std::lock_guard lock(mutex);
            settle(reply->sessionId);
        }
        std::this_thread::sleep_for(kNewsBeforeDone);
        std::string done;
        {
            std::lock_guard lock(mutex);
            // On a cancelled reply the text stops at the tokens this stream sent, and no exercises
            // are offered.
            done = frame("done", Json{{"reply", reply->textUpTo(*sent)},
                                      {"attachments", Json::array()},
                                      {"exercises", reply->cancelled ? Json::array() : reply->exercises}});
        }
        if (!sink.write(done.data(), done.size()))
            return false;
        sink.done();
        return true;
    });
}

void settleWhenFinished(std::mutex& mutex, std::shared_ptr<TimedReply> reply,
                        std::function<void(long long sessionId)> settle) {
    // The mutex is captured by reference, so it must outlive this detached thread.
    std::thread([&mutex, reply = std::move(reply), settle = std::move(settle)] {
        // A stream still reading the reply settles it with its "done"; this one only after that
        // stream's next turn would have come.
        std::optional<std::chrono::steady_clock::time_point> finishedAt;
        for (;;) {
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
            std::lock_guard lock(mutex);
            if (reply->recorded)
                return;
            const auto now = std::chrono::steady_clock::now();
            if (!finishedAt && reply->finished())
                finishedAt = now;
            // The grace is the larger of 300 ms and three delays: a 40 ms delay waits 300 ms, a
            // 200 ms delay waits 600 ms.
            if (finishedAt && now - *finishedAt >= std::max<std::chrono::milliseconds>(
                                                       std::chrono::milliseconds(300), 3 * reply->delay)) {
                settle(reply->sessionId);
                return;
            }
        }
    }).detach();
}

} // namespace demo
