#pragma once

// Small servers for the engine's own tests: a cpp-httplib server on its own thread, a pipe that
// feeds a streamed body chunk by chunk, and a raw TCP server that answers with scripted bytes.

#include <QByteArray>
#include <QHostAddress>
#include <QString>
#include <QTcpServer>
#include <QTcpSocket>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <httplib.h>
#include <mutex>
#include <thread>

namespace vantrel::test {

class LocalServer {
public:
    httplib::Server svr;

    LocalServer() {
        svr.set_keep_alive_max_count(1000);
        svr.set_keep_alive_timeout(1); // stop() waits for idle kept-alive connections
    }
    ~LocalServer() { stop(); }

    // Binds an ephemeral port on `host` ("127.0.0.1", "::" for both stacks) and serves.
    void start(const std::string& host = "127.0.0.1") {
        if (host == "::") {
            svr.set_socket_options([](int sock) {
                int yes = 1, no = 0;
                setsockopt(sock, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof yes);
                setsockopt(sock, IPPROTO_IPV6, IPV6_V6ONLY, &no, sizeof no);
            });
        }
        m_port = svr.bind_to_any_port(host);
        m_thread = std::thread([this] { svr.listen_after_bind(); });
    }
    void stop() {
        if (!m_thread.joinable())
            return;
        svr.stop();
        m_thread.join();
    }
    int port() const { return m_port; }
    QString url(const QString& path = QString()) const {
        return QStringLiteral("http://127.0.0.1:%1%2").arg(m_port).arg(path);
    }

private:
    int m_port = 0;
    std::thread m_thread;
};

// A body written to by the test while the client reads it.
struct Pipe {
    std::mutex m;
    std::condition_variable cv;
    std::deque<std::string> items;
    bool closed = false;
    bool probe = false; // keep writing a byte every few ms so that a gone client is noticed
    std::atomic<bool> disconnected{false};
    std::atomic<int> started{0};

    void push(std::string s) {
        {
            std::lock_guard lk(m);
            items.push_back(std::move(s));
        }
        cv.notify_all();
    }
    void close() {
        {
            std::lock_guard lk(m);
            closed = true;
        }
        cv.notify_all();
    }

    // A chunked content provider reading this pipe.
    static auto provider(std::shared_ptr<Pipe> pipe) {
        return [pipe](size_t, httplib::DataSink& sink) {
            pipe->started = 1;
            std::unique_lock lk(pipe->m);
            pipe->cv.wait_for(lk, std::chrono::milliseconds(10),
                              [&] { return !pipe->items.empty() || pipe->closed; });
            while (!pipe->items.empty()) {
                std::string s = std::move(pipe->items.front());
                pipe->items.pop_front();
                lk.unlock();
                if (!sink.write(s.data(), s.size())) {
                    pipe->disconnected = true;
                    return false;
                }
                lk.lock();
            }
            if (pipe->closed) {
                lk.unlock();
                sink.done();
                return true;
            }
            if (pipe->probe) {
                lk.unlock();
                if (!sink.write(".", 1)) {
                    pipe->disconnected = true;
                    return false;
                }
            }
            return true;
        };
    }
};

// Answers every connection with exactly `reply` once the request head has arrived, then closes
// the connection when `closeAfter` is set. Runs on the test's event loop.
class RawServer : public QObject {
public:
    QByteArray reply;
    bool closeAfter = true;
    QList<QByteArray> requests;

    RawServer() {
        m_server.listen(QHostAddress::LocalHost);
        connect(&m_server, &QTcpServer::newConnection, this, [this] {
            while (QTcpSocket* s = m_server.nextPendingConnection()) {
                auto* buffer = new QByteArray;
                connect(s, &QTcpSocket::readyRead, s, [this, s, buffer] {
                    *buffer += s->readAll();
                    if (!buffer->contains("\r\n\r\n"))
                        return;
                    requests << *buffer;
                    buffer->clear();
                    s->write(reply);
                    s->flush();
                    if (closeAfter)
                        s->disconnectFromHost();
                });
                connect(s, &QTcpSocket::disconnected, s, [s, buffer] {
                    delete buffer;
                    s->deleteLater();
                });
            }
        });
    }
    quint16 port() const { return m_server.serverPort(); }
    QString url(const QString& path = QStringLiteral("/")) const {
        return QStringLiteral("http://127.0.0.1:%1%2").arg(port()).arg(path);
    }

private:
    QTcpServer m_server;
};

} // namespace vantrel::test
