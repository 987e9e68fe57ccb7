/*
 * StreamHub keeps every open event stream in one oldest-first list, guarded by a single mutex that
 * also guards each stream's queued frames and closed flag. open adds a stream and closes the
 * account's oldest ones past the bound, push queues a frame on each stream, and both then wake the
 * waiting providers. serve's provider waits on that wake and either drains the queue, sends a
 * keep-alive line, or ends once the stream is closed. Its release callback takes the stream out of
 * the list.
 */
#include "streams.h"

#include <algorithm>

namespace demo {

void StreamHub::configure(size_t perAccount, std::chrono::milliseconds keepAlive) {
    std::lock_guard lock(m_mutex);
    // A bound of 0 is raised to 1, so the trimming in open never closes the stream it has just
    // added.
    m_perAccount = std::max<size_t>(1, perAccount);
    m_keepAlive = keepAlive;
}

std::shared_ptr<OpenStream> StreamHub::open(const std::string& account, const std::string& device,
                                            const std::string& first) {
    auto stream = std::make_shared<OpenStream>();
    stream->account = account;
    stream->device = device;
    if (!first.empty())
        stream->frames.push_back(first);
    {
        std::lock_guard lock(m_mutex);
        m_open.push_back(stream);
        size_t held = 0;
        for (const auto& s : m_open)
            held += s->account == account ? 1 : 0;
        // The new stream is counted and sits last, so the account's older streams are closed
        // first. With a bound of 8, a ninth open gives held 9: the oldest is closed and erased,
        // held drops to 8 and the loop stops.
        for (auto it = m_open.begin(); held > m_perAccount && it != m_open.end();) {
            if ((*it)->account != account) {
                ++it;
                continue;
            }
            (*it)->closed = true;
            it = m_open.erase(it);
            --held;
        }
    }
    // Wakes the providers of the streams just closed, so they end without waiting out the
    // keep-alive.
    m_wake.notify_all();
    return stream;
}

size_t StreamHub::push(const std::function<std::string(const OpenStream&)>& frameFor) {
    size_t pushed = 0;
    {
        std::lock_guard lock(m_mutex);
        for (const auto& stream : m_open)
            if (std::string frame = frameFor(*stream); !frame.empty()) {
                stream->frames.push_back(std::move(frame));
                ++pushed;
            }
    }
    m_wake.notify_all();
    return pushed;
}

void StreamHub::serve(httplib::Response& res, std::shared_ptr<OpenStream> stream,
                      std::function<void()> ended) {
    res.set_header("Cache-Control", "no-cache");
    res.set_chunked_content_provider(
        "text/event-stream",
        [this, stream](size_t, httplib::DataSink& sink) {
            std::unique_lock lock(m_mutex);
            // The predicate guards against spurious wake-ups. After keepAlive with nothing queued,
            // the wait returns with an empty queue.
            m_wake.wait_for(lock, m_keepAlive, [&] { return !stream->frames.empty() || stream->closed; });
            // Closure is checked before draining, so frames still queued on a closed stream are
            // dropped.
            if (stream->closed)
                return false; // the connection ends
            std::string out;
            while (!stream->frames.empty()) {
                out += stream->frames.front();
                stream->frames.pop_front();
            }
            // The lock is released before writing, so a slow client does not hold up open or push.
            lock.unlock();
            if (out.empty())
                out = kKeepAlive;
            return sink.write(out.data(), out.size());
        },
        [this, stream, ended = std::move(ended)](bool) {
            {
                std::lock_guard lock(m_mutex);
                // Runs however the response ends. A stream that open already erased is simply not
                // found.
                m_open.remove(stream);
            }
            if (ended)
                ended();
        });
}

} // namespace demo
