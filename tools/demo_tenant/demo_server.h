#pragma once

// The demo tenant's HTTP server: cpp-httplib's, bound only to a port that no other server listens
// on, and with bounds on what a request may bring, so that no request can end it or hold it up.
//
// httplib serves each connection on a worker from start to end, a long-lived event stream too.
// The workers are therefore not a fixed few: a connection that finds none idle gets a new one (up
// to kMaxWorkers), so that open streams and slow clients never keep an ordinary request waiting.
// Workers idle for a while end again, down to kIdleWorkers.

#include <httplib.h>

#include <cstddef>
#include <string>

namespace demo {

// Every route with a body (POST, PUT, PATCH, DELETE) takes it through a bounded reader: a JSON
// body of up to kMaxJsonBody bytes, a multipart form of up to kMaxFormBody. A larger body is read
// to its end without being kept (so that the connection stays in step) and answered 413; one
// declared larger than kMaxFormBody is skipped by httplib itself before it is read. A body that
// is neither empty nor JSON is answered 400 before its handler runs, and so is a handler's
// failure on a value of the wrong type; any other failure of a handler is answered 500. A failure
// of the post-routing handler, which runs once the answer is decided, leaves the answer as it
// was. The server goes on in every case.
//
// The bodies being read at once share one budget of bytes (BodyBudget): a body that would take
// them past it is read to its end without being kept and answered 503, so that many uploads at
// once cannot take the tenant's memory.
class DemoServer : public httplib::Server {
public:
    // A question, a reply or a form of the API is a few KB of text; 256 KB leaves ample room for
    // a pasted text of tens of thousands of characters, while a worker never holds more.
    static constexpr size_t kMaxJsonBody = 256 * 1024;
    // Uploads (a file of about 20 MB and the form around it).
    static constexpr size_t kMaxFormBody = 32 * 1024 * 1024;
    // The workers kept when idle, and the most there are at once: far more than the streams the
    // accounts may hold open.
    static constexpr size_t kIdleWorkers = 8;
    static constexpr size_t kMaxWorkers = 2048;

    DemoServer();

    using httplib::Server::Delete;
    using httplib::Server::Patch;
    using httplib::Server::Post;
    using httplib::Server::Put;
    DemoServer& Post(const std::string& pattern, Handler handler);
    DemoServer& Put(const std::string& pattern, Handler handler);
    DemoServer& Patch(const std::string& pattern, Handler handler);
    DemoServer& Delete(const std::string& pattern, Handler handler);
    DemoServer& set_post_routing_handler(Handler handler);

    // Binds to 127.0.0.1 at `port` (0: any free port); gives the port, or -1. httplib listens
    // with a queue of only 5 connections waiting to be accepted: a burst of clients (all of them
    // coming back after a restart) would wait for their connect to be tried again. The queue is
    // widened to the system's largest.
    int bindLocal(int port);

private:
    static HandlerWithContentReader bounded(Handler handler);
};

// The bytes of the request bodies held at once, over every request being read.
class BodyBudget {
public:
    // The most held at once (until set: kDefaultBound).
    static void setBound(size_t bytes);
    static constexpr size_t kDefaultBound = size_t(256) << 20;
    // The bytes a request's body says it has (its Content-Length; 0 without one).
    static size_t declaredLength(const httplib::Request& req);

    // One request's share: what it took is given back when it goes.
    class Share {
    public:
        Share() = default;
        Share(const Share&) = delete;
        Share& operator=(const Share&) = delete;
        ~Share() { giveBack(); }
        // Takes the `n` bytes a body says it has (its Content-Length) before it is read, so that
        // two bodies read at once never each take part of what both need; false, and nothing
        // taken, when the budget has not that many left.
        bool reserve(size_t n);
        // `n` more bytes have been read: they are taken from the budget past what was reserved;
        // false, and nothing more taken, when the budget has not that many left.
        bool take(size_t n);
        void giveBack();

    private:
        bool claim(size_t n);
        size_t m_taken = 0; // from the budget
        size_t m_read = 0;  // of the body
    };
};

} // namespace demo
