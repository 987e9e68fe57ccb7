#include "fake_tenant_server.h"

#include <httplib.h>

#include <openssl/bio.h>
#include <openssl/bn.h>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/rand.h>
#include <openssl/ssl.h>
#include <openssl/x509.h>
#include <openssl/x509v3.h>

#include <QDir>
#include <QHash>
#include <QTemporaryFile>

#include <arpa/inet.h>
#include <dirent.h>
#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <list>
#include <mutex>
#include <stdexcept>
#include <thread>

namespace vantrel::test {

namespace {

using namespace std::chrono_literals;

// How often blocked handlers look at their client and at the server's state.
constexpr auto kPollInterval = 10ms;

// This is set by ConnectionThreads for each connection's thread and copied into every
// RecordedRequest, so requests that share one kept-alive connection carry the same id; it stays 0
// on other threads.
thread_local int tl_connectionId = 0;

// --- sockets ----------------------------------------------------------------------------------

std::string numericHost(const sockaddr_storage& sa, socklen_t len, int& port) {
    // The buffers are sized to the largest numeric host and service strings that getnameinfo can
    // produce.
    char host[NI_MAXHOST] = {};
    char serv[NI_MAXSERV] = {};
    if (getnameinfo(reinterpret_cast<const sockaddr*>(&sa), len, host, sizeof host, serv, sizeof serv,
                    NI_NUMERICHOST | NI_NUMERICSERV) != 0)
        return {};
    // On failure the host comes back empty and port is left unchanged, so callers see the -1
    // defaults from Endpoints.
    port = std::atoi(serv);
    return host;
}

// Both names of a socket; connected is set only when the local and peer addresses both resolved.
struct Endpoints {
    std::string localHost;
    int localPort = -1;
    std::string peerHost;
    int peerPort = -1;
    bool connected = false;
};

Endpoints endpointsOf(int fd) {
    Endpoints e;
    sockaddr_storage sa{};
    socklen_t len = sizeof sa;
    if (getsockname(fd, reinterpret_cast<sockaddr*>(&sa), &len) != 0)
        return e;
    // Sockets that are not IPv4 or IPv6, and descriptors that are not sockets at all, are left
    // unconnected and skipped.
    if (sa.ss_family != AF_INET && sa.ss_family != AF_INET6)
        return e;
    e.localHost = numericHost(sa, len, e.localPort);
    len = sizeof sa;
    if (getpeername(fd, reinterpret_cast<sockaddr*>(&sa), &len) != 0)
        return e;
    e.peerHost = numericHost(sa, len, e.peerPort);
    e.connected = true;
    return e;
}

// Calls fn(fd) for every connected TCP socket of this process.
template <typename Fn> void forEachSocket(Fn fn) {
    // Descriptors are listed through /proc/self/fd, so the search covers both server-side and
    // client-side sockets of this process.
    DIR* dir = opendir("/proc/self/fd");
    if (!dir)
        return;
    // The directory's own descriptor is open during the walk and is not a socket, so it is
    // skipped.
    const int own = dirfd(dir);
    while (dirent* entry = readdir(dir)) {
        // Skips "." and "..", whose names don't start with a digit.
        if (entry->d_name[0] < '0' || entry->d_name[0] > '9')
            continue;
        const int fd = std::atoi(entry->d_name);
        if (fd == own)
            continue;
        const Endpoints e = endpointsOf(fd);
        // Returning true from fn ends the walk early.
        if (e.connected && fn(fd, e))
            break;
    }
    closedir(dir);
}

// The server-side socket that carries this request. httplib does not hand it to handlers, so it
// is found by its two endpoints (for TLS the SSL object knows it).
int socketOf(const httplib::Request& req) {
    // For TLS the descriptor comes from the SSL object, with no search needed.
    if (req.ssl)
        return SSL_get_fd(req.ssl);
    int found = -1;
    forEachSocket([&](int fd, const Endpoints& e) {
        // The local and peer addresses and ports must all match, because many clients share the
        // server's local port; -1 is returned when no socket matches.
        if (e.localPort == req.local_port && e.peerPort == req.remote_port && e.localHost == req.local_addr &&
            e.peerHost == req.remote_addr) {
            found = fd;
            return true;
        }
        return false;
    });
    return found;
}

// True once the client has closed its side (or the socket failed).
bool peerGone(int fd) {
    // A missing socket counts as gone, so waits that depend on it end instead of blocking.
    if (fd < 0)
        return true;
    pollfd p{fd, POLLIN | POLLRDHUP, 0};
    // A timeout of 0 makes this an instant check that never blocks the caller.
    const int n = ::poll(&p, 1, 0);
    if (n < 0)
        return true;
    if (n == 0)
        return false;
    if (p.revents & (POLLRDHUP | POLLHUP | POLLERR | POLLNVAL))
        return true;
    // Readable may mean end of stream: a peek returning 0 bytes is an orderly close, while real
    // pending bytes (such as a next pipelined request) mean the client is still there.
    if (p.revents & POLLIN) {
        char c;
        return ::recv(fd, &c, 1, MSG_PEEK | MSG_DONTWAIT) == 0;
    }
    return false;
}

// Uses shutdown instead of close, so the descriptor stays valid for httplib, which still owns and
// later closes it; both directions end, so the client sees the connection drop.
void cut(int fd) {
    if (fd >= 0)
        ::shutdown(fd, SHUT_RDWR);
}

void writeRaw(const httplib::Request& req, int fd, const QByteArray& bytes) {
    if (req.ssl) {
        // TLS bytes have to go through the SSL object so they are encrypted; a single write is
        // made and its result is not checked.
        SSL_write(const_cast<SSL*>(req.ssl), bytes.constData(), static_cast<int>(bytes.size()));
        return;
    }
    qsizetype off = 0;
    while (off < bytes.size()) {
        const ssize_t n =
            ::send(fd, bytes.constData() + off, static_cast<size_t>(bytes.size() - off), MSG_NOSIGNAL);
        if (n <= 0)
            return;
        off += n;
    }
}

// --- the throwaway CA and the server certificate -----------------------------------------------

struct Pki {
    // The throwaway key pairs and certificates, owned here and freed by the destructor; caPem is
    // the CA certificate that clients are given to trust.
    EVP_PKEY* caKey = nullptr;
    X509* caCert = nullptr;
    EVP_PKEY* key = nullptr;
    X509* cert = nullptr;
    QByteArray caPem;

    ~Pki() {
        X509_free(cert);
        EVP_PKEY_free(key);
        X509_free(caCert);
        EVP_PKEY_free(caKey);
    }
};

void addExt(X509* cert, X509V3_CTX* ctx, int nid, const char* value) {
    X509_EXTENSION* ext = X509V3_EXT_conf_nid(nullptr, ctx, nid, value);
    if (!ext)
        throw std::runtime_error("fake server: bad certificate extension");
    // X509_add_ext stores its own copy, so the extension built above is freed here.
    X509_add_ext(cert, ext, -1);
    X509_EXTENSION_free(ext);
}

X509* makeCert(EVP_PKEY* key, const char* commonName, X509* issuer, EVP_PKEY* issuerKey, bool ca) {
    X509* cert = X509_new();
    // The value 2 is zero-based and selects an X.509 v3 certificate, which the extensions below
    // need.
    X509_set_version(cert, 2);
    unsigned char serial[12];
    RAND_bytes(serial, sizeof serial);
    // Clearing the top bit keeps the random 96-bit serial positive when it is encoded as an
    // integer.
    serial[0] &= 0x7f;
    BIGNUM* bn = BN_bin2bn(serial, sizeof serial, nullptr);
    BN_to_ASN1_INTEGER(bn, X509_get_serialNumber(cert));
    BN_free(bn);
    // Validity runs from one hour in the past, which tolerates small clock differences, to seven
    // days ahead.
    X509_gmtime_adj(X509_getm_notBefore(cert), -3600);
    X509_gmtime_adj(X509_getm_notAfter(cert), 7L * 24 * 3600);
    X509_set_pubkey(cert, key);
    X509_NAME* name = X509_get_subject_name(cert);
    X509_NAME_add_entry_by_txt(name, "O", MBSTRING_ASC,
                               reinterpret_cast<const unsigned char*>("Vantrel tests"), -1, -1, 0);
    X509_NAME_add_entry_by_txt(name, "CN", MBSTRING_ASC, reinterpret_cast<const unsigned char*>(commonName),
                               -1, -1, 0);
    // With no issuer the certificate names itself as issuer, which makes the CA certificate
    // self-signed.
    X509_set_issuer_name(cert, issuer ? X509_get_subject_name(issuer) : name);

    X509V3_CTX ctx;
    X509V3_set_ctx_nodb(&ctx);
    // The extension context uses the issuer, or the certificate itself for the CA, so that "hash"
    // and "keyid:always" resolve against the right key.
    X509V3_set_ctx(&ctx, issuer ? issuer : cert, cert, nullptr, nullptr, 0);
    if (ca) {
        addExt(cert, &ctx, NID_basic_constraints, "critical,CA:TRUE");
        addExt(cert, &ctx, NID_key_usage, "critical,keyCertSign,cRLSign");
        addExt(cert, &ctx, NID_subject_key_identifier, "hash");
    } else {
        addExt(cert, &ctx, NID_basic_constraints, "critical,CA:FALSE");
        addExt(cert, &ctx, NID_key_usage, "critical,digitalSignature,keyEncipherment");
        addExt(cert, &ctx, NID_ext_key_usage, "serverAuth");
        addExt(cert, &ctx, NID_subject_key_identifier, "hash");
        addExt(cert, &ctx, NID_authority_key_identifier, "keyid:always");
        addExt(cert, &ctx, NID_subject_alt_name, "DNS:localhost,IP:127.0.0.1,IP:::1");
    }
    // The certificate is signed with the issuer's key, or with its own key when self-signed, and
    // the partly built certificate is freed before the throw.
    if (X509_sign(cert, issuerKey ? issuerKey : key, EVP_sha256()) == 0) {
        X509_free(cert);
        throw std::runtime_error("fake server: cannot sign the certificate");
    }
    return cert;
}

std::unique_ptr<Pki> makePki() {
    auto pki = std::make_unique<Pki>();
    // Both keys are fresh P-256 EC keys, so every server instance has its own CA.
    pki->caKey = EVP_EC_gen("P-256");
    pki->key = EVP_EC_gen("P-256");
    if (!pki->caKey || !pki->key)
        throw std::runtime_error("fake server: cannot make keys");
    pki->caCert = makeCert(pki->caKey, "Vantrel Test CA", nullptr, nullptr, true);
    pki->cert = makeCert(pki->key, "localhost", pki->caCert, pki->caKey, false);
    // The PEM is taken from a memory BIO whose buffer belongs to the BIO, so it is copied into
    // caPem before BIO_free.
    BIO* bio = BIO_new(BIO_s_mem());
    PEM_write_bio_X509(bio, pki->caCert);
    char* data = nullptr;
    const long len = BIO_get_mem_data(bio, &data);
    pki->caPem = QByteArray(data, len);
    BIO_free(bio);
    return pki;
}

// --- the event-stream channel ------------------------------------------------------------------

class SseChannelImpl : public SseChannel {
public:
    // The ending the test asked for on the current connection: Close ends the chunked body
    // cleanly, while Break cuts the socket mid-stream.
    enum class End { None, Close, Break };

    void send(const QByteArray& event, const QByteArray& data) override { sendRaw(sseFrame(event, data)); }

    // Bytes queue under the lock and serve sends them; queued data waits for the next connection
    // if none is open.
    void sendRaw(const QByteArray& bytes) override {
        std::lock_guard lock(m_mutex);
        m_pending += bytes;
        m_cv.notify_all();
    }
    void close() override { setEnd(End::Close); }
    void breakConnection() override { setEnd(End::Break); }

    // The lock makes m_open and m_fd consistent: finish clears them under the same mutex before
    // the handler returns.
    bool isOpen() const override {
        std::lock_guard lock(m_mutex);
        // While the connection is marked open its handler is still running, so the socket is valid.
        return m_open && !peerGone(m_fd);
    }
    int connections() const override {
        std::lock_guard lock(m_mutex);
        return m_connections;
    }

    // Called from stopAll; every serve loop then returns false at its next check.
    void stop() {
        std::lock_guard lock(m_mutex);
        m_stopped = true;
        m_cv.notify_all();
    }

    // Runs inside the connection's content provider until the body ends; false cuts the connection.
    bool serve(int generation, int fd, httplib::DataSink& sink) {
        // Each pass checks these in order: a stop or a newer connection, then pending bytes, then
        // a requested end, then a departed client, then a short wait.
        std::unique_lock lock(m_mutex);
        for (;;) {
            // connect bumps the generation, so a second connection to the same channel makes the
            // older loop return false and httplib drops the older connection.
            if (m_stopped || generation != m_generation)
                return finish(generation, false);
            if (!m_pending.isEmpty()) {
                // All pending bytes are taken at once, and the lock is released during the write
                // so senders and the test thread are not blocked by a slow client.
                const QByteArray bytes = std::exchange(m_pending, {});
                lock.unlock();
                const bool ok = sink.write(bytes.constData(), static_cast<size_t>(bytes.size()));
                lock.lock();
                if (!ok)
                    return finish(generation, false);
                // The loop goes round again because more bytes or an end request may have arrived
                // while the lock was released.
                continue;
            }
            // Pending bytes were flushed in earlier passes, so Close always follows everything
            // already sent; resetting m_end keeps a later connection from closing at once.
            if (m_end == End::Close) {
                m_end = End::None;
                finish(generation, true);
                lock.unlock();
                sink.done();
                return true;
            }
            if (m_end == End::Break) {
                m_end = End::None;
                // Break shuts the socket down without the final chunk, so the client sees a broken
                // stream rather than an ended one.
                cut(fd);
                return finish(generation, false);
            }
            if (peerGone(fd))
                return finish(generation, false);
            // A timed wait, so that peerGone and the stop flag are checked every 10 ms even when
            // no one notifies.
            m_cv.wait_for(lock, kPollInterval);
        }
    }

    // Called once for each new stream request before its provider runs; the returned generation
    // ties that provider's serve loop to this connection.
    int connect(int fd) {
        std::lock_guard lock(m_mutex);
        ++m_connections;
        ++m_generation;
        m_open = true;
        m_fd = fd;
        m_cv.notify_all();
        return m_generation;
    }

private:
    void setEnd(End end) {
        std::lock_guard lock(m_mutex);
        m_end = end;
        m_cv.notify_all();
    }
    // Open state is cleared only for the current generation, so an older loop ending late can't
    // mark the newer connection closed; callers hold m_mutex.
    bool finish(int generation, bool ok) {
        if (generation == m_generation) {
            m_open = false;
            m_fd = -1;
        }
        return ok;
    }

    mutable std::mutex m_mutex;
    std::condition_variable m_cv;
    QByteArray m_pending;
    End m_end = End::None;
    int m_generation = 0;
    int m_connections = 0;
    bool m_open = false;
    int m_fd = -1;
    bool m_stopped = false;
};

// --- routes ------------------------------------------------------------------------------------

struct Gate {
    // waiting counts requests blocked at the gate (heldCount reports it), each ticket lets one
    // through, and open lets all through for good.
    int waiting = 0;
    int tickets = 0;
    bool open = false;
};

struct Route {
    enum class Kind { Reply, Handler, Sequence, Hold, Sse, Truncated, Trickle } kind = Kind::Reply;
    FakeReply reply;
    FakeTenantServer::Handler handler;
    QList<FakeReply> sequence;
    // The index of the next reply of a Sequence route; it stops growing at the sequence's size.
    int next = 0;
    std::shared_ptr<Gate> gate;
    std::shared_ptr<SseChannelImpl> channel;
    int status = 200;
    QByteArray body;
    // For Truncated routes, how many bytes of body are really sent before the connection fails.
    int sentBytes = 0;
    QByteArray piece; // a trickle: written every `interval` after `body`
    std::chrono::milliseconds interval{0};
    FakeTenantServer::ClientOf clientOf; // an event stream with a channel for each client
};

// Gives "GET /a" for method "get" and path "/a"; the method is upper-cased so callers may use any
// case.
QByteArray routeKey(const QByteArray& method, const QString& path) {
    return method.toUpper() + ' ' + path.toUtf8();
}

QString fromStd(const std::string& s) {
    return QString::fromUtf8(s.data(), static_cast<qsizetype>(s.size()));
}
QByteArray bytesOf(const std::string& s) {
    return QByteArray(s.data(), static_cast<qsizetype>(s.size()));
}
std::string stdOf(const QByteArray& b) {
    return std::string(b.constData(), static_cast<size_t>(b.size()));
}

RecordedRequest record(const httplib::Request& req) {
    RecordedRequest r;
    r.method = bytesOf(req.method);
    r.path = fromStd(req.path);
    r.rawTarget = bytesOf(req.target);
    for (const auto& [k, v] : req.params)
        r.query.insert(fromStd(k), fromStd(v));
    // Names are lowercased, and repeats are joined with ", ": "X-A: 1" then "x-a: 2" gives "x-a" =
    // "1, 2".
    for (const auto& [k, v] : req.headers) {
        const QByteArray name = bytesOf(k).toLower();
        const auto it = r.headers.find(name);
        if (it == r.headers.end())
            r.headers.insert(name, bytesOf(v));
        else
            it.value() += ", " + bytesOf(v);
    }
    r.body = bytesOf(req.body);
    // Multipart form parts are kept in the order httplib's files map gives them.
    for (const auto& [name, part] : req.files)
        r.parts.append(
            {fromStd(part.name), fromStd(part.filename), fromStd(part.content_type), bytesOf(part.content)});
    r.remoteAddress = fromStd(req.remote_addr);
    r.remotePort = static_cast<quint16>(req.remote_port);
    r.localAddress = fromStd(req.local_addr);
    r.localPort = static_cast<quint16>(req.local_port);
    r.connectionId = tl_connectionId;
    // A steady clock stamp, so gapsBetween is not affected by wall-clock changes.
    r.receivedAt = std::chrono::steady_clock::now();
    return r;
}

void ignoreSigpipe() {
    // A client that goes away mid-reply must not kill the test process (TLS writes raise SIGPIPE).
    static std::once_flag once;
    // The handler is process-wide and is set once, however many servers a test creates.
    std::call_once(once, [] { ::signal(SIGPIPE, SIG_IGN); });
}

} // namespace

// --- one thread per connection ------------------------------------------------------------------

// Held replies and event streams block their connection for as long as the test wants, so a
// fixed pool would starve; every accepted connection gets its own thread instead.
class ConnectionThreads : public httplib::TaskQueue {
public:
    // The counters belong to Private and are shared by every listener's queue, so the totals cover
    // all addresses.
    ConnectionThreads(std::atomic<int>& accepted, std::atomic<int>& open)
        : m_accepted(accepted), m_open(open) {}
    ~ConnectionThreads() override { shutdown(); }

    void enqueue(std::function<void()> fn) override {
        std::lock_guard lock(m_mutex);
        // Finished threads are reaped on each new connection so the list does not grow without
        // bound; their done flag is set as their last step, so join returns quickly.
        for (auto it = m_threads.begin(); it != m_threads.end();) {
            if (*it->done) {
                it->thread.join();
                it = m_threads.erase(it);
            } else {
                ++it;
            }
        }
        // Ids start at 1, so 0 in a record means the request did not come through a connection
        // thread.
        const int id = ++m_accepted;
        ++m_open;
        auto done = std::make_shared<std::atomic<bool>>(false);
        m_threads.push_back({std::thread([fn = std::move(fn), id, done, this] {
                                 tl_connectionId = id;
                                 fn();
                                 --m_open;
                                 *done = true;
                             }),
                             done});
    }

    // The list is taken under the lock and joined outside it, so a connection that ends meanwhile
    // never waits on the mutex while shutdown holds it.
    void shutdown() override {
        std::list<Worker> threads;
        {
            std::lock_guard lock(m_mutex);
            threads.swap(m_threads);
        }
        for (auto& w : threads)
            w.thread.join();
    }

private:
    struct Worker {
        std::thread thread;
        std::shared_ptr<std::atomic<bool>> done;
    };
    std::atomic<int>& m_accepted;
    std::atomic<int>& m_open;
    std::mutex m_mutex;
    std::list<Worker> m_threads;
};

// --- the server --------------------------------------------------------------------------------

struct FakeTenantServer::Private {
    Mode mode = Mode::Http;
    quint16 port = 0;
    std::unique_ptr<Pki> pki;
    std::unique_ptr<QTemporaryFile> caFile;

    struct Listener {
        std::string host;
        std::unique_ptr<httplib::Server> server;
        std::thread thread;
        // Set when listen_after_bind returns; start and stopAll poll it to tell a listener that
        // failed or ended.
        std::atomic<bool> done{false};
    };
    // A std::list keeps each Listener at a fixed address, which the thread in start relies on
    // because it captures the Listener by reference.
    std::list<Listener> listeners;

    mutable std::mutex mutex;
    std::condition_variable cv; // held replies
    QMap<QByteArray, Route> routes;
    QList<RecordedRequest> log;
    QList<std::shared_ptr<SseChannelImpl>> channels;
    QHash<QByteArray, std::shared_ptr<SseChannelImpl>> clientChannels; // by route key + ' ' + client

    // The channel of a client of a route (under the lock).
    std::shared_ptr<SseChannelImpl> channelOf(const QByteArray& route, const QString& client) {
        // operator[] inserts an empty pointer that is filled here, so the test's clientChannel and
        // the first request from that client get the same channel whichever comes first.
        std::shared_ptr<SseChannelImpl>& channel = clientChannels[route + ' ' + client.toUtf8()];
        if (!channel) {
            channel = std::make_shared<SseChannelImpl>();
            channels.append(channel);
            // A channel created after stopAll has begun is stopped at once, so it can't hold a
            // connection open.
            if (stopping)
                channel->stop();
        }
        return channel;
    }
    bool stopping = false;
    bool droppingAll = false;

    // accepted counts every connection ever taken, while open counts those whose threads are still
    // running.
    std::atomic<int> accepted{0};
    std::atomic<int> open{0};

    std::unique_ptr<httplib::Server> makeServer() {
        std::unique_ptr<httplib::Server> s;
        if (mode == Mode::Https)
            s = std::make_unique<httplib::SSLServer>(pki->cert, pki->key);
        else
            s = std::make_unique<httplib::Server>();
        if (!s->is_valid())
            throw std::runtime_error("fake server: cannot set up TLS");
        // Each server gets its own ConnectionThreads, which puts every connection on a thread of
        // its own.
        s->new_task_queue = [this] { return new ConnectionThreads(accepted, open); };
        // SO_REUSEADDR lets ports in TIME_WAIT from earlier servers be bound again.
        s->set_socket_options([](int sock) {
            int yes = 1;
            ::setsockopt(sock, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof yes);
        });
        s->set_tcp_nodelay(true);
        // Kept-alive connections serve up to 1000 requests and may idle for 60 s, so reuse can be
        // observed within one test.
        s->set_keep_alive_max_count(1000);
        s->set_keep_alive_timeout(60);
        const auto handler = [this](const httplib::Request& req, httplib::Response& res) { serve(req, res); };
        // Every path of every listed method goes to serve, which then does its own lookup in the
        // route table.
        s->Get(".*", handler);
        s->Post(".*", handler);
        s->Put(".*", handler);
        s->Patch(".*", handler);
        s->Delete(".*", handler);
        s->Options(".*", handler);
        return s;
    }

    void start(Listener& l) {
        // listen_after_bind blocks until stop is called; done marks its return even when it fails
        // early.
        l.thread = std::thread([&l] {
            l.server->listen_after_bind();
            l.done = true;
        });
        // Waits up to 5 s for the server to be accepting; a listener that ends early or never
        // starts does not make this throw.
        const auto deadline = std::chrono::steady_clock::now() + 5s;
        while (!l.server->is_running() && !l.done && std::chrono::steady_clock::now() < deadline)
            std::this_thread::sleep_for(1ms);
    }

    void listenAll() {
        for (int attempt = 0; attempt < 10; ++attempt) {
            auto& main = listeners.emplace_back();
            main.host = "127.0.0.1";
            main.server = makeServer();
            const int p = main.server->bind_to_any_port(main.host);
            if (p <= 0)
                throw std::runtime_error("fake server: cannot listen on 127.0.0.1");
            port = static_cast<quint16>(p);
            bool clash = false;
            for (const char* extra : {"127.0.0.2", "::1"}) {
                auto server = makeServer();
                if (server->bind_to_port(extra, p)) {
                    auto& l = listeners.emplace_back();
                    l.host = extra;
                    l.server = std::move(server);
                } else if (isAvailable(extra)) {
                    clash = true; // the address works but this port is taken there: try another port
                    break;
                }
            }
            if (!clash) {
                for (auto& l : listeners)
                    start(l);
                return;
            }
            // The listeners here were bound but never started, so clearing them stops no thread;
            // the next attempt gets a new port.
            listeners.clear(); // never started: nothing to stop
        }
        // The loop gives up after ten ports.
        throw std::runtime_error("fake server: no free port on every loopback address");
    }

    // The probe binds any free port only to see whether the address exists on this machine; it is
    // released when probe goes out of scope.
    static bool isAvailable(const char* host) {
        httplib::Server probe;
        const int p = probe.bind_to_any_port(host);
        return p > 0;
    }

    void stopAll() {
        {
            std::lock_guard lock(mutex);
            // stopping ends held and trickle waits, and stopped channels end their event streams,
            // so no handler stays blocked while the listeners shut down.
            stopping = true;
            cv.notify_all();
            for (const auto& c : channels)
                c->stop();
        }
        // Only listeners whose thread was started are stopped.
        for (auto& l : listeners)
            if (l.thread.joinable())
                l.server->stop();
        // Connections idling in keep-alive would keep their threads waiting for the next request:
        // close them until every listener has joined its connection threads.
        for (;;) {
            closeConnections();
            bool all = true;
            for (auto& l : listeners)
                all = all && (!l.thread.joinable() || l.done);
            if (all)
                break;
            std::this_thread::sleep_for(5ms);
        }
        for (auto& l : listeners)
            if (l.thread.joinable())
                l.thread.join();
    }

    // Every connected socket in this process whose local address is one listener's host and whose
    // local port is the server's port is cut, ending idle keep-alive waits.
    void closeConnections() {
        forEachSocket([&](int fd, const Endpoints& e) {
            if (e.localPort != port)
                return false;
            for (const auto& l : listeners)
                if (e.localHost == l.host)
                    cut(fd);
            return false;
        });
    }

    // Waits at a held route's gate; false when the client went away first.
    bool waitAtGate(const std::shared_ptr<Gate>& gate, int fd) {
        std::unique_lock lock(mutex);
        // The count rises before waiting and falls after, under the lock, so heldCount sees
        // exactly the requests blocked right now.
        ++gate->waiting;
        bool clientLeft = false;
        for (;;) {
            // An open gate or a stopping server lets every waiter through; otherwise each ticket
            // frees one waiter.
            if (gate->open || stopping)
                break;
            if (gate->tickets > 0) {
                --gate->tickets;
                break;
            }
            // A departed client returns false, and the caller then cuts the socket without
            // replying.
            if (peerGone(fd)) {
                clientLeft = true;
                break;
            }
            // The timed wait lets peerGone be checked every 10 ms, since a client leaving sends no
            // notification.
            cv.wait_for(lock, kPollInterval);
        }
        --gate->waiting;
        return !clientLeft;
    }

    static void apply(const FakeReply& reply, const httplib::Request& req, httplib::Response& res) {
        // A drop or a garbage reply skips HTTP: raw bytes, if any, are written straight to the
        // socket and the socket is then shut, leaving res untouched.
        if (reply.dropConnection || reply.raw) {
            const int fd = socketOf(req);
            if (reply.raw)
                writeRaw(req, fd, *reply.raw);
            cut(fd);
            return;
        }
        res.status = reply.status;
        for (const auto& [name, value] : reply.headers)
            res.set_header(stdOf(name), stdOf(value));
        res.set_content(stdOf(reply.body), stdOf(reply.contentType));
    }

    void serve(const httplib::Request& req, httplib::Response& res) {
        // The request is recorded before the lock is taken; the log then keeps arrival order under
        // the lock.
        RecordedRequest rec = record(req);
        Route route;
        bool found = false;
        bool drop = false;
        {
            std::lock_guard lock(mutex);
            // Every request is logged, even those later dropped or answered 404.
            log.append(rec);
            drop = droppingAll;
            auto it = routes.find(routeKey(rec.method, rec.path));
            // A HEAD request with no route of its own is served by the GET route for the same
            // path.
            if (it == routes.end() && rec.method == "HEAD")
                it = routes.find(routeKey("GET", rec.path));
            if (it != routes.end()) {
                found = true;
                if (it->kind == Route::Kind::Sequence) {
                    // The index is clamped to the last reply: three replies give 0, 1, 2, 2, 2,
                    // and so on; an empty sequence gives -1, which leaves the default FakeReply.
                    const int i = std::min<int>(it->next, static_cast<int>(it->sequence.size()) - 1);
                    if (it->next < it->sequence.size())
                        ++it->next;
                    route.kind = Route::Kind::Reply;
                    if (i >= 0)
                        route.reply = it->sequence.at(i);
                } else {
                    // The route is copied so it can be used after the lock is released; the gate
                    // and channel are shared pointers, so the copy still refers to the live
                    // objects.
                    route = *it;
                    // For sseByClient routes, the channel is chosen from the client name the
                    // test's function returns for this request.
                    if (route.clientOf)
                        route.channel = channelOf(it.key(), route.clientOf(rec));
                }
            }
        }
        // droppingAll cuts the connection after logging, so the attempt is still counted.
        if (drop) {
            cut(socketOf(req));
            return;
        }
        if (!found) {
            res.status = 404;
            res.set_content("not found", "text/plain");
            return;
        }
        switch (route.kind) {
        case Route::Kind::Reply:
        case Route::Kind::Sequence:
            apply(route.reply, req, res);
            return;
        case Route::Kind::Handler:
            apply(route.handler(rec), req, res);
            return;
        case Route::Kind::Hold: {
            const int fd = socketOf(req);
            if (!waitAtGate(route.gate, fd)) {
                cut(fd);
                return;
            }
            apply(route.reply, req, res);
            return;
        }
        case Route::Kind::Sse: {
            const int fd = socketOf(req);
            // connect runs before the provider exists, so a newer stream on the same channel
            // supersedes the older one at once.
            const int generation = route.channel->connect(fd);
            res.status = route.status;
            res.set_header("Cache-Control", "no-cache");
            // The provider runs after this handler returns and holds its own channel pointer, so
            // the channel outlives a later change to the route.
            res.set_chunked_content_provider("text/event-stream", [channel = route.channel, generation,
                                                                   fd](size_t, httplib::DataSink& sink) {
                return channel->serve(generation, fd, sink);
            });
            return;
        }
        case Route::Kind::Truncated: {
            const QByteArray body = route.body;
            // The promised length is the whole body but only sent bytes go out; for a 100-byte
            // body with sentBytes 40, Content-Length is 100, 40 bytes follow and then the provider
            // fails.
            const size_t sent = static_cast<size_t>(std::clamp<qsizetype>(route.sentBytes, 0, body.size()));
            res.status = route.status;
            res.set_content_provider(static_cast<size_t>(body.size()), "application/json",
                                     [body, sent](size_t offset, size_t, httplib::DataSink& sink) {
                                         // Once offset reaches sent, the provider returns false,
                                         // which ends the reply short of its length.
                                         if (offset < sent)
                                             return sink.write(body.constData() + offset, sent - offset);
                                         return false; // the rest never comes: the connection closes
                                     });
            return;
        }
        case Route::Kind::Trickle: {
            const int fd = socketOf(req);
            // A trickle writes raw bytes, so start has to contain the status line and headers
            // itself; res is left empty.
            writeRaw(req, fd, route.body);
            std::unique_lock lock(mutex);
            // A piece is sent after every interval until the server stops or the client leaves;
            // notify_all from stopAll ends the wait early.
            while (!stopping && !peerGone(fd)) {
                cv.wait_for(lock, route.interval);
                if (stopping)
                    break;
                // Writing happens outside the lock so a slow client does not block other routes.
                lock.unlock();
                writeRaw(req, fd, route.piece);
                lock.lock();
            }
            lock.unlock();
            cut(fd);
            return;
        }
        }
    }

    void setRoute(const QByteArray& method, const QString& path, Route route) {
        std::lock_guard lock(mutex);
        const QByteArray key = routeKey(method, path);
        // A held route being replaced lets its waiting requests go.
        auto it = routes.find(key);
        // Replacing a held route opens its old gate; requests waiting there hold that gate through
        // their route copy, so they see it open and answer with the old reply.
        if (it != routes.end() && it->gate) {
            it->gate->open = true;
            cv.notify_all();
        }
        // insert replaces any earlier route under the same key, resetting a sequence's position.
        routes.insert(key, std::move(route));
    }

    // Callers hold the mutex; the result is null for an unknown key and for routes that are not
    // held.
    std::shared_ptr<Gate> gateOf(const QByteArray& method, const QString& path) const {
        const auto it = routes.constFind(routeKey(method, path));
        return it == routes.cend() ? nullptr : it->gate;
    }
};

// Only status and body are set; every other field keeps FakeReply's default.
FakeReply FakeReply::json(const QByteArray& jsonText, int status) {
    FakeReply r;
    r.status = status;
    r.body = jsonText;
    return r;
}

FakeReply FakeReply::text(const QByteArray& text, int status, const QByteArray& contentType) {
    FakeReply r;
    r.status = status;
    r.body = text;
    r.contentType = contentType;
    return r;
}

FakeReply FakeReply::sse(const QByteArray& body, int status) {
    return text(body, status, "text/event-stream");
}

FakeReply FakeReply::drop() {
    FakeReply r;
    r.dropConnection = true;
    return r;
}

FakeReply FakeReply::garbage(const QByteArray& bytes) {
    FakeReply r;
    r.raw = bytes;
    return r;
}

// This returns a changed copy, so calls can be chained; headers are appended, so setting one name
// twice sends it twice.
FakeReply FakeReply::withHeader(const QByteArray& name, const QByteArray& value) const {
    FakeReply r = *this;
    r.headers.append({name, value});
    return r;
}

// Event "x" with data "a\nb" becomes "event: x\ndata: a\ndata: b\n\n"; empty data still gives one
// "data: " line, and an empty event name leaves out the event line.
QByteArray sseFrame(const QByteArray& event, const QByteArray& data) {
    QByteArray out;
    if (!event.isEmpty())
        out += "event: " + event + '\n';
    for (const QByteArray& line : data.split('\n'))
        out += "data: " + line + '\n';
    out += '\n';
    return out;
}

FakeTenantServer::FakeTenantServer(Mode mode) : d(std::make_unique<Private>()) {
    // SIGPIPE is ignored before any socket exists, so a client closing mid-write cannot end the
    // test process.
    ignoreSigpipe();
    d->mode = mode;
    if (mode == Mode::Https) {
        d->pki = makePki();
        d->caFile = std::make_unique<QTemporaryFile>();
        d->caFile->setFileTemplate(QDir::tempPath() + QStringLiteral("/vantrel-test-ca-XXXXXX.pem"));
        // The PEM is fully written and flushed before listening starts, so clients can read it
        // from caFile straight away; the temporary file goes when the server is destroyed.
        if (!d->caFile->open() || d->caFile->write(d->pki->caPem) != d->pki->caPem.size() ||
            !d->caFile->flush())
            throw std::runtime_error("fake server: cannot write the CA file");
    }
    d->listenAll();
}

FakeTenantServer::~FakeTenantServer() {
    d->stopAll();
}

FakeTenantServer::Mode FakeTenantServer::mode() const {
    return d->mode;
}

quint16 FakeTenantServer::port() const {
    return d->port;
}

QString FakeTenantServer::baseUrl() const {
    // HTTPS uses localhost, one of the certificate's names; plain HTTP uses the IP address.
    return urlFor(d->mode == Mode::Https ? QStringLiteral("localhost") : QStringLiteral("127.0.0.1"));
}

QString FakeTenantServer::urlFor(const QString& host) const {
    const QString h = host.contains(':') ? '[' + host + ']' : host;
    const QString scheme = d->mode == Mode::Https ? QStringLiteral("https") : QStringLiteral("http");
    return scheme + QStringLiteral("://") + h + ':' + QString::number(d->port);
}

QString FakeTenantServer::caFile() const {
    // Empty in HTTP mode, which writes no CA file.
    return d->caFile ? d->caFile->fileName() : QString();
}

QByteArray FakeTenantServer::caPem() const {
    return d->pki ? d->pki->caPem : QByteArray();
}

QStringList FakeTenantServer::addresses() const {
    QStringList out;
    for (const auto& l : d->listeners)
        out << QString::fromStdString(l.host);
    return out;
}

void FakeTenantServer::on(const QByteArray& method, const QString& path, FakeReply reply) {
    Route r;
    r.kind = Route::Kind::Reply;
    r.reply = std::move(reply);
    d->setRoute(method, path, std::move(r));
}

void FakeTenantServer::on(const QByteArray& method, const QString& path, Handler handler) {
    Route r;
    r.kind = Route::Kind::Handler;
    r.handler = std::move(handler);
    d->setRoute(method, path, std::move(r));
}

void FakeTenantServer::onSequence(const QByteArray& method, const QString& path, QList<FakeReply> replies) {
    Route r;
    r.kind = Route::Kind::Sequence;
    r.sequence = std::move(replies);
    d->setRoute(method, path, std::move(r));
}

void FakeTenantServer::hold(const QByteArray& method, const QString& path, FakeReply reply) {
    Route r;
    r.kind = Route::Kind::Hold;
    r.reply = std::move(reply);
    r.gate = std::make_shared<Gate>();
    d->setRoute(method, path, std::move(r));
}

// The gate stays open, so later requests to the route pass too; a route that is not held is
// unaffected.
void FakeTenantServer::release(const QByteArray& method, const QString& path) {
    std::lock_guard lock(d->mutex);
    if (auto gate = d->gateOf(method, path))
        gate->open = true;
    d->cv.notify_all();
}

// A ticket lets exactly one request through, whether it is waiting now or arrives later.
void FakeTenantServer::releaseOne(const QByteArray& method, const QString& path) {
    std::lock_guard lock(d->mutex);
    if (auto gate = d->gateOf(method, path))
        ++gate->tickets;
    d->cv.notify_all();
}

int FakeTenantServer::heldCount(const QByteArray& method, const QString& path) const {
    std::lock_guard lock(d->mutex);
    const auto gate = d->gateOf(method, path);
    return gate ? gate->waiting : 0;
}

// The channel is registered with Private, so stopAll ends its streams; a server already stopping
// hands it out stopped.
std::shared_ptr<SseChannel> FakeTenantServer::sse(const QByteArray& method, const QString& path, int status) {
    auto channel = std::make_shared<SseChannelImpl>();
    {
        std::lock_guard lock(d->mutex);
        d->channels.append(channel);
        if (d->stopping)
            channel->stop();
    }
    Route r;
    r.kind = Route::Kind::Sse;
    r.channel = channel;
    r.status = status;
    d->setRoute(method, path, std::move(r));
    return channel;
}

void FakeTenantServer::sseByClient(const QByteArray& method, const QString& path, ClientOf clientOf, int status) {
    Route r;
    r.kind = Route::Kind::Sse;
    r.clientOf = std::move(clientOf);
    r.status = status;
    d->setRoute(method, path, std::move(r));
}

// This may run before any client connects; the route later picks the same channel through
// channelOf.
std::shared_ptr<SseChannel> FakeTenantServer::clientChannel(const QByteArray& method, const QString& path,
                                                            const QString& client) {
    std::lock_guard lock(d->mutex);
    return d->channelOf(routeKey(method, path), client);
}

void FakeTenantServer::onTruncated(const QByteArray& method, const QString& path, int status, QByteArray body,
                                   int sentBytes) {
    Route r;
    r.kind = Route::Kind::Truncated;
    r.status = status;
    r.body = std::move(body);
    r.sentBytes = sentBytes;
    d->setRoute(method, path, std::move(r));
}

void FakeTenantServer::onTrickle(const QByteArray& method, const QString& path, QByteArray start,
                                 QByteArray piece, std::chrono::milliseconds interval) {
    Route r;
    r.kind = Route::Kind::Trickle;
    r.body = std::move(start);
    r.piece = std::move(piece);
    r.interval = interval;
    d->setRoute(method, path, std::move(r));
}

// A copy of the whole log, taken under the lock, so the test can read it while requests keep
// arriving.
QList<RecordedRequest> FakeTenantServer::requests() const {
    std::lock_guard lock(d->mutex);
    return d->log;
}

QList<RecordedRequest> FakeTenantServer::requests(const QString& path) const {
    std::lock_guard lock(d->mutex);
    QList<RecordedRequest> out;
    for (const auto& r : d->log)
        if (r.path == path)
            out.append(r);
    return out;
}

// The log is searched from the end, so the newest matching request is returned.
std::optional<RecordedRequest> FakeTenantServer::last(const QString& path) const {
    std::lock_guard lock(d->mutex);
    for (auto it = d->log.crbegin(); it != d->log.crend(); ++it)
        if (it->path == path)
            return *it;
    return std::nullopt;
}

int FakeTenantServer::count(const QString& path) const {
    std::lock_guard lock(d->mutex);
    int n = 0;
    for (const auto& r : d->log)
        if (r.path == path)
            ++n;
    return n;
}

// n requests give n - 1 gaps: arrivals at 0, 50 and 120 ms give 50 and 70.
QList<std::chrono::milliseconds> gapsBetween(const QList<RecordedRequest>& requests) {
    QList<std::chrono::milliseconds> out;
    for (qsizetype i = 1; i < requests.size(); ++i)
        out << std::chrono::duration_cast<std::chrono::milliseconds>(requests[i].receivedAt -
                                                                     requests[i - 1].receivedAt);
    return out;
}

void FakeTenantServer::setDroppingAll(bool on) {
    std::lock_guard lock(d->mutex);
    // This affects requests that arrive later; connections already being served are unaffected.
    d->droppingAll = on;
}

void FakeTenantServer::clearLog() {
    std::lock_guard lock(d->mutex);
    d->log.clear();
}

int FakeTenantServer::connectionCount() const {
    // Counts every connection accepted on any address since the server started.
    return d->accepted;
}

int FakeTenantServer::openConnections() const {
    return d->open;
}

// Finds the client-side socket in this process whose local end is the request's remote end, and
// reads its keep-alive options; an option that can't be read is -1, and nullopt means the client
// is not in this process.
std::optional<KeepAliveState> clientKeepAlive(const RecordedRequest& request) {
    std::optional<KeepAliveState> found;
    forEachSocket([&](int fd, const Endpoints& e) {
        if (e.localPort != request.remotePort || e.peerPort != request.localPort ||
            QString::fromStdString(e.localHost) != request.remoteAddress)
            return false;
        auto read = [fd](int level, int name) {
            int value = 0;
            socklen_t length = sizeof value;
            return ::getsockopt(fd, level, name, &value, &length) == 0 ? value : -1;
        };
        found = KeepAliveState{read(SOL_SOCKET, SO_KEEPALIVE) == 1, read(IPPROTO_TCP, TCP_KEEPIDLE),
                               read(IPPROTO_TCP, TCP_KEEPINTVL), read(IPPROTO_TCP, TCP_KEEPCNT)};
        return true;
    });
    return found;
}

// Binds an ephemeral loopback port only to learn its number, then closes it, so nothing listens
// there when the caller connects; the result is 0 if binding fails.
quint16 closedPort() {
    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in sa{};
    sa.sin_family = AF_INET;
    sa.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    sa.sin_port = 0;
    quint16 port = 0;
    if (::bind(fd, reinterpret_cast<sockaddr*>(&sa), sizeof sa) == 0) {
        socklen_t len = sizeof sa;
        ::getsockname(fd, reinterpret_cast<sockaddr*>(&sa), &len);
        port = ntohs(sa.sin_port);
    }
    ::close(fd);
    return port;
}

} // namespace vantrel::test
