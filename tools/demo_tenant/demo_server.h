#pragma once

// The demo tenant's HTTP server: cpp-httplib's, bound only to a port that no other server listens
// on, and with bounds on what a request may bring, so that no request can end it or hold it up.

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

private:
    static HandlerWithContentReader bounded(Handler handler);
};

} // namespace demo
