#pragma once

// The long-lived event streams of one kind (the live events, the device channel): what waits to be
// written to each, the bound on how many an account holds open, and the serving of each stream.

#include <httplib.h>

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <deque>
#include <functional>
#include <list>
#include <memory>
#include <mutex>
#include <string>

namespace demo {

// One open stream of an account: the frames waiting to be written to it.
struct OpenStream {
    std::string account; // the key of the account that opened it
    std::string device;  // the device it was opened for, on the device channel
    std::deque<std::string> frames;
    bool closed = false; // ended by the tenant: its connection is closed
};

class StreamHub {
public:
    // Each account holds at most `perAccount` streams of the hub; a stream with nothing to send
    // for `keepAlive` sends a comment line.
    void configure(size_t perAccount, std::chrono::milliseconds keepAlive);

    // A new stream of the account, with `first` waiting to be sent on it. Past the bound, the
    // account's oldest stream is closed.
    std::shared_ptr<OpenStream> open(const std::string& account, const std::string& device = {},
                                     const std::string& first = {});
    // Queues on every open stream the frame that `frameFor` makes for it ("" for none); gives how
    // many streams got one.
    size_t push(const std::function<std::string(const OpenStream&)>& frameFor);
    // Serves `stream` as the response until its client goes or the tenant closes it; `ended`
    // runs once it is over.
    void serve(httplib::Response& res, std::shared_ptr<OpenStream> stream, std::function<void()> ended = {});

private:
    std::mutex m_mutex;
    std::condition_variable m_wake;
    std::list<std::shared_ptr<OpenStream>> m_open; // oldest first
    size_t m_perAccount = 8;
    std::chrono::milliseconds m_keepAlive{15000};
};

// The comment line that a quiet stream sends.
inline constexpr const char* kKeepAlive = ": keep-alive\n\n";

} // namespace demo
