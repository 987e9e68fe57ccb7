/*
 * Keeps per-host address lists for the engine's connections and hands them out round-robin, IPv4
 * before IPv6. connectionHooks() ties the cache to requests: knownAddresses gives libcurl the
 * stored list, and chooseAddress takes next() for each new connection and starts a background
 * refresh. lookUpIfUnknown() waits for a look-up only while nothing is stored. Every look-up goes
 * through lookUp(), which calls back at most once, whichever of reply, failure or time limit comes
 * first. An empty result never overwrites a stored entry.
 */
#include "net/dns_cache.h"

#include "net/proxy_env.h"
#include "platform/async.h"

#include <QCoreApplication>
#include <QHostInfo>
#include <QTimer>

namespace vantrel::net {

namespace {

bool isAddressLiteral(const QString& host) {
    return !QHostAddress(host).isNull();
}

// The host a connection to `url` is opened to: the proxy's when the environment names one.
QString connectHost(const QUrl& url) {
    if (const auto proxy = proxyFor(url))
        return proxy->host;
    return url.host();
}

} // namespace

DnsCache& DnsCache::instance() {
    static DnsCache cache;
    return cache;
}

void DnsCache::store(const QString& host, const QList<QHostAddress>& addresses) {
    if (!addresses.isEmpty())
        m_entries[host] = addresses;
}

void DnsCache::forget(const QString& host) {
    m_entries.remove(host);
    m_cursors.remove(host);
}

std::optional<int> DnsCache::cursor(const QString& host) const {
    const auto it = m_cursors.constFind(host);
    if (it == m_cursors.cend())
        return std::nullopt;
    return *it;
}

QList<QHostAddress> DnsCache::ipv4ThenIpv6(const QList<QHostAddress>& addresses) {
    QList<QHostAddress> v4, v6;
    for (const QHostAddress& a : addresses) {
        if (a.protocol() == QAbstractSocket::IPv4Protocol)
            v4 << a;
        else if (a.protocol() == QAbstractSocket::IPv6Protocol)
            v6 << a;
    }
    return v4 + v6;
}

std::optional<QHostAddress> DnsCache::next(const QString& host) {
    // The order is rebuilt on each call, and store() leaves the cursor alone, so a refreshed list
    // is indexed by the old position.
    const QList<QHostAddress> ordered = ipv4ThenIpv6(m_entries.value(host));
    if (ordered.isEmpty())
        return std::nullopt;
    const auto it = m_cursors.find(host);
    // The first pick starts at 0; otherwise it is the last position plus one. With three addresses
    // and a cursor of 4, position 5 picks index 5 % 3 = 2.
    int position = it == m_cursors.end() ? 0 : *it + 1;
    if (position < 0)
        position = 0; // after two billion connections
    m_cursors[host] = position;
    return ordered.at(position % ordered.size());
}

void DnsCache::lookUp(const QString& host, std::function<void(QList<QHostAddress>)> done) const {
    // Shared by the reply and the timer callbacks, so whichever runs first sets finished and the
    // other does nothing.
    struct State {
        std::function<void(QList<QHostAddress>)> done;
        bool finished = false;
        int id = -1;
    };
    QObject* context = QCoreApplication::instance();
    // Without an application object there is nothing to run the look-up or timer on, so done gets
    // an empty list at once.
    if (!context) {
        done({});
        return;
    }
    auto state = std::make_shared<State>();
    state->done = std::move(done);
    state->id = QHostInfo::lookupHost(host, context, [state](const QHostInfo& info) {
        if (state->finished)
            return;
        state->finished = true;
        state->done(info.error() == QHostInfo::NoError ? info.addresses() : QList<QHostAddress>{});
    });
    // A reply after the limit is ignored.
    QTimer::singleShot(m_timings.lookupLimit, context, [state] {
        if (state->finished)
            return;
        state->finished = true;
        QHostInfo::abortHostLookup(state->id);
        state->done({});
    });
}

void DnsCache::refreshInBackground(const QString& host) {
    // At most one refresh per host at a time; the mark is removed whenever lookUp calls back, even
    // with nothing.
    if (m_refreshing.contains(host))
        return;
    m_refreshing.insert(host);
    lookUp(host, [this, host](QList<QHostAddress> addresses) {
        m_refreshing.remove(host);
        store(host, addresses);
    });
}

std::shared_ptr<const ConnectionHooks> DnsCache::connectionHooks() {
    if (!m_hooks) {
        auto hooks = std::make_shared<ConnectionHooks>();
        hooks->knownAddresses = [this](const QString& host) { return ipv4ThenIpv6(addresses(host)); };
        hooks->chooseAddress = [this](const ConnectTarget& target) -> std::optional<QHostAddress> {
            // A literal needs no pick; returning nothing keeps the address libcurl chose.
            if (isAddressLiteral(target.host))
                return std::nullopt;
            refreshInBackground(target.host);
            return next(target.host);
        };
        m_hooks = std::move(hooks);
    }
    return m_hooks;
}

QCoro::Task<> DnsCache::lookUpIfUnknown(QUrl url) {
    const QString host = connectHost(url);
    if (host.isEmpty() || isAddressLiteral(host) || !m_entries.value(host).isEmpty())
        co_return;
    // Opened in every outcome of lookUp, so the wait ends within the look-up limit.
    auto looked = std::make_shared<Latch>();
    lookUp(host, [this, host, looked](QList<QHostAddress> addresses) {
        store(host, addresses);
        looked->open();
    });
    co_await looked->wait();
}

} // namespace vantrel::net
