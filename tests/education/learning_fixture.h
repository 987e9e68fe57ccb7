#pragma once

// Shared by the learning screens' tests: the fake tenant server, a signed-in session whose client
// talks to it (quick retries), and small helpers for the routes and the widgets.

#include "api/chat_records.h"
#include "api/json.h"
#include "core/session.h"
#include "support/fake_tenant_server.h"

#include <QAbstractButton>
#include <QLabel>
#include <QtTest>
#include <memory>

namespace vantrel::test {

class LearningFixture {
protected:
    std::unique_ptr<FakeTenantServer> server;
    std::shared_ptr<core::Session> session;

    static QString apiPath(const QString& path) { return QStringLiteral("/vantrel/api") + path; }

    void setUpSession() {
        using std::chrono::milliseconds;
        server = std::make_unique<FakeTenantServer>();
        core::Session::Timings t;
        t.api.retryDelays = {milliseconds{2}, milliseconds{2}, milliseconds{2}};
        t.device.reconnectDelay = milliseconds{60000};
        session = core::Session::create(server->baseUrl() + QStringLiteral("/vantrel"),
                                        QStringLiteral("tok-1"), {}, QStringLiteral("education"), t);
    }
    void tearDownSession() {
        session.reset();
        QTest::qWait(1);
        server.reset();
    }

    void route(const QByteArray& method, const QString& path, const api::Json& reply, int status = 200) {
        server->on(method, apiPath(path), FakeReply::json(api::dumpJson(reply), status));
    }
    int count(const QString& path) const { return server->count(apiPath(path)); }
    // The body of the last request to the path, parsed.
    api::Json lastBody(const QString& path) const {
        const std::optional<RecordedRequest> r = server->last(apiPath(path));
        if (!r)
            return api::Json();
        return api::parseJson(r->body).value_or(api::Json());
    }
};

// The child of `root` with this object name (and type), or null.
template <typename T = QWidget> T* child(QObject* root, const char* name) {
    return root->findChild<T*>(QLatin1String(name));
}

// Whether the widget is shown within its window (its own and every parent's visibility).
inline bool shown(const QWidget* w) {
    return w && w->isVisibleTo(w->window());
}

inline QString labelText(QObject* root, const char* name) {
    QLabel* l = child<QLabel>(root, name);
    return l ? l->text() : QString();
}

inline api::Json json(const char* text) {
    return *api::parseJson(QByteArray(text));
}

} // namespace vantrel::test

Q_DECLARE_METATYPE(vantrel::test::FakeReply)
Q_DECLARE_METATYPE(vantrel::api::Message)
Q_DECLARE_METATYPE(QList<vantrel::api::Json>)
Q_DECLARE_METATYPE(QList<qint64>)
