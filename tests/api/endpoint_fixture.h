#pragma once

// Shared by the endpoint tests: a fake tenant server with a real ApiClient pointed at it (short
// retry delays), its session expiries counted, and small runners for calls and event streams.

#include "api/api_client.h"
#include "net/network_error.h"
#include "record_fixture.h"
#include "support/fake_tenant_server.h"
#include "support/run_task.h"

#include <QEventLoop>
#include <QTimer>
#include <QtTest>
#include <functional>
#include <memory>
#include <qcoro/qcorotask.h>

namespace vantrel::test {

// One operation of the client, run for the request it sends.
using ApiOp = std::function<QCoro::Task<>(api::ApiClient&)>;

inline QString compact(const api::Json& j) {
    return QString::fromUtf8(api::dumpJson(j));
}

// The text of a call's failure: the ApiError's message, "format: ..." for a FormatError,
// "network <kind>" for a NetworkError; a null text when it succeeds.
template <typename T> QString failureOf(QCoro::Task<T>&& task) {
    try {
        await(std::move(task));
    } catch (const api::ApiError& e) {
        return e.message();
    } catch (const api::FormatError& e) {
        return QStringLiteral("format: ") + e.message();
    } catch (const net::NetworkError& e) {
        return QStringLiteral("network ") + net::NetworkError::kindName(e.kind());
    } catch (const std::exception& e) {
        return QStringLiteral("other: ") + QString::fromUtf8(e.what());
    }
    return QString();
}

// What a stream delivered: "name=<compact data>" per event, and how it ended.
struct StreamRun {
    QStringList events;
    bool finished = false;
    std::optional<QString> error;
};

inline StreamRun runStream(api::SseStream* stream, int limitMs = 10000) {
    std::unique_ptr<api::SseStream> owned(stream);
    StreamRun run;
    QEventLoop loop;
    QObject::connect(stream, &api::SseStream::event, &loop, [&](const api::SSEEvent& e) {
        run.events << e.event + QLatin1Char('=') + compact(e.data);
    });
    QObject::connect(stream, &api::SseStream::finished, &loop, [&] {
        run.finished = true;
        loop.quit();
    });
    QObject::connect(stream, &api::SseStream::failed, &loop, [&](const QString& m) {
        run.error = m;
        loop.quit();
    });
    QTimer::singleShot(limitMs, &loop, &QEventLoop::quit);
    stream->start();
    loop.exec();
    return run;
}

class EndpointFixture {
protected:
    std::unique_ptr<FakeTenantServer> server;
    std::unique_ptr<api::ApiClient> client;
    int expired = 0;

    static QString apiPath(const QString& path) { return QStringLiteral("/vantrel/api") + path; }

    static api::ApiClient::Timings fastTimings() {
        api::ApiClient::Timings t;
        t.retryDelays = {std::chrono::milliseconds{5}, std::chrono::milliseconds{5},
                         std::chrono::milliseconds{5}};
        return t;
    }

    void setUpClient() {
        server = std::make_unique<FakeTenantServer>();
        client =
            std::make_unique<api::ApiClient>(server->baseUrl() + QStringLiteral("/vantrel"), fastTimings());
        client->setToken(QStringLiteral("tok-1"));
        expired = 0;
        QObject::connect(client.get(), &api::ApiClient::sessionExpired, [this] { ++expired; });
    }
    void tearDownClient() {
        client.reset();
        server.reset();
    }
    // Changes one time constant of the client.
    template <typename Field>
    void setTiming(Field api::ApiClient::Timings::*field, std::chrono::milliseconds value) {
        api::ApiClient::Timings t = client->timings();
        t.*field = value;
        client->setTimings(t);
    }

    // A client for an address where nothing listens.
    std::unique_ptr<api::ApiClient> unreachableClient() const {
        auto c = std::make_unique<api::ApiClient>(
            QStringLiteral("http://127.0.0.1:%1/vantrel").arg(closedPort()), fastTimings());
        c->setToken(QStringLiteral("tok-1"));
        return c;
    }

    // Runs `op` against a route answering `reply` and gives the request the server saw.
    std::optional<RecordedRequest> requestOf(const ApiOp& op, const QByteArray& method, const QString& path,
                                             const FakeReply& reply = FakeReply::json("{}")) {
        server->clearLog();
        server->on(method, apiPath(path), reply);
        try {
            await(op(*client));
        } catch (...) {
            // only the request matters here
        }
        return server->last(apiPath(path));
    }
};

} // namespace vantrel::test

Q_DECLARE_METATYPE(vantrel::test::ApiOp)
Q_DECLARE_METATYPE(vantrel::test::FakeReply)
