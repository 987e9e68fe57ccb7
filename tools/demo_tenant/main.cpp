// The demo tenant server: serves the tenant API under /vantrel/api on 127.0.0.1.
#include "demo.h"

#include <sodium.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace demo {

std::string freshToken() {
    if (sodium_init() < 0) {
        std::fprintf(stderr, "demo tenant: libsodium is not usable; no tokens can be made\n");
        std::exit(1);
    }
    unsigned char bytes[16];
    randombytes_buf(bytes, sizeof bytes);
    std::string hex(sizeof bytes * 2 + 1, '\0');
    sodium_bin2hex(hex.data(), hex.size(), bytes, sizeof bytes);
    hex.pop_back();
    return hex;
}

void sendJson(httplib::Response& res, const Json& value, int status) {
    res.status = status;
    res.set_content(value.dump(), "application/json; charset=utf-8");
}

bool authorised(Demo& demo, const httplib::Request& req, httplib::Response& res) {
    std::string expected = "Bearer " + demo.token;
    if (req.get_header_value("Authorization") == expected)
        return true;
    if (req.has_param("token") && req.get_param_value("token") == demo.token)
        return true;
    if (demo.otherTeamSignedIn && demo.otherTeamSignedIn(req))
        return true;
    sendJson(res, Json{{"error", "unauthorized"}}, 401);
    return false;
}

std::string isoTime(std::time_t t) {
    char buf[32];
    std::tm tm{};
    gmtime_r(&t, &tm);
    std::strftime(buf, sizeof buf, "%Y-%m-%dT%H:%M:%SZ", &tm);
    return buf;
}

std::string minutesAgo(int minutes) {
    return isoTime(std::time(nullptr) - minutes * 60);
}

std::string frame(const std::string& event, const Json& data) {
    return "event: " + event + "\ndata: " + data.dump() + "\n\n";
}

std::vector<std::string> tokensOf(const std::string& text) {
    std::vector<std::string> out;
    std::string piece;
    int chars = 0;
    for (size_t i = 0; i < text.size();) {
        const unsigned char c = static_cast<unsigned char>(text[i]);
        const size_t len = c < 0x80 ? 1 : (c >> 5) == 6 ? 2 : (c >> 4) == 14 ? 3 : 4;
        piece += text.substr(i, len);
        i += len;
        if (++chars == 3 || c == '\n') {
            out.push_back(piece);
            piece.clear();
            chars = 0;
        }
    }
    if (!piece.empty())
        out.push_back(piece);
    return out;
}

Json historyPage(const Json& oldestFirst, const httplib::Request& req, size_t pageSize) {
    // Older is earlier in the list, not a smaller id: the histories are kept in the order they
    // were written, whatever their ids.
    size_t end = oldestFirst.size();
    if (req.has_param("beforeId")) {
        const long long before = std::atoll(req.get_param_value("beforeId").c_str());
        end = 0; // an id the history does not hold has nothing before it
        for (size_t i = 0; i < oldestFirst.size(); ++i)
            if (oldestFirst[i].value("id", 0LL) == before) {
                end = i;
                break;
            }
    }
    const size_t begin = end > pageSize ? end - pageSize : 0;
    Json page = Json::array();
    for (size_t i = end; i > begin; --i)
        page.push_back(oldestFirst[i - 1]);
    return Json{{"messages", page}, {"hasMore", begin > 0}};
}

} // namespace demo

int main(int argc, char** argv) {
    int port = 8765;
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--port") == 0 && i + 1 < argc)
            port = std::atoi(argv[++i]);
    }
    demo::Demo d;
    // A caller that restarts the tenant under the same sign-in (the recovery benchmark) names
    // the demo account's token; otherwise each run makes its own.
    if (const char* token = std::getenv("VANTREL_DEMO_TOKEN"); token && *token)
        d.token = token;
    d.user = {{"id", 1},
              {"username", d.username},
              {"display_name", "演示用户"},
              {"role", "admin"},
              {"department", "产品部"}};
    d.tenantInfo = {{"slug", d.tenant}, {"name", "岚序演示企业"}, {"edition", "standard"}};
    // Long-lived event streams each hold a worker; leave room for the ordinary requests.
    d.server.new_task_queue = [] { return new httplib::ThreadPool(32); };
    demo::registerAuthRoutes(d);
    demo::registerDeviceRoutes(d);
    demo::registerDistRoutes(d, argc, argv);
    demo::registerLiveRoutes(d);
    demo::registerChatRoutes(d);
    demo::registerUploadRoutes(d);
    demo::registerGroupRoutes(d);
    demo::registerFeedbackRoutes(d);
    demo::registerIntelRoutes(d);
    demo::registerReceptionRoutes(d);
    demo::registerWorkflowRoutes(d);
    demo::registerEducationRoutes(d);
    // Port 0 takes any free port; the line below names the one taken.
    const int bound = port == 0 ? d.server.bind_to_any_port("127.0.0.1")
                                : (d.server.bind_to_port("127.0.0.1", port) ? port : -1);
    if (bound <= 0) {
        std::fprintf(stderr, "demo tenant: cannot listen on port %d\n", port);
        return 1;
    }
    port = bound;
    for (const auto& publish : d.whenBound)
        publish();
    // The caller (scripts/demo) reads this run's token for the hand-played pushes from here, and
    // knows from the next line that this process serves the port.
    std::printf("demo token: %s\n", d.token.c_str());
    std::printf("demo tenant on http://127.0.0.1:%d/vantrel\n", port);
    std::printf("demo sign-in: team \"%s\", account \"%s\", password \"%s\"\n", d.tenant.c_str(),
                d.username.c_str(), d.password.c_str());
    std::fflush(stdout);
    return d.server.listen_after_bind() ? 0 : 1;
}
