#pragma once

// The education team's data: its accounts, the exercises with their answer keys, the papers and
// each learner's own records. Shared by routes_education.cpp (the routes) and education_data.cpp
// (what the demo starts with).

#include "demo.h"

#include <ctime>
#include <map>
#include <mutex>
#include <string>
#include <vector>

namespace demo::edu {

struct Account {
    std::string username;
    std::string password;
    std::string token;
    Json user;
};

// A tutor's session: whose it is, with which tutor.
struct TutorSession {
    std::string account; // the key of the account (Signer::key)
    long long tutor = 0;
};

struct PaperState {
    Json info;                    // the "paper" map
    std::vector<long long> items; // exercise ids in order
    std::string examStatus;       // exams: "" not started, "ongoing", "submitted"
    std::time_t deadline = 0;
};

using Papers = std::map<long long, PaperState>;

// What one account of the school has of its own: its papers (the team's as it has them, with its
// exam sessions and what it added, and those made for it), its answers, its wrong-answer book and
// its dashboard.
struct Learner {
    Papers papers;
    std::map<long long, Json> lastAnswer; // exercise id -> {"isCorrect", "score"} of the latest attempt
    Json attempts = Json::array();        // newest first
    Json wrong = Json::array();
    Json subjects = Json::array();
    Json weakPoints = Json::array();
    Json mastered = Json::array();
    Json reviewDue = Json::array();
    Json suggestions = Json::array();
    Json unpracticed = Json::array(); // knowledge points without attempts, for the diagnosis
};

struct EduData {
    std::mutex mutex; // guards everything below; handlers run on several threads
    std::string slug = "school";
    Json tenantInfo;
    std::vector<Account> accounts;
    std::map<long long, Json> exercises;     // what the client gets
    std::map<long long, Json> keys;          // the answer key: "correct", "explanation", references
    std::map<long long, long long> sourceOf; // a paper's copy -> the bank exercise it was made from
    std::vector<long long> bank;             // ids of the question bank, in order
    Papers papers;                           // the team's papers, as each learner starts with them
    std::map<long long, std::vector<long long>> byMessage;
    std::map<std::string, Learner> learners; // by username
    Json flags = Json::array();              // the team's review queue
    // The tutors: digital employees of the school, each account's sessions with them and the
    // messages of each.
    Json tutors = Json::array();                             // without the accounts' last messages
    std::map<std::string, std::map<long long, Json>> latest; // account -> tutor id -> last_at, last_content
    std::map<long long, TutorSession> sessions;              // session id -> whose, with which tutor
    std::map<long long, Json> history;                       // session id -> messages, oldest first
    long long nextPaper = 20;
    long long nextSession = 5900;
    long long nextExercise = 900;
    long long nextAttempt = 6000;
    long long nextWrong = 10;
    long long nextFlag = 10;
};

EduData& data();

// The bearer token of a request (or its "token" query value).
std::string tokenOf(const httplib::Request& req);
// The school account signed in on this request, or none. Called with the lock held.
Account* accountOf(const httplib::Request& req);
// The account as the demo's other routes know it.
Signer signerFor(const Account& account);

std::string now();
// A text of a JSON map; "" when missing or not a text.
std::string textIn(const Json& j, const char* key);
// The account's own records (made with the team's papers at its first use).
Learner& learnerOf(const Account& account);
// Places a copy of a bank exercise in a paper of `papers` (a new id unless one is given); gives
// its id.
long long copyInto(Papers& papers, long long paperId, long long sourceId, long long id = 0);
// One attempt record of the practice history.
Json attempt(long long exerciseId, Json isCorrect, Json score, std::time_t at);
// Fills the data with what the demo starts with.
void seed();
// The tutors' chat routes for the school's accounts (education_tutors.cpp).
void registerTutorChat(Demo& demo);

} // namespace demo::edu
