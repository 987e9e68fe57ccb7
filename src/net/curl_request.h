#pragma once

// Inside the engine: how one request is told to libcurl.

#include "net/http_engine.h"
#include "net/http_types.h"
#include "net/network_error.h"
#include "net/proxy_env.h"

#include <QByteArray>
#include <QUrl>
#include <curl/curl.h>
#include <optional>

namespace vantrel::net::detail {

// Where one hop of a request goes and how; each redirect makes the next hop.
struct Hop {
    QUrl url;
    QByteArray wireUrl; // the text handed to libcurl
    QByteArray method;
    bool withBody = true;     // false once a redirect has turned the request into a GET
    bool crossOrigin = false; // a redirect has left the first scheme, host and port
    std::optional<ProxyChoice> proxy;

    // What the connection hook is told: the proxy when there is one, else the URL's host and port.
    ConnectTarget connectTarget() const;
};

// What libcurl reports while a hop runs.
class TransferListener {
public:
    virtual bool headerLine(QByteArray line) = 0; // false aborts the transfer
    virtual void bodyBytes(const char* data, size_t size) = 0;

protected:
    ~TransferListener() = default;
};

// A request's configuration on its own libcurl easy handle: every option of the current hop, and
// the header list, address list and multipart body that those options point into.
class CurlRequest {
public:
    // `request` and `listener` outlive this; `owner` is what the multi loop finds the handle by.
    CurlRequest(const HttpRequest& request, TransferListener* listener, void* owner);
    ~CurlRequest();
    CurlRequest(const CurlRequest&) = delete;
    CurlRequest& operator=(const CurlRequest&) = delete;

    CURL* handle() const { return m_easy; }

    // Resets the handle and sets every option for `hop`. Gives the failure when the request cannot
    // be sent as described (a file part that cannot be read).
    std::optional<NetworkError> configure(const Hop& hop, const EngineSettings& settings,
                                          const QString& caFile);

    // The failure of a finished transfer in the engine's kinds and words.
    NetworkError failure(CURLcode rc) const;

private:
    std::optional<NetworkError> setBody();
    void setHeaders();
    void setKnownAddresses();

    static size_t onHeader(char* buffer, size_t size, size_t count, void* userdata);
    static size_t onWrite(char* buffer, size_t size, size_t count, void* userdata);
    static curl_socket_t onOpenSocket(void* clientp, curlsocktype purpose, curl_sockaddr* address);
    static int onCloseSocket(void* clientp, curl_socket_t socket);
    // The connection is ready (new or reused), before the request is sent on it.
    static int onConnectionReady(void* clientp, char* peerIp, char* localIp, int peerPort, int localPort);

    const HttpRequest& m_request;
    TransferListener* m_listener;
    void* m_owner;
    Hop m_hop;
    CURL* m_easy = nullptr;
    curl_slist* m_headerList = nullptr;
    curl_slist* m_resolveList = nullptr;
    curl_mime* m_mime = nullptr;
    char m_errorBuffer[CURL_ERROR_SIZE] = {};
};

} // namespace vantrel::net::detail
