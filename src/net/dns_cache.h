#pragma once

#include "net/http_types.h"

#include <QHostAddress>
#include <QList>
#include <QMap>
#include <QSet>
#include <QString>
#include <QUrl>
#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <qcoro/qcorotask.h>

namespace vantrel::net {

// The process-wide DNS cache of the tenant-server connections: per host name, the addresses last
// looked up, walked round-robin (IPv4 first, then IPv6) by successive new connections of every
// client, and refreshed in the background at each new connection so that a connection never
// waits for a look-up while an address is known. Look-up failures are never reported: the
// connection then uses what is cached, or the name. Lives on the UI thread; never cleared by
// itself (no locks: a later store simply wins).
class DnsCache {
public:
    struct Timings {
        std::chrono::milliseconds lookupLimit{5000}; // one look-up, in the background or before connecting
    };

    static DnsCache& instance();

    const Timings& timings() const { return m_timings; }
    void setTimings(const Timings& timings) { m_timings = timings; }

    // The addresses stored for `host`, in the order the look-up gave them.
    QList<QHostAddress> addresses(const QString& host) const { return m_entries.value(host); }
    // Stores the addresses of `host`; an empty list leaves the entry as it was.
    void store(const QString& host, const QList<QHostAddress>& addresses);
    // Forgets the host's addresses and its round-robin position.
    void forget(const QString& host);
    // The host's round-robin position: none before its first pick.
    std::optional<int> cursor(const QString& host) const;

    // The address the next new connection to `host` uses: the stored ones ordered IPv4 first,
    // then IPv6, taken round-robin (the first pick takes the first). None when nothing is stored,
    // which leaves the position alone.
    std::optional<QHostAddress> next(const QString& host);

    // The hooks that make a request's connections use this cache: the engine is given the
    // stored addresses, and each new connection to a host name takes next() and starts a
    // background refresh of the entry.
    std::shared_ptr<const ConnectionHooks> connectionHooks();

    // Before a request to `url` starts: while nothing is stored for the host its connection goes
    // to (the proxy's, when the environment names one), looks that host up now, within the
    // look-up limit. Never fails; an address literal needs no look-up.
    QCoro::Task<> lookUpIfUnknown(QUrl url);

    static QList<QHostAddress> ipv4ThenIpv6(const QList<QHostAddress>& addresses);

private:
    DnsCache() = default;
    // Calls `done` once: with the addresses, or with nothing on failure or at the limit.
    void lookUp(const QString& host, std::function<void(QList<QHostAddress>)> done) const;
    void refreshInBackground(const QString& host);

    Timings m_timings;
    QMap<QString, QList<QHostAddress>> m_entries;
    QMap<QString, int> m_cursors;
    QSet<QString> m_refreshing;
    std::shared_ptr<const ConnectionHooks> m_hooks;
};

} // namespace vantrel::net
