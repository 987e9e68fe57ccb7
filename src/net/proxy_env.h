#pragma once

#include <QString>
#include <QUrl>
#include <optional>

namespace vantrel::net {

// The proxy that the user's environment asks for to reach `url`, read the way libcurl reads it:
// "http_proxy" (lower case only) for http, "https_proxy"/"HTTPS_PROXY" for https, then
// "all_proxy"/"ALL_PROXY"; "no_proxy"/"NO_PROXY" (host names, domain suffixes, addresses,
// address ranges, "*") exempts a host. None when no proxy applies.
struct ProxyChoice {
    QString spec; // what libcurl is given, e.g. "http://proxy.corp:3128"
    QString host;
    quint16 port = 0;
};
std::optional<ProxyChoice> proxyFor(const QUrl& url);

// Whether `host` matches a no_proxy list.
bool proxyExempt(const QString& host, const QString& noProxy);

} // namespace vantrel::net
