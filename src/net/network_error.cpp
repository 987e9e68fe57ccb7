/*
 * Turns a failure kind and a target URL into the text a user reads, and strips query and fragment
 * from URLs for logs. forUrl joins the Chinese phrase for the kind, the host and port from
 * hostAndPort, and a detail cleaned of the URL's query, then builds the error from that text.
 * kindName gives a short English name for each kind.
 */
#include "net/network_error.h"

namespace vantrel::net {

NetworkError::NetworkError(Kind kind, const QString& text, bool connectionLost)
    : std::runtime_error(text.toStdString()), m_kind(kind), m_text(text), m_connectionLost(connectionLost) {}

QString NetworkError::kindName(Kind kind) {
    switch (kind) {
    case Kind::HostLookup:
        return QStringLiteral("host lookup");
    case Kind::Connect:
        return QStringLiteral("connect");
    case Kind::Timeout:
        return QStringLiteral("timeout");
    case Kind::Cancelled:
        return QStringLiteral("cancelled");
    case Kind::Tls:
        return QStringLiteral("tls");
    case Kind::Protocol:
        return QStringLiteral("protocol");
    }
    // Reached only when kind holds a value outside the enumerators, which yields an empty string.
    return {};
}

namespace {

QString kindText(NetworkError::Kind kind) {
    switch (kind) {
    case NetworkError::Kind::HostLookup:
        return QStringLiteral("无法解析服务器地址");
    case NetworkError::Kind::Connect:
        return QStringLiteral("无法连接服务器");
    case NetworkError::Kind::Timeout:
        return QStringLiteral("网络请求超时");
    case NetworkError::Kind::Cancelled:
        return QStringLiteral("请求已取消");
    case NetworkError::Kind::Tls:
        return QStringLiteral("安全连接失败");
    case NetworkError::Kind::Protocol:
        return QStringLiteral("网络传输出错");
    }
    return {};
}

} // namespace

QString NetworkError::hostAndPort(const QUrl& url) {
    QString host = url.host(QUrl::FullyEncoded);
    // An IPv6 literal holds colons, so it is bracketed to keep the port apart: host ::1 with https
    // gives "[::1]:443".
    if (host.contains(QLatin1Char(':')))
        host = QLatin1Char('[') + host + QLatin1Char(']');
    const bool secure = url.scheme().compare(QLatin1String("https"), Qt::CaseInsensitive) == 0;
    return host + QLatin1Char(':') + QString::number(url.port(secure ? 443 : 80));
}

NetworkError NetworkError::forUrl(Kind kind, const QUrl& url, QString detail, bool connectionLost) {
    // Both forms of the query are removed because the detail may quote it either way: query
    // "a=b%20c" is removed as written and again as "a=b c".
    const QString query = url.query(QUrl::FullyEncoded);
    if (!query.isEmpty())
        detail.replace(query, QString());
    const QString decodedQuery = url.query(QUrl::FullyDecoded);
    if (!decodedQuery.isEmpty())
        detail.replace(decodedQuery, QString());
    QString text = kindText(kind) + QStringLiteral("（") + hostAndPort(url) + QStringLiteral("）");
    if (!detail.isEmpty())
        text += QStringLiteral("：") + detail;
    return NetworkError(kind, text, connectionLost);
}

QString redactedUrl(const QString& url) {
    // cut is the first of '?' and '#' that is present, or -1 if neither is: for "/x#f?y", q is 4
    // and h is 2, so cut is 2 and the result is "/x".
    const int cut = [&] {
        const int q = url.indexOf(QLatin1Char('?'));
        const int h = url.indexOf(QLatin1Char('#'));
        if (q < 0)
            return h;
        if (h < 0)
            return q;
        return std::min(q, h);
    }();
    return cut < 0 ? url : url.left(cut);
}

} // namespace vantrel::net
