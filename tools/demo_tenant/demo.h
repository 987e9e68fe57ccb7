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
// The bearer token of a demo account ("demo", "student", "teacher"): the one that the token file
// (--token-file) holds for it, else one made afresh, which joins the file once the port is served.
// A tenant started again with the same file thus keeps its sign-ins, as a real server does.
std::string tokenOf(const std::string& account);

struct Demo {
    DemoServer server;
    std::mutex mutex; // guards the data below; handlers run on several threads
    std::string tenant = "demo";
    std::string username = "demo";
    std::string password = "demo123";
    std::string token = tokenOf("demo"); // the demo account's; also signs the hand-played pushes
    Json user; // the signed-in user's profile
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
// holds; all when absent), newest first, and whether older ones remain.
Json historyPage(const Json& oldestFirst, const httplib::Request& req, size_t pageSize = 20);

// A message of a DE conversation's history, without attachments.
Json message(long long id, const std::string& role, const std::string& content, const std::string& at);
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

// The account that signed a request.
struct Signer {
    std::string team; // the team's slug
    std::string username;
    long long userId = 0;
    std::string displayName;
    // One text per account, for keeping each account's data apart.
    std::string key() const { return team + "/" + username; }
};
// The account that signed `req` (its bearer token, or the "token" query value), or none. Called
// with demo.mutex held, as authorised is.
std::optional<Signer> signerOf(Demo& demo, const httplib::Request& req);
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

} // namespace demo
