#pragma once

#include "net/http_stream.h"
#include "net/http_types.h"
#include "net/network_error.h"

#include <QObject>
#include <chrono>
#include <memory>
#include <qcoro/qcorotask.h>

namespace vantrel::net {

struct EngineSettings {
    std::chrono::milliseconds connectTimeout{15000};
    std::chrono::seconds idleTimeout{30};
    int maxConnectionsPerHost = 16;
};

// The process-wide HTTP engine: libcurl's multi interface driven by the Qt event loop of the
// thread that created it (the UI thread). HTTP/1.1, http and https only (also for redirects),
// TLS verified against the system store (or a CA file set for tests), no credentials to
// another origin after a redirect.
class HttpEngine : public QObject {
    Q_OBJECT
public:
    static HttpEngine& instance();

    // A new, not yet started stream.
    HttpStream* open(HttpRequest request, QObject* parent = nullptr);
    // Sends the request and gives the whole response (at most the request's maxBodyBytes).
    // Throws NetworkError.
    QCoro::Task<HttpResponse> fetch(HttpRequest request);

    // Replaces the trusted CA bundle (tests use their own throwaway CA). Empty: the system store.
    void setCaFile(const QString& path);
    QString caFile() const;

    const EngineSettings& settings() const;
    void setSettings(const EngineSettings& settings);

    // How many streams exist (opened and not yet destroyed), finished or not.
    int streamCount() const;

    ~HttpEngine() override;

private:
    friend class HttpStream;
    struct Private;
    HttpEngine();
    std::unique_ptr<Private> d;
};

} // namespace vantrel::net
