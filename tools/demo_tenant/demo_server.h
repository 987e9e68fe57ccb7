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

} // namespace demo
