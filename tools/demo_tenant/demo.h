#pragma once

// The demo tenant: a small HTTP server with realistic data for every screen of the client.
// Each endpoint family registers its routes from its own file.

#include "demo_server.h"

#include <algorithm>
#include <chrono>
#include <ctime>
#include <functional>
#include <httplib.h>
#include <map>
#include <memory>
#include <mutex>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

namespace demo {

using Json = nlohmann::ordered_json;

// A bearer token made afresh: 32 random hex digits.
std::string freshToken();
// Random bytes in hexadecimal: twice as many digits as `bytes`.
std::string randomHex(size_t bytes);
// The bearer token of a demo account ("demo", "student", "teacher"): the one that the token file
// (--token-file) holds for it, else one made afresh, which joins the file once the port is served.
// A tenant started again with the same file thus keeps its sign-ins, as a real server does.
std::string tokenOf(const std::string& account);
// A secret of the run kept in the token file beside the tokens under `name` (the update package's
// signing key): the file's when it holds one that `valid` accepts, else `make`'s, which joins the
// file once the port is served. A tenant started again with the same file keeps it.
std::string keptSecret(const std::string& name, const std::function<bool(const std::string&)>& valid,
                       const std::function<std::string()>& make);
// An id for a message, a tool call or a question, never given before by this run nor by an
// earlier start with the same token file (which keeps how far the ids have gone).
long long freshId();

// What a run may be started with; each has an option (given in milliseconds, a count or bytes)
// so that the tests can shrink it.
struct Settings {
    // --keep-alive: a long-lived stream with nothing else to send for this long sends a comment
    // line, so that a client can tell a quiet stream from a dead connection.
    std::chrono::milliseconds keepAlive{15000};
    // --streams-per-account: the live-event streams, the device streams and the open help
    // conversations an account may hold at once, each; a new one past the bound closes the oldest.
    size_t streamsPerAccount = 8;
    // --read-timeout: how long a request's head or body may pause before its connection is closed.
    std::chrono::milliseconds readTimeout{5000};
    // --upload-quota: the bytes of the files an account has uploaded that the tenant keeps; its
    // oldest files are dropped to make room for a new one.
    size_t uploadQuota = size_t(100) << 20;
    // --body-budget: the bytes of request bodies held at once, over all requests being read; a
    // body past it is refused with 503.
    size_t bodyBudget = BodyBudget::kDefaultBound;
};

// The account that signed a request.
struct Signer {
    std::string team; // the team's slug
    std::string username;
    long long userId = 0;
    std::string displayName;
    // One text per account, for keeping each account's data apart.
    std::string key() const { return team + "/" + username; }
};

struct Demo {
    DemoServer server;
    Settings settings;
    // The tenant's own address ("http://127.0.0.1:<port>"), known once it is bound: the addresses
    // it gives out are made of it, never of what a request says its host is.
    std::string base;
    std::mutex mutex; // guards the data below; handlers run on several threads
    std::string tenant = "demo";
    std::string username = "demo";
    std::string password = "demo123";
    std::string token = tokenOf("demo"); // the demo account's; also signs the hand-played pushes
    Json user;                           // the signed-in user's profile
    Json tenantInfo;
    // Another team on the same server (the education team): answers sign-in, the profile and the
    // password change for its own accounts (true when it answered; `body` is null for a GET), and
    // tells whether a request is signed by one of its accounts, which the other routes accept.
    std::function<bool(const httplib::Request& req, const Json& body, httplib::Response& res)> otherTeamAuth;
    std::function<bool(const httplib::Request& req)> otherTeamSignedIn;
    // Its own digital employees: answers the chat routes for its accounts (true when it answered).
    std::function<bool(const httplib::Request& req, httplib::Response& res)> otherTeamChat;
    // Run once the server is bound to its port, before it says so: what may be published only
    // by the process that serves it (the signing key's file).
    std::vector<std::function<void()>> whenBound;
    // What the hand-played pushes write into the account's conversations before they push it,
    // as a tenant does: each gives the event to push, or null when there is nowhere to write.
    // A colleague's message in one of the account's groups (pushed to every member by the writer
    // itself; the event is what the members were told):
    std::function<Json(const Signer& who)> colleagueSays;
    // A DE's message in one of the account's DE conversations: `note` may have "content" (else
    // the DE's report of the day), "deId", "sessionId" (the account's conversation with that DE;
    // else the account's newest one with its first DE, or a new one) and "msgType". Gives the
    // "de_dm" event of it, or null when the session named is not the account's. The demo
    // company's conversations are the chat routes'; another team's go to `otherTeamDeMessage`.
    std::function<Json(const Signer& who, const Json& note)> writeDeMessage;
    std::function<Json(const Signer& who, const Json& note)> otherTeamDeMessage;
};

// Replies with a JSON value.
void sendJson(httplib::Response& res, const Json& value, int status = 200);
// True when the request carries the demo bearer token; otherwise replies 401.
bool authorised(Demo& demo, const httplib::Request& req, httplib::Response& res);

// A server time in UTC, ISO-8601 with "Z"; the time that many minutes ago.
std::string isoTime(std::time_t t);
std::string minutesAgo(int minutes);
// One server-sent event frame.
std::string frame(const std::string& event, const Json& data);
// Splits UTF-8 text into pieces of a few characters, as a model's tokens arrive.
std::vector<std::string> tokensOf(const std::string& text);

// One page of a conversation's history kept oldest first, as the client reads it: the newest
// `pageSize` messages older than the one named by "beforeId" (the page's oldest id the client
// holds; all when absent), newest first, and whether older ones remain. The addresses of the
// uploaded files its messages carry are signed afresh.
Json historyPage(const Json& oldestFirst, const httplib::Request& req, size_t pageSize = 20);

// A message of a DE conversation's history, without attachments.
Json message(long long id, const std::string& role, const std::string& content, const std::string& at);
// A note for Demo::writeDeMessage, read: the session and the DE it names (0 when it names none),
// and the DE's message it writes (a new id, written now, with its "msg_type"), of `fallback` when
// the note has no "content".
struct DeNote {
    long long sessionId = 0;
    long long deId = 0;
    Json message;
};
DeNote readDeNote(const Json& note, const std::string& fallback);
// The "de_dm" event of the DE's message `m` written in the session.
Json deDmEvent(long long sessionId, long long deId, const Json& m);
// What the conversation list says of a conversation whose newest message is `newest`: its
// "last_at" and "last_content".
Json latestOf(const Json& newest);
// `list` (of maps with an "id") with each item's "last_at" and "last_content" from `latest`
// (id -> latestOf), where it has one.
Json withLatest(Json list, const std::map<long long, Json>* latest);

// A DE's reply generated against the clock: a token becomes available every `delay` from
// `started`, so the posting stream, a resumed stream and the generation check all see the same
// progress.
struct TimedReply {
    long long sessionId = 0;
    std::string text;
    std::vector<std::string> tokens;
    Json exercises = Json::array(); // in "done", unless the reply was stopped
    std::string midEvent;           // sent halfway through with `midData`, unless that is null
    Json midData;
    std::chrono::milliseconds delay{70};
    std::chrono::steady_clock::time_point started = std::chrono::steady_clock::now();
    bool cancelled = false;
    size_t cancelledAt = 0;
    size_t written = 0;    // the most tokens one of its streams has sent
    bool recorded = false; // it has joined the history

    size_t available() const;
    bool finished() const { return cancelled || available() >= tokens.size(); }
    std::string textUpTo(size_t n) const;
    // "Stop": the reply ends with the tokens it has.
    void cancel();
    // What the history keeps: the whole reply, or of a stopped one what its streams had sent.
    size_t keptTokens() const { return cancelled ? written : tokens.size(); }
    std::string keptText() const { return textUpTo(keptTokens()); }
    // The mid event follows this many tokens; the history keeps it when it keeps them.
    size_t midAfter() const { return std::max<size_t>(1, tokens.size() / 2); }
    bool keepsMid() const { return !midData.is_null() && !tokens.empty() && keptTokens() >= midAfter(); }
};
// Streams `reply` from its first token to "done" (also for a resumed reply), reading it under
// `mutex`; `settle` runs under that lock once the reply has finished.
void streamTimedReply(httplib::Response& res, std::mutex& mutex, std::shared_ptr<TimedReply> reply,
                      std::function<void(long long sessionId)> settle);

// Route families.
void registerAuthRoutes(Demo& demo);
void registerDeviceRoutes(Demo& demo);
void registerDistRoutes(Demo& demo, int argc, char** argv);
void registerChatRoutes(Demo& demo);
void registerGroupRoutes(Demo& demo);
void registerFeedbackRoutes(Demo& demo);
void registerIntelRoutes(Demo& demo);
void registerReceptionRoutes(Demo& demo);
void registerWorkflowRoutes(Demo& demo);
// The live events and the agent questions.
void registerLiveRoutes(Demo& demo);
// The education team "school": its learning routes and the otherTeam hooks.
void registerEducationRoutes(Demo& demo);

} // namespace demo

// ---- Accounts, live events, uploads -----------------------------------------------------------
// Each account keeps its own conversations, uploads and live events, as a tenant does.

#include <optional>

namespace demo {

// The account that signed `req` (its bearer token, or the "token" query value), or none. Called
// with demo.mutex held, as authorised is.
std::optional<Signer> signerOf(Demo& demo, const httplib::Request& req);
// The account that signed `req`; otherwise replies 401 and gives none. Called with demo.mutex
// held.
std::optional<Signer> requireSigner(Demo& demo, const httplib::Request& req, httplib::Response& res);
// The demo company's own account.
Signer demoSigner(const Demo& demo);
// Another team's accounts: gives the account of a request signed by one of them, else none.
void setOtherTeamSigner(std::function<std::optional<Signer>(const httplib::Request&)> signer);

// Pushes one live event to every open event stream of the account `accountKey` (all its clients).
void pushLiveEvent(const std::string& accountKey, const Json& data, const std::string& event = "message");
// The "chat_sync" of a message written in a DE session, pushed to the account's clients: the
// user's question (`signer` its author) or the DE's answer (`signer` none).
void pushDeChatSync(const std::string& accountKey, long long sessionId, long long deId, const Json& message,
                    const std::optional<Signer>& signer);

// Settles `reply` (under `mutex`) as soon as it has finished, also when no stream reads it any more.
void settleWhenFinished(std::mutex& mutex, std::shared_ptr<TimedReply> reply,
                        std::function<void(long long sessionId)> settle);

// Uploaded files: POST /uploads, and the files served back at the address its reply names.
void registerUploadRoutes(Demo& demo);
// The opening of a reply to a message with attachments ("已收到附件「…」。"), "" without any.
std::string attachmentsNote(const Json& attachments);

// A file an account uploaded, as the tenant keeps it in memory: the composer's uploads under
// "uploads/…", feedback attachments under "feedback/…". Each account keeps at most the run's
// upload quota; its oldest files are dropped to make room.
struct KeptFile {
    std::string key;  // "<folder>/<the server's own random name>"
    std::string name; // the name shown: the last part of the client's
    std::string mimeType;
    size_t size = 0;
};
// Keeps `bytes` as a file of `owner` in `folder`; none when the file alone is more than the quota.
std::optional<KeptFile> keepFile(const Signer& owner, const std::string& folder,
                                 const std::string& clientName, std::string bytes);
// A short-lived signed address of the kept file with `key`, when there is one and `mayRead` allows
// its owner's account (the key of it). The file is served only at such an address or to a request
// signed by an account of its owner's team.
std::optional<std::string> fileAddress(const std::string& key,
                                       const std::function<bool(const std::string& ownerKey)>& mayRead);
// The kept files' addresses in `messages` (their "attachments") signed afresh, so that a history
// read later still shows them.
void freshenAddresses(Json& messages);

} // namespace demo
