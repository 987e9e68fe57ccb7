// The demo tenant server: serves the tenant API under /vantrel/api on 127.0.0.1.
#include "demo.h"

#include <fcntl.h>
#if defined(__GLIBC__)
#include <malloc.h>
#endif
#include <sodium.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <mutex>
#include <sstream>
#include <vector>

namespace demo {

namespace {

// The run's tokens, secrets and how far its ids have gone, and the file that keeps them across
// starts: lines "<name> <value>".
struct RunFile {
    std::mutex mutex;
    std::string path;
    std::map<std::string, std::string> values;
    bool changed = false; // since it was read
    bool serving = false; // the port is served: a change is written at once
};

RunFile& runFile() {
    static RunFile f;
    return f;
}

[[noreturn]] void fail(const std::string& text) {
    std::fprintf(stderr, "demo tenant: %s\n", text.c_str());
    std::exit(1);
}

bool isHex(const std::string& text, size_t digits) {
    return text.size() == digits && text.find_first_not_of("0123456789abcdef") == std::string::npos;
}

// Reads the token file, when there is one: a regular file of this user's own that nobody else
// may read. It is opened without waiting (a FIFO would wait for a writer) and without following
// a link, and refused when it is anything but such a file.
void loadRunFile(const std::string& path) {
    runFile().path = path;
    const int fd = ::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) {
        if (errno == ENOENT)
            return;
        fail("cannot read the token file " + path + ": " + std::strerror(errno));
    }
    struct stat st {};
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) || st.st_uid != ::geteuid() ||
        (st.st_mode & 077) != 0) {
        ::close(fd);
        fail("the token file " + path +
             " must be a file of this user's own that nobody else may read (mode 0600)");
    }
    std::string text;
    char buf[4096];
    for (ssize_t n; (n = ::read(fd, buf, sizeof buf)) > 0;)
        text.append(buf, static_cast<size_t>(n));
    ::close(fd);
    std::istringstream lines(text);
    std::string name;
    std::string value;
    while (lines >> name >> value)
        runFile().values[name] = value;
}

// Writes the run file (mode 0600, replaced whole) when something changed. Called with its lock.
void writeRunFile(RunFile& f) {
    if (f.path.empty() || !f.changed)
        return;
    std::string text;
    for (const auto& [name, value] : f.values)
        text += name + " " + value + "\n";
    const std::string temporary = f.path + ".new";
    ::unlink(temporary.c_str());
    const int fd = ::open(temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd < 0 || ::write(fd, text.data(), text.size()) != static_cast<ssize_t>(text.size()) ||
        ::close(fd) != 0 || ::rename(temporary.c_str(), f.path.c_str()) != 0)
        fail("cannot write the token file " + f.path + ": " + std::strerror(errno));
    f.changed = false;
}

// The port is served: what the run made joins the file, and so does whatever it makes later.
void serveRunFile() {
    RunFile& f = runFile();
    std::lock_guard lock(f.mutex);
    f.serving = true;
    writeRunFile(f);
}

// A value of the run file that `valid` accepts, else `make`'s, kept.
std::string kept(const std::string& name, const std::function<bool(const std::string&)>& valid,
                 const std::function<std::string()>& make) {
    RunFile& f = runFile();
    std::lock_guard lock(f.mutex);
    if (const auto it = f.values.find(name); it != f.values.end() && valid(it->second))
        return it->second;
    f.changed = true;
    f.values[name] = make();
    if (f.serving)
        writeRunFile(f);
    return f.values[name];
}

// Ids are handed out from blocks: the file keeps where the next block begins, and a block is
// written there before its first id is given, so that no later start gives an id of it again.
constexpr long long kFirstId = 1000000;
constexpr long long kIdBlock = 1000000;

struct Ids {
    std::mutex mutex;
    long long next = 0;
    long long end = 0;
};

Ids& ids() {
    static Ids i;
    return i;
}

} // namespace

std::string tokenOf(const std::string& account) {
    return kept(
        account, [](const std::string& value) { return isHex(value, 32); }, freshToken);
}

std::string keptSecret(const std::string& name, const std::function<bool(const std::string&)>& valid,
                       const std::function<std::string()>& make) {
    return kept(name, valid, make);
}

long long freshId() {
    Ids& i = ids();
    std::lock_guard lock(i.mutex);
    if (i.next == i.end) {
        RunFile& f = runFile();
        std::lock_guard fileLock(f.mutex);
        long long start = kFirstId;
        if (const auto it = f.values.find("next-id");
            it != f.values.end() && !it->second.empty() && it->second.size() < 18 &&
            it->second.find_first_not_of("0123456789") == std::string::npos)
            start = std::max(start, std::atoll(it->second.c_str()));
        i.next = start;
        i.end = start + kIdBlock;
        f.values["next-id"] = std::to_string(i.end);
        f.changed = true;
        if (f.serving)
            writeRunFile(f);
    }
    return i.next++;
}

std::string randomHex(size_t bytes) {
    if (sodium_init() < 0) {
        std::fprintf(stderr, "demo tenant: libsodium is not usable; no tokens can be made\n");
        std::exit(1);
    }
    std::vector<unsigned char> raw(bytes);
    randombytes_buf(raw.data(), raw.size());
    std::string hex(raw.size() * 2 + 1, '\0');
    sodium_bin2hex(hex.data(), hex.size(), raw.data(), raw.size());
    hex.pop_back();
    return hex;
}

std::string freshToken() {
    return randomHex(16);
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
    freshenAddresses(page);
    return Json{{"messages", page}, {"hasMore", begin > 0}};
}

} // namespace demo

namespace {

// A positive whole number given to an option; the run ends with a word when it is not one.
long long positive(const char* option, const char* value) {
    char* end = nullptr;
    const long long n = std::strtoll(value, &end, 10);
    if (end == value || *end != '\0' || n <= 0)
        demo::fail(std::string(option) + " takes a positive whole number, not \"" + value + "\"");
    return n;
}

} // namespace

int main(int argc, char** argv) {
#if defined(__GLIBC__)
    // An upload's bytes (megabytes each) are given back to the system once the file is dropped
    // or refused. Left to itself glibc raises the size it maps apart to the largest block freed
    // so far, and keeps later uploads in its heaps, where what they leave stays the tenant's.
    mallopt(M_MMAP_THRESHOLD, 256 * 1024);
#endif
    int port = 8765;
    demo::Settings settings;
    for (int i = 1; i < argc; ++i) {
        const char* option = argv[i];
        const bool valued = i + 1 < argc;
        if (std::strcmp(option, "--port") == 0 && valued)
            port = std::atoi(argv[++i]);
        else if (std::strcmp(option, "--token-file") == 0 && valued)
            demo::loadRunFile(argv[++i]);
        else if (std::strcmp(option, "--keep-alive") == 0 && valued)
            settings.keepAlive = std::chrono::milliseconds(positive(option, argv[++i]));
        else if (std::strcmp(option, "--streams-per-account") == 0 && valued)
            settings.streamsPerAccount = static_cast<size_t>(positive(option, argv[++i]));
        else if (std::strcmp(option, "--read-timeout") == 0 && valued)
            settings.readTimeout = std::chrono::milliseconds(positive(option, argv[++i]));
        else if (std::strcmp(option, "--upload-quota") == 0 && valued)
            settings.uploadQuota = static_cast<size_t>(positive(option, argv[++i]));
        else if (std::strcmp(option, "--body-budget") == 0 && valued)
            settings.bodyBudget = static_cast<size_t>(positive(option, argv[++i]));
    }
    demo::BodyBudget::setBound(settings.bodyBudget);
    demo::Demo d;
    d.settings = settings;
    // A request's head or body that pauses this long ends its connection, and so does a connection
    // kept open that long without a next request (whole seconds, as httplib counts that wait).
    d.server.set_read_timeout(settings.readTimeout);
    d.server.set_keep_alive_timeout(std::chrono::ceil<std::chrono::seconds>(settings.readTimeout).count());
    d.user = {{"id", 1},
              {"username", d.username},
              {"display_name", "演示用户"},
              {"role", "admin"},
              {"department", "产品部"}};
    d.tenantInfo = {{"slug", d.tenant}, {"name", "岚序演示企业"}, {"edition", "standard"}};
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
    const int bound = d.server.bindLocal(port);
    if (bound <= 0) {
        std::fprintf(stderr, "demo tenant: cannot listen on port %d\n", port);
        return 1;
    }
    port = bound;
    d.base = "http://127.0.0.1:" + std::to_string(port);
    for (const auto& publish : d.whenBound)
        publish();
    demo::serveRunFile();
    // The caller (scripts/demo) reads this run's token for the hand-played pushes from here, and
    // knows from the next line that this process serves the port.
    std::printf("demo token: %s\n", d.token.c_str());
    std::printf("demo tenant on http://127.0.0.1:%d/vantrel\n", port);
    std::printf("demo sign-in: team \"%s\", account \"%s\", password \"%s\"\n", d.tenant.c_str(),
                d.username.c_str(), d.password.c_str());
    std::fflush(stdout);
    return d.server.listen_after_bind() ? 0 : 1;
}
