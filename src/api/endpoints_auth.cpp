// Sign-in and profile: /auth/login, /auth/me, /auth/change-password.
#include "api/api_client.h"
#include "api/call_shapes.h"
#include "api/json_read.h"
#include "api/strict_utf8.h"
#include "api/user.h"

#include <QPointer>

namespace vantrel::api {

namespace {

// A reply that is not JSON came from something other than the tenant's interface.
QString notAnInterfaceReply(int status) {
    return QStringLiteral("服务器返回了非接口数据（HTTP %1）。通常是「服务器地址」填写有误，请点右上角 ⚙ "
                          "检查：SaaS 应为 %2（不要带 /api、/auth 等后缀）")
        .arg(status)
        .arg(ApiClient::defaultServer());
}

} // namespace

QCoro::Task<LoginResult> Endpoints::login(QString tenantSlug, QString username, QString password) {
    const Json body{
        {"tenantSlug", sstr(tenantSlug)}, {"username", sstr(username)}, {"password", sstr(password)}};
    // Sign-in carries no bearer token, even when this client holds one, and its reply is not read
    // by json(): a 401 here is a refused password, not an expired session.
    const Request request = Request::post(QStringLiteral("/auth/login"), body).as(Credential::none());
    const QPointer<ApiClient> self(&client());
    const net::HttpResponse response = co_await fetch(client(), request, owner());
    const int status = response.head.status;
    // A refusal is read only as far as its words: its size says nothing.
    if (status >= 400) {
        const ErrorReply refusal = readErrorReply(response.body);
        if (!refusal.isJson)
            throw ApiError(notAnInterfaceReply(status));
        if (const std::optional<QString> error = shownError(refusal))
            throw ApiError(*error);
        throw ApiError(QStringLiteral("登录失败（HTTP %1）").arg(status));
    }
    const std::optional<Json> reply = parseJson(strictUtf8(response.body));
    if (!reply)
        throw ApiError(notAnInterfaceReply(status));
    if (const Json& error = read::at(*reply, "error"); !error.is_null())
        throw ApiError(shownServerText(read::textOf(error).value_or(QString())));
    const Json& token = read::at(*reply, "token");
    if (!token.is_string())
        throw FormatError(QStringLiteral("服务器回复中没有登录令牌"));
    LoginResult result{qstr(token.get<std::string>())};
    if (self)
        self->setToken(result.token);
    co_return result;
}

QCoro::Task<Json> Endpoints::meRaw() {
    const Request request = Request::get(QStringLiteral("/auth/me"));
    const Json reply = co_await jsonCall(client(), request, owner());
    co_return reply.is_object() ? reply : Json::object();
}

QCoro::Task<> Endpoints::changePassword(QString currentPassword, QString newPassword) {
    const Json body{{"currentPassword", sstr(currentPassword)}, {"newPassword", sstr(newPassword)}};
    const Request request = Request::post(QStringLiteral("/auth/change-password"), body);
    co_await errorKeyJsonCall(client(), request, owner());
}

} // namespace vantrel::api
