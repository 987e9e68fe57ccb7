/*
 * Reads proxy settings from the environment and decides, per URL, whether a proxy applies and
 * which one. proxyFor first checks the no_proxy list through proxyExempt, then picks a spec by the
 * URL's scheme, falls back to all_proxy, and parses the spec into host and port. proxyExempt
 * normalises the host and tests it against each list entry as an address, a subnet or a domain
 * suffix.
 */
#include "net/proxy_env.h"

#include <QHostAddress>
#include <QRegularExpression>
#include <QStringList>

namespace vantrel::net {

namespace {

QString env(const char* name) {
    // Values are trimmed, so a variable holding only spaces counts as unset.
    return qEnvironmentVariable(name).trimmed();
}

// Returns the first non-empty value in the order given, so the lower-case name wins when both are
// set.
QString firstEnv(std::initializer_list<const char*> names) {
    for (const char* n : names) {
        const QString v = env(n);
        if (!v.isEmpty())
            return v;
    }
    return {};
}

} // namespace

bool proxyExempt(const QString& rawHost, const QString& noProxy) {
    QString host = rawHost.toLower();
    // Brackets are removed so that "[::1]" parses as an address, and trailing dots of a fully
    // qualified name are dropped before comparing.
    if (host.startsWith(QLatin1Char('[')) && host.endsWith(QLatin1Char(']')))
        host = host.mid(1, host.size() - 2);
    while (host.endsWith(QLatin1Char('.')))
        host.chop(1);
    // Null for a host name, which sends matching to the suffix test below; an address host is
    // compared only with address and range entries.
    const QHostAddress hostAddress(host);
    // Entries are split on commas, whitespace or both, and empty pieces are skipped.
    const QStringList entries =
        noProxy.split(QRegularExpression(QStringLiteral("[,\\s]+")), Qt::SkipEmptyParts);
    for (QString entry : entries) {
        entry = entry.toLower();
        if (entry == QLatin1String("*"))
            return true;
        if (!hostAddress.isNull()) {
            if (entry.contains(QLatin1Char('/'))) {
                const auto subnet = QHostAddress::parseSubnet(entry);
                if (!subnet.first.isNull() && hostAddress.isInSubnet(subnet))
                    return true;
                // A range entry that fails to parse or to match never falls through to name
                // matching.
                continue;
            }
            QString bare = entry;
            if (bare.startsWith(QLatin1Char('[')) && bare.endsWith(QLatin1Char(']')))
                bare = bare.mid(1, bare.size() - 2);
            if (QHostAddress(bare) == hostAddress)
                return true;
            continue;
        }
        // With dots stripped, ".example.com" and "example.com" both exempt example.com and
        // a.example.com but not badexample.com, because the suffix test needs a dot before the
        // entry.
        while (entry.startsWith(QLatin1Char('.')))
            entry.remove(0, 1);
        while (entry.endsWith(QLatin1Char('.')))
            entry.chop(1);
        if (entry.isEmpty())
            continue;
        if (host == entry || host.endsWith(QLatin1Char('.') + entry))
            return true;
    }
    return false;
}

std::optional<ProxyChoice> proxyFor(const QUrl& url) {
    const QString scheme = url.scheme().toLower();
    const QString noProxy = firstEnv({"no_proxy", "NO_PROXY"});
    if (!noProxy.isEmpty() && proxyExempt(url.host(), noProxy))
        return std::nullopt;

    QString spec;
    // Upper-case HTTP_PROXY is ignored on purpose (a CGI environment can set it from a header).
    if (scheme == QLatin1String("http"))
        spec = env("http_proxy");
    else if (scheme == QLatin1String("https"))
        spec = firstEnv({"https_proxy", "HTTPS_PROXY"});
    if (spec.isEmpty())
        spec = firstEnv({"all_proxy", "ALL_PROXY"});
    if (spec.isEmpty())
        return std::nullopt;

    const QString withScheme = spec.contains(QLatin1String("://")) ? spec : QStringLiteral("http://") + spec;
    const QUrl proxyUrl(withScheme);
    if (!proxyUrl.isValid() || proxyUrl.host().isEmpty())
        return std::nullopt;
    const QString pscheme = proxyUrl.scheme().toLower();
    // Without an explicit port, an https proxy uses 443 and any other scheme 1080.
    const int defaultPort = pscheme == QLatin1String("https") ? 443 : 1080;
    ProxyChoice choice;
    choice.spec = withScheme;
    choice.host = proxyUrl.host();
    choice.port = static_cast<quint16>(proxyUrl.port(defaultPort));
    return choice;
}

} // namespace vantrel::net
