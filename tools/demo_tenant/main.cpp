// The demo tenant server: serves the tenant API under /vantrel/api on 127.0.0.1.
#include "demo.h"

#include <fcntl.h>
#include <sodium.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <sstream>

namespace demo {

namespace {

// The accounts' tokens of this run, and the file that keeps them across starts.
struct Tokens {
    std::string file;
    std::map<std::string, std::string> byAccount;
    bool added = false;
};

Tokens& tokens() {
    static Tokens t;
    return t;
}

[[noreturn]] void fail(const std::string& text) {
    std::fprintf(stderr, "demo tenant: %s\n", text.c_str());
    std::exit(1);
}

bool isToken(const std::string& text) {
    return text.size() == 32 && text.find_first_not_of("0123456789abcdef") == std::string::npos;
}

// Reads the token file, when there is one: a file of this user's own that nobody else may read,
// with lines "<account> <token>".
void loadTokens(const std::string& path) {
    tokens().file = path;
    const int fd = ::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0) {
        if (errno == ENOENT)
            return;
        fail("cannot read the token file " + path + ": " + std::strerror(errno));
    }
    struct stat st {};
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) || st.st_uid != ::geteuid() || (st.st_mode & 077) != 0) {
        ::close(fd);
        fail("the token file " + path + " must be a file of this user's own that nobody else may read (mode 0600)");
    }
    std::string text;
    char buf[4096];
    for (ssize_t n; (n = ::read(fd, buf, sizeof buf)) > 0;)
        text.append(buf, static_cast<size_t>(n));
    ::close(fd);
    std::istringstream lines(text);
    std::string account;
    std::string token;
    while (lines >> account >> token) {
        if (isToken(token))
            tokens().byAccount[account] = token;
    }
}

// Writes the tokens made by this run into the token file (mode 0600, replaced whole).
void saveTokens() {
    Tokens& t = tokens();
    if (t.file.empty() || !t.added)
        return;
    std::string text;
    for (const auto& [account, token] : t.byAccount)
        text += account + " " + token + "\n";
    const std::string temporary = t.file + ".new";
    ::unlink(temporary.c_str());
    const int fd = ::open(temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd < 0 || ::write(fd, text.data(), text.size()) != static_cast<ssize_t>(text.size()) || ::close(fd) != 0 ||
        ::rename(temporary.c_str(), t.file.c_str()) != 0)
        fail("cannot write the token file " + t.file + ": " + std::strerror(errno));
}

} // namespace

std::string tokenOf(const std::string& account) {
    Tokens& t = tokens();
    if (const auto it = t.byAccount.find(account); it != t.byAccount.end())
        return it->second;
    t.added = true;
    return t.byAccount[account] = freshToken();
}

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
        else if (std::strcmp(argv[i], "--token-file") == 0 && i + 1 < argc)
            demo::loadTokens(argv[++i]);
    }
    demo::Demo d;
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
    demo::saveTokens();
    // The caller (scripts/demo) reads this run's token for the hand-played pushes from here, and
    // knows from the next line that this process serves the port.
    std::printf("demo token: %s\n", d.token.c_str());
    std::printf("demo tenant on http://127.0.0.1:%d/vantrel\n", port);
    std::printf("demo sign-in: team \"%s\", account \"%s\", password \"%s\"\n", d.tenant.c_str(),
                d.username.c_str(), d.password.c_str());
    std::fflush(stdout);
    return d.server.listen_after_bind() ? 0 : 1;
}
