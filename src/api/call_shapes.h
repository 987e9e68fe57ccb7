#pragma once

// The call shapes of the tenant-server transport. Each sends a Request through the client's
// retrying transport (network failures before the response head are retried three times, after
// the client's retry delays; no status is ever retried) and maps the reply its own way. A
// long-lived stream's request (Request::longLived) is sent once, on a connection of its own: its
// owner makes the next attempt.
//
// Lifetimes. Each shape takes what it needs from the client when it is called, so the client may
// go away while the call runs (its session-expired signal is then not emitted). The optional
// `context` guards the call: when the context is destroyed while the call runs, its request is
// cancelled (a pending retry too) and the awaiting caller gets a net::NetworkError of kind
// Cancelled; a result is never handed on for an object that has gone. Without a context the call
// runs to its end. The stream shapes take their context as the stream's parent: destroying it
// stops the stream, which then emits nothing further.
//
// Silence. A whole-response call (every shape here but the streams) that receives no byte for
// the client's silence limit fails with a time-out; that failure is not retried, because the
// server has the request and is not answering. A whole-response call that has not ended within
// the client's whole-call limit (all attempts and the whole body together: a reply that trickles)
// fails with a time-out as well. Streams may stay silent, and run, for as long as they like; their
// connections carry TCP keep-alive probes (the client's streamKeepAlive), so that a peer that
// vanished without a word fails the stream within about a minute.

#include "api/json.h"
#include "api/request.h"
#include "api/sse.h"
#include "net/http_types.h"
#include "net/network_error.h"

#include <QObject>
#include <qcoro/qcorotask.h>
#include <type_traits>

namespace vantrel::api {

class ApiClient;

// The failure texts. An error status fails with failureText() (api_error.h): "HTTP " + status
// and, when the body is a JSON object with an "error" (else "message") text, ": " and its first
// line, short and with its hidden characters marked; the start of the body goes to the log.

// How a plain stream reports a status of 400 or above.
enum class StreamErrorText {
    StatusAndBody, // failureText (body read for at most the drain limit)
    StatusOnly,    // "HTTP " + status (body drained for at most the drain limit)
};

// How a multipart upload reads a reply with a status of 400 or above.
enum class UploadReply {
    StatusFirst,  // as a JSON call: failureText, a 401 emitting sessionExpired() first
    ContentFirst, // the reply's own "error" text, else failureText; never emits sessionExpired()
};

// The whole response, whatever its status; the base of the shapes below and of the calls whose
// replies follow rules of their own (sign-in, the guest posts).
QCoro::Task<net::HttpResponse> fetch(ApiClient& client, const Request& request, QObject* context = nullptr);

// JSON call: the reply read by ApiClient::json; a 401 emits the client's sessionExpired() first.
QCoro::Task<Json> jsonCall(ApiClient& client, const Request& request, QObject* context = nullptr);
// Timed JSON call: a JSON call whose reply must arrive within the timed-call limit, retries
// included; past it the call fails with a time-out and the request itself runs on unread.
QCoro::Task<Json> timedJsonCall(ApiClient& client, const Request& request, QObject* context = nullptr);
// Quiet JSON call: every failure (network, time-out, ApiError, an unusable reply) gives
// `fallback`; a 401 still emits sessionExpired() first. Only a cancellation by the context's
// death still fails the call.
QCoro::Task<Json> quietJsonCall(ApiClient& client, const Request& request, Json fallback,
                                QObject* context = nullptr);
// The quiet rule over any JSON call (a timed one, for instance).
QCoro::Task<Json> quietly(QCoro::Task<Json> call, Json fallback);
// Error-key JSON call: a reply object holding a non-null "error" raises ApiError with that value's
// text (shownServerText), whatever the status; a 401 emits sessionExpired() and fails with
// "登录已失效，请重新登录" first; an error status without such a text fails as a JSON call fails.
QCoro::Task<Json> errorKeyJsonCall(ApiClient& client, const Request& request, QObject* context = nullptr);
// Blind post: neither the status nor the body is looked at; only a network failure that outlasts
// the retries reaches the caller.
QCoro::Task<> blindPost(ApiClient& client, const Request& request, QObject* context = nullptr);
// Multipart upload: one part "file" (application/octet-stream) holding `file`'s bytes, or the
// bytes of the file at its path (a file that cannot be read fails the call); the request's own
// headers (give it Accepts::Bare: only "Authorization"). A status of 400 or above fails as `rule`
// says; otherwise the body is decoded as strict UTF-8 and then as JSON (not JSON: FormatError).
QCoro::Task<Json> multipartUpload(ApiClient& client, const Request& request, net::MultipartFile file,
                                  QObject* context = nullptr, UploadReply rule = UploadReply::StatusFirst);

// The reply of a JSON call read by `reader` (a record's fromJson, read::records<T>, a lambda).
template <typename Reader>
auto readReply(QCoro::Task<Json> call, Reader reader)
    -> QCoro::Task<std::invoke_result_t<Reader, const Json&>> {
    const Json reply = co_await std::move(call);
    co_return reader(reply);
}

// Hooked stream: 401 drains the body (at most the drain limit), emits sessionExpired() and fails
// with "登录已失效，请重新登录"; another status of 400 or above fails with failureText; otherwise
// the body's events. Nothing is sent before the stream is started.
SseStream* hookedStream(ApiClient& client, const Request& request, QObject* parent = nullptr);
// Plain stream: never emits sessionExpired(); a status of 400 or above fails as `errors` says
// (a body that cannot be read leaves the status alone); otherwise the body's events.
SseStream* plainStream(ApiClient& client, const Request& request, StreamErrorText errors,
                       QObject* parent = nullptr);
// The opener behind plainStream, for a stream with further rules of its own.
SseStream::Opener plainStreamOpener(ApiClient& client, const Request& request, StreamErrorText errors);

} // namespace vantrel::api
