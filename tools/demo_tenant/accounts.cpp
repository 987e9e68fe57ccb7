// Which account signed a request: the demo company's own account, or one of another team's.
#include "demo.h"

namespace demo {

namespace {

std::function<std::optional<Signer>(const httplib::Request&)>& otherTeamSigner() {
    static std::function<std::optional<Signer>(const httplib::Request&)> signer;
    return signer;
}

} // namespace

void setOtherTeamSigner(std::function<std::optional<Signer>(const httplib::Request&)> signer) {
    otherTeamSigner() = std::move(signer);
}

Signer demoSigner(const Demo& demo) {
    return Signer{demo.tenant, demo.username, demo.user.value("id", 0LL),
                  demo.user.value("display_name", "")};
}

std::optional<Signer> signerOf(Demo& demo, const httplib::Request& req) {
    if (const auto& other = otherTeamSigner())
        if (std::optional<Signer> signer = other(req))
            return signer;
    // The demo company's token, checked as every route checks it; the refusal it would write
    // goes nowhere.
    httplib::Response unused;
    if (authorised(demo, req, unused))
        return demoSigner(demo);
    return std::nullopt;
}

std::optional<Signer> requireSigner(Demo& demo, const httplib::Request& req, httplib::Response& res) {
    if (!authorised(demo, req, res))
        return std::nullopt;
    std::optional<Signer> who = signerOf(demo, req);
    if (!who)
        sendJson(res, Json{{"error", "unauthorized"}}, 401);
    return who;
}

} // namespace demo
