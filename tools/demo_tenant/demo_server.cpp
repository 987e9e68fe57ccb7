// The demo tenant's HTTP server and its bounds on a request's body.
#include "demo_server.h"

#include <nlohmann/json.hpp>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <deque>
#include <exception>
#include <memory>
#include <mutex>
#include <sys/socket.h>
#include <system_error>
#include <thread>

namespace demo {

namespace {

// The workers that serve the connections (see the header).
class Workers : public httplib::TaskQueue {
public:
    Workers(size_t idle, size_t most) : m_shared(std::make_shared<Shared>()), m_idle(idle), m_most(most) {}

    void enqueue(std::function<void()> job) override {
        std::lock_guard lock(m_shared->mutex);
        m_shared->jobs.push_back(std::move(job));
        if (m_shared->waiting < m_shared->jobs.size() && m_shared->running < m_most) {
            // A thread that cannot be made leaves the job to the workers there are.
            try {
                std::thread(work, m_shared, m_idle).detach();
                ++m_shared->running;
                return;
            } catch (const std::system_error& e) {
                std::fprintf(stderr, "demo tenant: no new worker: %s\n", e.what());
            }
        }
        m_shared->wake.notify_one();
    }

    // Every worker ends once the jobs queued are done.
    void shutdown() override {
        std::unique_lock lock(m_shared->mutex);
        m_shared->stopping = true;
        m_shared->wake.notify_all();
        m_shared->ended.wait(lock, [this] { return m_shared->running == 0; });
    }

private:
    // What the workers share, also with a pool that has gone: each worker holds it.
    struct Shared {
        std::mutex mutex;
        std::condition_variable wake;
        std::condition_variable ended;
        std::deque<std::function<void()>> jobs;
        size_t running = 0;
        size_t waiting = 0; // idle workers
        bool stopping = false;
    };

    static constexpr std::chrono::seconds kIdleFor{10};

    static void work(std::shared_ptr<Shared> shared, size_t idle) {
        std::unique_lock lock(shared->mutex);
        for (;;) {
            ++shared->waiting;
            const bool woken = shared->wake.wait_for(
                lock, kIdleFor, [&] { return shared->stopping || !shared->jobs.empty(); });
            --shared->waiting;
            if (!shared->jobs.empty()) {
                std::function<void()> job = std::move(shared->jobs.front());
                shared->jobs.pop_front();
                lock.unlock();
                job();
                lock.lock();
                continue;
            }
            if (shared->stopping || (!woken && shared->running > idle)) {
                --shared->running;
                shared->ended.notify_all();
                return;
            }
        }
    }

    std::shared_ptr<Shared> m_shared;
    size_t m_idle;
    size_t m_most;
};

std::atomic<size_t> g_bodyBound{BodyBudget::kDefaultBound};
std::atomic<size_t> g_bodiesHeld{0};

void refuse(httplib::Response& res, int status) {
    const char* text = status == 413   ? "请求内容过大"
                       : status == 400 ? "请求格式不正确"
                       : status == 503 ? "服务器繁忙，请稍后再试"
                                       : "服务器内部错误";
    if (status == 503)
        res.set_header("Retry-After", "1");
    res.status = status;
    res.set_content(nlohmann::json{{"error", text}}.dump(), "application/json; charset=utf-8");
}

} // namespace

void BodyBudget::setBound(size_t bytes) {
    g_bodyBound = bytes;
}

bool BodyBudget::Share::claim(size_t n) {
    size_t held = g_bodiesHeld.load();
    do {
        if (n > g_bodyBound.load() || held > g_bodyBound.load() - n)
            return false;
    } while (!g_bodiesHeld.compare_exchange_weak(held, held + n));
    m_taken += n;
    return true;
}

bool BodyBudget::Share::reserve(size_t n) {
    return n <= m_taken || claim(n - m_taken);
}

bool BodyBudget::Share::take(size_t n) {
    if (m_read + n > m_taken && !claim(m_read + n - m_taken))
        return false;
    m_read += n;
    return true;
}

void BodyBudget::Share::giveBack() {
    g_bodiesHeld -= m_taken;
    m_taken = 0;
    m_read = 0;
}

size_t BodyBudget::declaredLength(const httplib::Request& req) {
    return req.has_header("Content-Length")
               ? size_t(std::strtoull(req.get_header_value("Content-Length").c_str(), nullptr, 10))
               : 0;
}

DemoServer::DemoServer() {
    new_task_queue = [] { return new Workers(kIdleWorkers, kMaxWorkers); };
    // httplib's default sets SO_REUSEPORT, with which a second server of the same user binds the
    // same port beside the first and the two share its connections: a second demo would serve
    // clients of the first. SO_REUSEADDR alone refuses a port that another socket listens on, and
    // still takes one whose old connections linger after a restart.
    set_socket_options([](socket_t sock) {
        int yes = 1;
        setsockopt(sock, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof yes);
    });
    // The largest body any route takes; httplib skips a larger one by its Content-Length
    // without reading it in, and answers 413.
    set_payload_max_length(kMaxFormBody);
    // A handler that reads a field of the wrong type fails with nlohmann's exception: the body
    // was malformed. Without this handler httplib lets the exception end the process.
    set_exception_handler([](const httplib::Request&, httplib::Response& res, std::exception_ptr failure) {
        try {
            std::rethrow_exception(failure);
        } catch (const nlohmann::json::exception&) {
            refuse(res, 400);
        } catch (const std::exception& e) {
            std::fprintf(stderr, "demo tenant: a handler failed: %s\n", e.what());
            refuse(res, 500);
        }
    });
}

DemoServer& DemoServer::Post(const std::string& pattern, Handler handler) {
    httplib::Server::Post(pattern, bounded(std::move(handler)));
    return *this;
}

DemoServer& DemoServer::Put(const std::string& pattern, Handler handler) {
    httplib::Server::Put(pattern, bounded(std::move(handler)));
    return *this;
}

DemoServer& DemoServer::Patch(const std::string& pattern, Handler handler) {
    httplib::Server::Patch(pattern, bounded(std::move(handler)));
    return *this;
}

DemoServer& DemoServer::Delete(const std::string& pattern, Handler handler) {
    httplib::Server::Delete(pattern, bounded(std::move(handler)));
    return *this;
}

int DemoServer::bindLocal(int port) {
    const int bound =
        port == 0 ? bind_to_any_port("127.0.0.1") : (bind_to_port("127.0.0.1", port) ? port : -1);
    if (bound > 0)
        ::listen(svr_sock_, SOMAXCONN);
    return bound;
}

// httplib runs this handler outside its guard of the handlers: an exception would end the process.
DemoServer& DemoServer::set_post_routing_handler(Handler handler) {
    httplib::Server::set_post_routing_handler(
        [handler = std::move(handler)](const httplib::Request& req, httplib::Response& res) {
            try {
                handler(req, res);
            } catch (const std::exception& e) {
                std::fprintf(stderr, "demo tenant: after %s %s: %s\n", req.method.c_str(), req.path.c_str(),
                             e.what());
            }
        });
    return *this;
}

// The route's handler gets the request as httplib fills it for a plain handler (the body, or
// the parts of a multipart form), once the body has been read within its bound.
httplib::Server::HandlerWithContentReader DemoServer::bounded(Handler handler) {
    return [handler = std::move(handler)](const httplib::Request& req, httplib::Response& res,
                                          const httplib::ContentReader& reader) {
        const bool form = req.is_multipart_form_data();
        const size_t limit = form ? kMaxFormBody : kMaxJsonBody;
        std::string body;
        httplib::MultipartFormDataMap files;
        auto part = files.end();
        size_t received = 0;
        bool tooLarge = false;
        BodyBudget::Share share;
        // A body within the bound takes its share of the budget before it is read.
        const size_t declared = BodyBudget::declaredLength(req);
        bool overBudget = declared <= limit && !share.reserve(declared);
        // Whether `n` more bytes may be kept. Past the bound, or the budget, nothing is kept any
        // more, but the reader goes on to the body's end: a body left unread would be taken for
        // the next request on this connection.
        const auto keep = [&](size_t n) {
            received += n;
            if (tooLarge || overBudget)
                return false;
            tooLarge = received > limit;
            overBudget = !tooLarge && !share.take(n);
            if (tooLarge || overBudget) {
                body = std::string();
                files.clear();
                part = files.end();
                share.giveBack();
                return false;
            }
            return true;
        };
        const bool read = form ? reader(
                                     [&](const httplib::MultipartFormData& header) {
                                         if (!tooLarge)
                                             part = files.emplace(header.name, header);
                                         return true;
                                     },
                                     [&](const char* data, size_t n) {
                                         if (keep(n) && part != files.end())
                                             part->second.content.append(data, n);
                                         return true;
                                     })
                               : reader([&](const char* data, size_t n) {
                                     if (keep(n))
                                         body.append(data, n);
                                     return true;
                                 });
        if (!read) { // httplib has set 400 (a broken body) or 413 (declared over its own bound)
            refuse(res, res.status == 413 ? 413 : 400);
            return;
        }
        if (tooLarge || overBudget) {
            refuse(res, tooLarge ? 413 : 503);
            return;
        }
        if (!form && !body.empty() && !nlohmann::json::accept(body)) {
            refuse(res, 400);
            return;
        }
        // The request is httplib's own, not const, which it fills this way for a plain handler.
        auto& full = const_cast<httplib::Request&>(req);
        full.body = std::move(body);
        full.files = std::move(files);
        handler(full, res);
    };
}

} // namespace demo
