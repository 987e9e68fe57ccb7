#include "net/network_error.h"

#include <QUrl>

namespace vantrel::net {

NetworkError::NetworkError(Kind kind, const QString& text, bool connectionLost)
    : std::runtime_error(text.toStdString()), m_kind(kind), m_text(text), m_connectionLost(connectionLost) {}

QString NetworkError::kindName(Kind kind) {
    switch (kind) {
    case Kind::HostLookup: return QStringLiteral("host lookup");
    case Kind::Connect: return QStringLiteral("connect");
    case Kind::Timeout: return QStringLiteral("timeout");
    case Kind::Cancelled: return QStringLiteral("cancelled");
    case Kind::Tls: return QStringLiteral("tls");
    case Kind::Protocol: return QStringLiteral("protocol");
    }
    return {};
}

QString redactedUrl(const QString& url) {
    const int cut = [&] {
        const int q = url.indexOf(QLatin1Char('?'));
        const int h = url.indexOf(QLatin1Char('#'));
        if (q < 0) return h;
        if (h < 0) return q;
        return std::min(q, h);
    }();
    return cut < 0 ? url : url.left(cut);
}

} // namespace vantrel::net
