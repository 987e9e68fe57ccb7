#pragma once

// The tenant of the walks on the fake tenant server: its accounts, digital employees, sessions,
// colleagues, groups and their histories (served page by page, newest first, as the real server
// does), the live streams the test writes to (the reply streams, the live events, the device
// channel), and the log of what the program sent. Every route checks the bearer token, so a
// revoked token is refused with 401 wherever the program uses it.
//
// Handlers run on the server's threads: the data is guarded by one lock, and the test changes it
// only through the members below.

#include "api/json.h"
#include "support/fake_tenant_server.h"

#include <QHash>
#include <QList>
#include <QSet>
#include <QString>
#include <memory>
#include <mutex>

namespace vantrel::test {

// JSON written with single quotes (easier to read in tests): every ' becomes ".
inline api::Json J(const char* text) {
    QByteArray bytes(text);
    bytes.replace('\'', '"');
    return api::parseJson(bytes).value();
}

class WalkTenant {
public:
    static constexpr int kPageSize = 20;
    static QString api(const QString& path) { return QStringLiteral("/vantrel/api") + path; }

    explicit WalkTenant(FakeTenantServer& server) : m_server(server) {
        chat = server.sse("POST", api(QStringLiteral("/chat")));
        events = server.sse("GET", api(QStringLiteral("/events")));
        device = server.sse("GET", api(QStringLiteral("/device-events")));
        route("POST", QStringLiteral("/auth/login"), [this](const RecordedRequest& r) { return login(r); });
        get(QStringLiteral("/auth/me"), [this](const QString& token) {
            const Account account = m_accounts.value(m_tokens.value(token));
            return api::Json{{"user", account.user},
                             {"tenant", {{"edition", account.edition.toStdString()}}}};
        });
        list(QStringLiteral("/chat/digital-employees"), &m_employees);
        list(QStringLiteral("/chat/sessions"), &m_sessions);
        list(QStringLiteral("/chat/peers"), &m_peers);
        list(QStringLiteral("/chat/groups"), &m_groups);
        route("GET", QStringLiteral("/directory"), [this](const RecordedRequest& r) { return directory(r); });
        get(QStringLiteral("/notifications/unread-count"), [this](const QString&) {
            return api::Json{{"count", m_unread}};
        });
        reply("GET", QStringLiteral("/intel/unread"), J("{'count':0,'latestAt':''}"));
        reply("GET", QStringLiteral("/reception/queue"), J("{'isReceptionist':false,'items':[]}"));
        reply("GET", QStringLiteral("/chat/pending-questions"), J("{'questions':[]}"));
        route("GET", QStringLiteral("/chat/generation-active"), [this](const RecordedRequest& r) {
            return FakeReply::json(
                api::dumpJson(api::Json{{"active", m_generating.contains(r.query.value("sid"))}}));
        });
        for (const char* path :
             {"/chat/cancel", "/chat/answer-question", "/chat/resolve-block-question",
              "/chat/cancel-question", "/agent/client/tool-stream", "/agent/client/tool-result"})
            reply("POST", QString::fromLatin1(path), J("{'ok':true}"));
    }

    // ---- accounts ------------------------------------------------------------------------------
    // An account that signs in with this password; each sign-in gets a new token,
    // "tok-" + the user name + "-" + the count of its sign-ins.
    void addAccount(const QString& username, const QString& password, const api::Json& user,
                    const QString& edition = QStringLiteral("standard")) {
        std::lock_guard lock(m_mutex);
        m_accounts.insert(username, {username, password, user, edition});
    }
    // A token that is not an account's but is accepted all the same (a guest session's).
    void acceptToken(const QString& token) {
        std::lock_guard lock(m_mutex);
        m_guests.insert(token);
    }
    // Every later call with a token this account has had is refused with 401.
    void revoke(const QString& username) {
        std::lock_guard lock(m_mutex);
        for (auto it = m_tokens.cbegin(); it != m_tokens.cend(); ++it)
            if (it.value() == username)
                m_revoked.insert(it.key());
    }
    // The token of the account's latest sign-in.
    QString tokenOf(const QString& username) const {
        std::lock_guard lock(m_mutex);
        return QStringLiteral("tok-%1-%2").arg(username).arg(m_signIns.value(username));
    }

    // ---- lists and conversations ---------------------------------------------------------------
    void setEmployees(api::Json list) { set(m_employees, std::move(list)); }
    void setSessions(api::Json list) { set(m_sessions, std::move(list)); }
    void setPeers(api::Json list) { set(m_peers, std::move(list)); }
    void setGroups(api::Json list) { set(m_groups, std::move(list)); }
    void setDirectory(api::Json list) { set(m_directory, std::move(list)); }
    void setUnread(qint64 count) {
        std::lock_guard lock(m_mutex);
        m_unread = count;
    }
    // A conversation's history, oldest first, at "/chat/<family>/<id>/messages" ("sessions",
    // "groups" or "peers"), served newest first in pages of kPageSize before "beforeId".
    void setHistory(const QString& family, qint64 id, QList<api::Json> oldestFirst) {
        const QString path = QStringLiteral("/chat/%1/%2/messages").arg(family).arg(id);
        {
            std::lock_guard lock(m_mutex);
            m_histories.insert(path, std::move(oldestFirst));
        }
        route("GET", path, [this, path](const RecordedRequest& r) { return page(path, r); });
    }
    void appendHistory(const QString& family, qint64 id, api::Json message) {
        std::lock_guard lock(m_mutex);
        m_histories[QStringLiteral("/chat/%1/%2/messages").arg(family).arg(id)].append(std::move(message));
    }
    // Whether the server says that the reply of this DE session is still being generated.
    void setGenerating(qint64 sessionId, bool generating) {
        std::lock_guard lock(m_mutex);
        if (generating)
            m_generating.insert(QString::number(sessionId));
        else
            m_generating.remove(QString::number(sessionId));
    }

    // ---- routes of the walks' own ------------------------------------------------------------
    // A route answered with a fixed JSON reply, once the caller's token is accepted.
    void reply(const QByteArray& method, const QString& path, const api::Json& json, int status = 200) {
        const QByteArray body = api::dumpJson(json);
        route(method, path, [body, status](const RecordedRequest&) { return FakeReply::json(body, status); });
    }
    // A route answered by a handler, once the caller's token is accepted.
    void route(const QByteArray& method, const QString& path, FakeTenantServer::Handler handler) {
        m_server.on(method, api(path), [this, handler = std::move(handler)](const RecordedRequest& r) {
            if (r.path != api(QStringLiteral("/auth/login")) && !accepted(r))
                return FakeReply::json(R"({"error":"unauthorized"})", 401);
            return handler(r);
        });
    }

    // ---- what the program sent ---------------------------------------------------------------
    QList<RecordedRequest> requests(const QString& path) const { return m_server.requests(api(path)); }
    int count(const QString& path) const { return m_server.count(api(path)); }
    // The body of the last request to a path, parsed (null when none).
    api::Json lastBody(const QString& path) const {
        const std::optional<RecordedRequest> r = m_server.last(api(path));
        return r ? api::parseJson(r->body).value_or(api::Json()) : api::Json();
    }
    // The paths of the requests since `from` (an index into the whole log), those under `prefix`.
    QStringList pathsSince(int from, const QString& prefix = QString()) const {
        QStringList out;
        const QList<RecordedRequest> all = m_server.requests();
        for (int i = from; i < all.size(); ++i) {
            const QString path = all[i].path.mid(api(QString()).size());
            if (path.startsWith(prefix))
                out << path;
        }
        return out;
    }
    // The same, only the paths named in `among`.
    QStringList pathsSince(int from, const QStringList& among) const {
        QStringList out;
        for (const QString& path : pathsSince(from))
            if (among.contains(path))
                out << path;
        return out;
    }
    int logSize() const { return int(m_server.requests().size()); }

    // The reply streams, the live events and the device channel, written by the test.
    std::shared_ptr<SseChannel> chat;   // POST /chat: a DE reply
    std::shared_ptr<SseChannel> events; // GET /events
    std::shared_ptr<SseChannel> device; // GET /device-events
    // From now on each client (each token) has a reply stream, live events and device channel of
    // its own, as two programs signed in to one account have; `chat`, `events` and `device` serve
    // nobody any more.
    void streamsByToken() {
        const auto tokenOf = [](const RecordedRequest& r) {
            const QByteArray header = r.header("Authorization");
            return r.query.contains(QStringLiteral("token")) ? r.query.value(QStringLiteral("token"))
                                                              : QString::fromUtf8(header.mid(7));
        };
        m_server.sseByClient("POST", api(QStringLiteral("/chat")), tokenOf);
        m_server.sseByClient("GET", api(QStringLiteral("/events")), tokenOf);
        m_server.sseByClient("GET", api(QStringLiteral("/device-events")), tokenOf);
    }
    std::shared_ptr<SseChannel> chatOf(const QString& token) const {
        return m_server.clientChannel("POST", api(QStringLiteral("/chat")), token);
    }
    std::shared_ptr<SseChannel> eventsOf(const QString& token) const {
        return m_server.clientChannel("GET", api(QStringLiteral("/events")), token);
    }
    static void sendJson(SseChannel& channel, const QByteArray& event, const api::Json& data) {
        channel.send(event, api::dumpJson(data));
    }

private:
    struct Account {
        QString username;
        QString password;
        api::Json user;
        QString edition;
    };

    bool accepted(const RecordedRequest& r) {
        const QByteArray header = r.header("Authorization");
        const QString token = QString::fromUtf8(header.startsWith("Bearer ") ? header.mid(7) : QByteArray());
        std::lock_guard lock(m_mutex);
        return (m_tokens.contains(token) && !m_revoked.contains(token)) || m_guests.contains(token);
    }

    FakeReply login(const RecordedRequest& r) {
        const api::Json body = api::parseJson(r.body).value_or(api::Json());
        const QString username = QString::fromStdString(body.value("username", std::string()));
        const QString password = QString::fromStdString(body.value("password", std::string()));
        std::lock_guard lock(m_mutex);
        if (!m_accounts.contains(username) || m_accounts.value(username).password != password)
            return FakeReply::json(R"({"error":"账号或密码错误"})", 401);
        const QString token = QStringLiteral("tok-%1-%2").arg(username).arg(++m_signIns[username]);
        m_tokens.insert(token, username);
        return FakeReply::json(api::dumpJson(api::Json{{"token", token.toStdString()}}));
    }

    // A GET whose reply is made under the lock for the caller's token.
    void get(const QString& path, std::function<api::Json(const QString& token)> make) {
        route("GET", path, [this, make = std::move(make)](const RecordedRequest& r) {
            const QString token = QString::fromUtf8(r.header("Authorization").mid(7));
            std::lock_guard lock(m_mutex);
            return FakeReply::json(api::dumpJson(make(token)));
        });
    }
    void list(const QString& path, const api::Json* value) {
        get(path, [value](const QString&) { return *value; });
    }
    void set(api::Json& field, api::Json value) {
        std::lock_guard lock(m_mutex);
        field = std::move(value);
    }

    // The colleagues whose name, user name or department holds the search text.
    FakeReply directory(const RecordedRequest& r) {
        const std::string search = r.query.value(QStringLiteral("search")).toStdString();
        std::lock_guard lock(m_mutex);
        api::Json hits = api::Json::array();
        for (const api::Json& p : m_directory) {
            for (const char* key : {"display_name", "username", "department"}) {
                if (p.value(key, std::string()).find(search) != std::string::npos) {
                    hits.push_back(p);
                    break;
                }
            }
        }
        return FakeReply::json(api::dumpJson(hits));
    }

    FakeReply page(const QString& path, const RecordedRequest& r) {
        std::lock_guard lock(m_mutex);
        const QList<api::Json>& all = m_histories[path];
        bool hasBefore = false;
        const qint64 before = r.query.value(QStringLiteral("beforeId")).toLongLong(&hasBefore);
        api::Json messages = api::Json::array();
        int i = int(all.size()) - 1;
        for (; i >= 0 && hasBefore && all[i].value("id", qint64(0)) >= before; --i) {
        }
        for (; i >= 0 && int(messages.size()) < kPageSize; --i)
            messages.push_back(all[i]);
        return FakeReply::json(api::dumpJson(api::Json{{"messages", messages}, {"hasMore", i >= 0}}));
    }

    FakeTenantServer& m_server;
    mutable std::mutex m_mutex;
    QHash<QString, Account> m_accounts; // by user name
    QHash<QString, QString> m_tokens;   // token → user name
    QHash<QString, int> m_signIns;      // by user name
    QSet<QString> m_revoked;
    QSet<QString> m_guests;
    api::Json m_employees = api::Json::array();
    api::Json m_sessions = api::Json::array();
    api::Json m_peers = api::Json::array();
    api::Json m_groups = api::Json::array();
    api::Json m_directory = api::Json::array();
    qint64 m_unread = 0;
    QHash<QString, QList<api::Json>> m_histories;
    QSet<QString> m_generating;
};

} // namespace vantrel::test
