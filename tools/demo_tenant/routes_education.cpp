// The education team "school": its sign-in and profile (edition "education") and every learning
// endpoint: exercises of a tutor's message, answering and reporting an exercise, a practice paper,
// a timed exam and a diagnostic paper, the question bank, the diagnosis, the wrong-answer book, the
// review queue of reported exercises (for the teacher, an administrator) and the learning
// dashboard with its history. Each account answers, sits its exams and learns on its own records;
// the reports for review are the team's.
//
// The team has two accounts: the learner "student" and the teacher "teacher" (role "admin"). The
// auth routes ask this file about the team's sign-in, profile and password change; the demo
// company's other routes (digital employees, sessions, colleagues, the device channel, ...) accept
// the team's tokens and answer from the company's data.
//
// Tutor messages 8101, 8102 and 8103 carry exercises (/exercise/by-message): two loose exercises,
// the practice paper 7 and the exam paper 8. The tutors themselves (their sessions, history and
// streamed replies) are education_tutors.cpp.
#include "education_data.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <set>

namespace demo {

namespace {

using namespace edu;

// ---- requests -------------------------------------------------------------------------------

// The school account of the request; otherwise replies (401 without a known token, 403 for the
// demo company, which has no learning edition) and gives none. Called with the lock held.
Account* learner(Demo& demo, const httplib::Request& req, httplib::Response& res) {
    // When accountOf finds a school account for the request it is returned straight away and
    // nothing is written to the response, so the caller goes on to its handler.
    if (Account* a = accountOf(req))
        return a;
    // The demo company's own token is a valid sign-in, but for a team without the learning
    // edition, so it gets 403 rather than the 401 given to unknown tokens.
    if (tokenOf(req) == demo.token)
        sendJson(res, Json{{"error", "本团队未开通教育版"}}, 403);
    else
        sendJson(res, Json{{"error", "unauthorized"}}, 401);
    // A null result means the error reply has already been sent; callers must write nothing more
    // to res.
    return nullptr;
}

// Parsing with exceptions turned off yields a discarded value on bad input, and any non-object
// (for example "[1,2]" or plain text) becomes an empty object, so callers can use value and
// contains without checking the type.
Json bodyOf(const httplib::Request& req) {
    Json body = Json::parse(req.body, nullptr, false);
    return body.is_object() ? body : Json::object();
}

// Reads the n-th capture group of the route's pattern; every pattern here captures only digits, so
// atoll gets a plain decimal string.
long long idAt(const httplib::Request& req, int n = 1) {
    return std::atoll(req.matches[n].str().c_str());
}

// ---- grading --------------------------------------------------------------------------------

// Blank answers compare without spaces and with ASCII forms of the usual full-width signs.
std::string normalised(std::string s) {
    // Full-width minus, brackets and comma become their ASCII forms, and both the full-width and
    // the ASCII space are removed, so "（1， −2）" and "(1,-2)" normalise to the same text.
    const std::pair<const char*, const char*> forms[] = {{"−", "-"},  {"（", "("}, {"）", ")"},
                                                         {"，", ","}, {"　", ""},  {" ", ""}};
    for (const auto& [from, to] : forms) {
        // Each search resumes just after the inserted text, so a replacement is never scanned
        // again; when the replacement is empty the position stays put, because the following text
        // has closed up the gap.
        for (size_t at = s.find(from); at != std::string::npos; at = s.find(from, at)) {
            s.replace(at, std::string(from).size(), to);
            at += std::string(to).size();
        }
    }
    return s;
}

// The reply to one answer; records it as an attempt and in the learner's wrong-answer book.
Json grade(Learner& learner, long long id, const Json& answer) {
    EduData& d = data();
    // Both lookups use at, so id must exist in exercises and in keys or std::out_of_range is
    // thrown; the submit route checks exercises before calling.
    const Json& e = d.exercises.at(id);
    const Json& key = d.keys.at(id);
    // A key without "correct" gives a null expected value, which no single or judge answer can
    // equal.
    const Json expected = key.value("correct", Json());
    const std::string type = textIn(e, "type");
    // attemptId is read from d.nextAttempt before the attempt is recorded below.
    Json reply{{"attemptId", d.nextAttempt}};
    // isCorrect stays null for any type other than single, multiple, judge and fill, and a null
    // verdict sends the answer to the length-based scoring below.
    Json isCorrect = nullptr;
    Json score = nullptr;
    if (type == "single") {
        // Single choice needs a string equal to the key, so "B" matches a key of "B", while a
        // number or array answer is simply wrong.
        isCorrect = answer.is_string() && answer == expected;
    } else if (type == "multiple") {
        // Multiple choice compares sets, so order and repeats don't matter: ["C","A","A"] matches
        // the key ["A","C"]; non-string entries are dropped on both sides.
        std::set<std::string> chosen;
        if (answer.is_array())
            for (const Json& k : answer)
                if (k.is_string())
                    chosen.insert(k.get<std::string>());
        std::set<std::string> keys;
        for (const Json& k : expected)
            if (k.is_string())
                keys.insert(k.get<std::string>());
        isCorrect = chosen == keys;
    } else if (type == "judge") {
        // Judge answers must be JSON booleans; the string "true" is graded as wrong.
        isCorrect = answer.is_boolean() && answer == expected;
    } else if (type == "fill") {
        // Fill-in answers need one string per blank, in the key's order and count; each pair is
        // compared after normalised(), so "x = 2" matches "x=2".
        bool right = answer.is_array() && expected.is_array() && answer.size() == expected.size();
        for (size_t i = 0; right && i < answer.size(); ++i)
            right = answer[i].is_string() && expected[i].is_string() &&
                    normalised(answer[i].get<std::string>()) == normalised(expected[i].get<std::string>());
        isCorrect = right;
    }
    if (!isCorrect.is_null()) {
        // Objective answers score 10 when right and 0 when wrong, the same 10-point scale that
        // report() uses for subjective scores.
        score = isCorrect.get<bool>() ? 10 : 0;
        reply["isCorrect"] = isCorrect;
        reply["score"] = score;
    } else {
        // Answers in words are scored by their length here; the reference shows what counts.
        const std::string text = answer.is_string() ? answer.get<std::string>() : std::string();
        // The length is counted in bytes of the UTF-8 text, so a 12-byte answer scores 4.5 and a
        // 40-byte one 8.0, while a non-string answer scores 0.
        score = text.empty() ? 0.0 : text.size() < 30 ? 4.5 : 8.0;
        reply["score"] = score;
    }
    // explanation is always an object holding "general"; the reference fields are added only when
    // the key has them.
    reply["explanation"] = Json{{"general", textIn(key, "explanation")}};
    for (const char* k : {"reference", "keyPoints", "referenceSteps", "finalAnswer"})
        if (key.contains(k))
            reply[k] = key[k];

    // lastAnswer keeps only the newest result for each exercise, and report() reads it, so
    // answering again replaces the earlier result in the paper's hand-in.
    learner.lastAnswer[id] = Json{{"isCorrect", isCorrect}, {"score", score}};
    // Attempts are stored newest first; the dashboard's "recent" list and the history paging
    // depend on this order.
    learner.attempts.insert(learner.attempts.begin(), attempt(id, isCorrect, score, std::time(nullptr)));
    // Exercises copied into a paper map back to their bank source through sourceOf, so the
    // wrong-answer book keeps one entry per source, whichever copy was answered.
    const long long source = d.sourceOf.count(id) ? d.sourceOf[id] : id;
    Json* entry = nullptr;
    // Entries may use either the camelCase or the snake_case key for the exercise id; if several
    // entries match, the last one in the list is updated.
    for (Json& w : learner.wrong)
        if (w.value("exerciseId", w.value("exercise_id", 0LL)) == source)
            entry = &w;
    // Only an objective wrong answer counts as wrong; a subjective answer adds to an existing
    // entry's attempt count but never creates an entry.
    const bool wrongNow = isCorrect.is_boolean() && !isCorrect.get<bool>();
    if (entry) {
        // The count is written back under the key spelling the entry already uses, so snake_case
        // entries keep their form.
        const char* attemptsKey = entry->contains("attemptCount") ? "attemptCount" : "attempt_count";
        (*entry)[attemptsKey] = entry->value(attemptsKey, 0) + 1;
        if (wrongNow) {
            const char* wrongKey = entry->contains("wrongCount") ? "wrongCount" : "wrong_count";
            (*entry)[wrongKey] = entry->value(wrongKey, 0) + 1;
            (*entry)["lastWrongAt"] = now();
        }
    } else if (wrongNow) {
        // A new entry goes to the front and takes nextWrong as its id, which the resolve route
        // later matches; its fields come from the exercise that was answered.
        learner.wrong.insert(learner.wrong.begin(), Json{{"id", d.nextWrong++},
                                                         {"exerciseId", source},
                                                         {"subject", e["subject"]},
                                                         {"type", e["type"]},
                                                         {"stem", textIn(e["content"], "stem")},
                                                         {"knowledgePoint", e["knowledgePoint"]},
                                                         {"difficulty", e["difficulty"]},
                                                         {"attemptCount", 1},
                                                         {"wrongCount", 1},
                                                         {"lastWrongAt", now()}});
    }
    return reply;
}

// ---- papers ---------------------------------------------------------------------------------

Json examSession(const PaperState& p) {
    const std::time_t t = std::time(nullptr);
    std::string status = p.examStatus;
    // Expiry is worked out each time the session is read and is never stored, so examStatus itself
    // stays "ongoing"; with a deadline of 10:00:00 the status is still ongoing at 10:00:45 and
    // expired from 10:01:01.
    if (status == "ongoing" && t > p.deadline + 60)
        status = "expired"; // a minute's grace for the hand-in
    return Json{{"status", status}, {"deadlineAt", isoTime(p.deadline)}, {"serverNow", isoTime(t)}};
}

Json paperReply(Learner& learner, long long paperId) {
    EduData& d = data();
    // at throws for a paper the learner does not have; the paper route checks count before
    // calling.
    PaperState& p = learner.papers.at(paperId);
    Json items = Json::array();
    for (long long id : p.items)
        items.push_back(d.exercises.at(id));
    Json reply{{"ok", true}, {"paper", p.info}, {"items", items}};
    // Only exam papers that have been started carry the exam block; an exam that has not been
    // started still has an empty examStatus.
    if (p.info.value("paperType", "") == "exam" && !p.examStatus.empty())
        reply["exam"] = examSession(p);
    return reply;
}

// The hand-in report from the learner's latest answer to each exercise of the paper.
Json report(Learner& learner, long long paperId) {
    EduData& d = data();
    const PaperState& p = learner.papers.at(paperId);
    // Papers without a totalScore count as worth 100.
    const long long total = p.info.value("totalScore", 100LL);
    // Every item is worth an equal share: a 100-point paper with 3 items gives 33.33 each; an
    // empty paper gives 0 and avoids a division by zero.
    const double each =
        p.items.empty() ? 0.0 : static_cast<double>(total) / static_cast<double>(p.items.size());
    double earned = 0.0;
    int correct = 0;
    Json weak = Json::array();
    for (long long id : p.items) {
        const auto it = learner.lastAnswer.find(id);
        const Json last = it == learner.lastAnswer.end() ? Json::object() : it->second;
        // An exercise never answered gets an empty object, so it lands in the weak branch along
        // with wrong answers.
        const Json& verdict = last.contains("isCorrect") ? last["isCorrect"] : Json();
        if (verdict.is_boolean() && verdict.get<bool>()) {
            ++correct;
            earned += each;
        } else if (verdict.is_null() && last.contains("score") && last["score"].is_number()) {
            // For example, a subjective score of 8.0 on an item worth 25 adds 20.
            earned += each * last["score"].get<double>() / 10.0; // a subjective answer, by its score
        } else {
            // Each knowledge point of a wrong or unanswered item is listed once; subjective
            // answers never add weak points, even with a score of 0.
            const Json kp = d.exercises.at(id)["knowledgePoint"];
            if (std::find(weak.begin(), weak.end(), kp) == weak.end())
                weak.push_back(kp);
        }
    }
    // With 2 of 3 items right on a 100-point paper, earned is 66.67, which rounds to 67.
    const long long score = std::lround(earned);
    // Accuracy is a percentage with one decimal: 2 right of 3 gives round(666.67)/10 = 66.7, and a
    // whole value such as 50.0 is sent below as the integer 50.
    const double accuracy =
        p.items.empty() ? 0.0 : std::round(1000.0 * correct / static_cast<double>(p.items.size())) / 10.0;
    return Json{{"ok", true},
                {"paperId", paperId},
                {"earned", score},
                {"totalScore", total},
                {"accuracy",
                 accuracy == std::floor(accuracy) ? Json(static_cast<long long>(accuracy)) : Json(accuracy)},
                {"correctCount", correct},
                {"totalCount", p.items.size()},
                {"passed", score >= p.info.value("passScore", 60LL)},
                {"weakPoints", weak}};
}

// ---- the dashboard --------------------------------------------------------------------------

bool inSubject(const Json& item, const std::string& subject) {
    // An empty subject means no filter; an item without a subject fails any non-empty filter.
    return subject.empty() || item.value("subject", "") == subject;
}

Json filtered(const Json& list, const std::string& subject) {
    Json out = Json::array();
    for (const Json& item : list)
        if (inSubject(item, subject))
            out.push_back(item);
    return out;
}

// Accuracy here is a fraction with four decimals, so 3 right of 4 is 0.75, while report() gives a
// percentage; only attempts with a boolean verdict count toward it.
Json progress(const Learner& d, const std::string& subject) {
    const Json attempts = filtered(d.attempts, subject);
    int graded = 0;
    int right = 0;
    std::set<long long> distinct;
    for (const Json& a : attempts) {
        // Distinct exercises are counted by id, so a paper copy and its bank source count as two.
        distinct.insert(a.value("exerciseId", 0LL));
        if (a["isCorrect"].is_boolean()) {
            ++graded;
            right += a["isCorrect"].get<bool>() ? 1 : 0;
        }
    }
    const Json subjects = filtered(d.subjects, subject);
    // Mastery is the plain average of the filtered subjects, rounded to three decimals below; with
    // no subjects it stays 0.
    double mastery = 0.0;
    for (const Json& s : subjects)
        mastery += s.value("mastery", 0.0);
    if (!subjects.empty())
        mastery /= static_cast<double>(subjects.size());
    Json recent = Json::array();
    // The first eight filtered attempts are the newest ones, because grade() inserts each attempt
    // at the front.
    for (const Json& a : attempts) {
        if (recent.size() == 8)
            break;
        recent.push_back(a);
    }
    return Json{{"overview", Json{{"attempts", attempts.size()},
                                  {"accuracy", graded ? std::round(10000.0 * right / graded) / 10000.0 : 0.0},
                                  {"overallMastery", std::round(mastery * 1000.0) / 1000.0},
                                  {"distinctExercises", distinct.size()}}},
                {"subjects", subjects},
                {"weakPoints", filtered(d.weakPoints, subject)},
                {"mastered", filtered(d.mastered, subject)},
                {"reviewDue", filtered(d.reviewDue, subject)},
                {"recent", recent}};
}

// The focus list gives weak points with status "weak" first, then "observing", then the
// unpracticed ones, keeping the stored order within each group; the knowledge point is read under
// either key spelling.
Json diagnosisReport(const Learner& d) {
    Json focus = Json::array();
    for (const char* status : {"weak", "observing"})
        for (const Json& w : d.weakPoints)
            if (w.value("status", "") == status)
                focus.push_back(Json{{"subject", w["subject"]},
                                     {"knowledgePoint", w.contains("knowledgePoint") ? w["knowledgePoint"]
                                                                                     : w["knowledge_point"]},
                                     {"reason", status},
                                     {"mastery", w["mastery"]}});
    for (const Json& u : d.unpracticed)
        focus.push_back(Json{
            {"subject", u["subject"]}, {"knowledgePoint", u["knowledgePoint"]}, {"reason", "unpracticed"}});
    // This accuracy covers every attempt in every subject and is rounded to three decimals.
    int graded = 0;
    int right = 0;
    for (const Json& a : d.attempts)
        if (a["isCorrect"].is_boolean()) {
            ++graded;
            right += a["isCorrect"].get<bool>() ? 1 : 0;
        }
    int weak = 0;
    for (const Json& w : d.weakPoints)
        weak += w.value("status", "") == "weak" ? 1 : 0;
    // kpTotal, coverage and kpStrong are fixed figures; only kpWeak, attempts and accuracy come
    // from the learner's records.
    return Json{{"overview", Json{{"kpTotal", 18},
                                  {"kpWeak", weak},
                                  {"coverage", 0.61},
                                  {"attempts", d.attempts.size()},
                                  {"accuracy", graded ? std::round(1000.0 * right / graded) / 1000.0 : 0.0},
                                  {"kpStrong", 7}}},
                {"focus", focus}};
}

} // namespace

// seed() must run before any handler touches data(); the printed line gives the team slug and the
// demo accounts for signing in.
void registerEducationRoutes(Demo& demo) {
    seed();
    registerTutorChat(demo);
    std::printf("education sign-in: team \"%s\", accounts \"student\" (learner) and \"teacher\" (admin), "
                "password \"demo123\"\n",
                data().slug.c_str());

    // Sign-in, profile and password change of the school's accounts, answered from the auth routes.
    demo.otherTeamAuth = [](const httplib::Request& req, const Json& body, httplib::Response& res) {
        EduData& d = data();
        // The lock is held for the whole handler, so token lookups and password changes can't
        // interleave with the learning routes that share the same data.
        std::lock_guard lock(d.mutex);
        // Returning false for a different slug leaves the login to the company's own auth route; a
        // matching slug is always answered here, with 401 on bad credentials.
        if (req.path == "/vantrel/api/auth/login") {
            if (textIn(body, "tenantSlug") != d.slug)
                return false;
            for (const Account& a : d.accounts)
                if (textIn(body, "username") == a.username && textIn(body, "password") == a.password) {
                    sendJson(res, Json{{"token", a.token}, {"user", a.user}, {"tenant", d.tenantInfo}});
                    return true;
                }
            sendJson(res, Json{{"error", "账号或密码错误"}}, 401);
            return true;
        }
        Account* a = accountOf(req);
        // Requests without a school token, and any other auth path, return false so the auth
        // routes answer them from the company's data.
        if (!a)
            return false;
        if (req.path == "/vantrel/api/auth/me") {
            sendJson(res, Json{{"user", a->user}, {"tenant", d.tenantInfo}});
        } else if (req.path != "/vantrel/api/auth/change-password") {
            return false;
        } else if (textIn(body, "currentPassword") != a->password) {
            sendJson(res, Json{{"error", "当前密码不正确"}}, 400);
        } else if (textIn(body, "newPassword").size() < 6) {
            sendJson(res, Json{{"error", "新密码至少 6 位"}}, 400);
        } else {
            a->password = textIn(body, "newPassword");
            sendJson(res, Json{{"ok", true}});
        }
        return true;
    };
    // The school's accounts also use the demo company's other routes (digital employees,
    // colleagues, the device channel, ...).
    demo.otherTeamSignedIn = [](const httplib::Request& req) {
        // accountOf reads the shared accounts, so it is called under the same lock as everything
        // else.
        std::lock_guard lock(data().mutex);
        return accountOf(req) != nullptr;
    };
    // Which of the school's accounts signed a request, for the routes that keep each account's
    // data apart.
    setOtherTeamSigner([](const httplib::Request& req) -> std::optional<Signer> {
        std::lock_guard lock(data().mutex);
        if (const Account* a = accountOf(req))
            return signerFor(*a);
        return std::nullopt;
    });

    // Each learning route: the lock, the signed-in school account, then the reply from that
    // account's own records.
    const auto route = [&demo](auto handler) {
        // The lock covers the whole handler, so each handler below can use data() and the
        // learner's records directly; when learner() returns null the error reply has already been
        // sent and the handler is skipped. demo is captured by reference and must outlive the
        // server.
        return [&demo, handler](const httplib::Request& req, httplib::Response& res) {
            std::lock_guard lock(data().mutex);
            if (Account* a = learner(demo, req, res))
                handler(*a, learnerOf(*a), req, res);
        };
    };
    const auto notFound = [](httplib::Response& res) { sendJson(res, Json{{"error", "not_found"}}, 404); };

    demo.server.Get(R"(/vantrel/api/exercise/by-message/(\d+))",
                    route([](Account&, Learner&, const httplib::Request& req, httplib::Response& res) {
                        EduData& d = data();
                        Json list = Json::array();
                        // An unknown message id gives an empty list rather than 404; these
                        // exercises are shared by every account.
                        const auto it = d.byMessage.find(idAt(req));
                        if (it != d.byMessage.end())
                            for (long long id : it->second)
                                list.push_back(d.exercises.at(id));
                        sendJson(res, Json{{"exercises", list}});
                    }));

    demo.server.Get("/vantrel/api/exercise/bank",
                    route([](Account&, Learner&, const httplib::Request&, httplib::Response& res) {
                        Json list = Json::array();
                        // The bank is shared by the team and grows when a review approves a
                        // correction.
                        for (long long id : data().bank)
                            list.push_back(data().exercises.at(id));
                        sendJson(res, Json{{"ok", true}, {"exercises", list}});
                    }));

    demo.server.Get("/vantrel/api/exercise/diagnosis",
                    route([](Account&, Learner& mine, const httplib::Request&, httplib::Response& res) {
                        sendJson(res, Json{{"ok", true}, {"report", diagnosisReport(mine)}});
                    }));

    // A diagnostic paper from the bank's exercises of the weakest points.
    demo.server.Post("/vantrel/api/exercise/diagnosis/start",
                     route([](Account&, Learner& mine, const httplib::Request&, httplib::Response& res) {
                         // operator[] creates paper 9 on the first call; info is rewritten every
                         // time, but items are filled only while empty, so starting again keeps
                         // the same items and the answers already given.
                         PaperState& p = mine.papers[9];
                         p.info = Json{{"id", 9},
                                       {"title", "学情诊断 · 薄弱知识点专项"},
                                       {"subject", "math"},
                                       {"grade", "高一"},
                                       {"durationMin", 15},
                                       {"totalScore", 100},
                                       {"passScore", 60},
                                       {"status", "active"},
                                       {"paperType", "diagnostic"}};
                         if (p.items.empty())
                             for (long long source : {113LL, 109LL, 105LL, 103LL})
                                 copyInto(mine.papers, 9, source);
                         sendJson(res, Json{{"ok", true}, {"paperId", 9}});
                     }));

    demo.server.Get("/vantrel/api/exercise/wrong-questions",
                    route([](Account&, Learner& mine, const httplib::Request&, httplib::Response& res) {
                        sendJson(res, Json{{"ok", true}, {"wrongQuestions", mine.wrong}});
                    }));

    demo.server.Post(R"(/vantrel/api/exercise/wrong-questions/(\d+)/resolve)",
                     route([](Account&, Learner& mine, const httplib::Request& req, httplib::Response& res) {
                         Json& wrong = mine.wrong;
                         // The id is the wrong-answer entry's own id, not the exercise id; an
                         // unknown id gets ok false with status 200.
                         const long long id = idAt(req);
                         const auto it = std::find_if(wrong.begin(), wrong.end(), [id](const Json& w) {
                             return w.value("id", 0LL) == id;
                         });
                         if (it == wrong.end()) {
                             sendJson(res, Json{{"ok", false}, {"error", "not_found"}});
                             return;
                         }
                         wrong.erase(it);
                         sendJson(res, Json{{"ok", true}});
                     }));

    demo.server.Get(
        R"(/vantrel/api/exercise/paper/(\d+))",
        route([notFound](Account&, Learner& mine, const httplib::Request& req, httplib::Response& res) {
            // Papers belong to each learner, so an id this learner doesn't hold is 404 even if
            // another account has it.
            if (!mine.papers.count(idAt(req)))
                return notFound(res);
            sendJson(res, paperReply(mine, idAt(req)));
        }));

    demo.server.Post(
        R"(/vantrel/api/exercise/paper/(\d+)/start-exam)",
        route([notFound](Account&, Learner& mine, const httplib::Request& req, httplib::Response& res) {
            if (!mine.papers.count(idAt(req)))
                return notFound(res);
            PaperState& p = mine.papers.at(idAt(req));
            if (p.info.value("paperType", "") != "exam") {
                sendJson(res, Json{{"ok", false}, {"error", "这不是考试卷"}});
                return;
            }
            // Only the first start sets the deadline, so calling again returns the same session
            // without adding time; a 30-minute paper gets now + 1800 seconds, and a paper without
            // a duration gets 5 minutes.
            if (p.examStatus.empty()) {
                p.examStatus = "ongoing";
                p.deadline = std::time(nullptr) + 60 * p.info.value("durationMin", 5LL);
            }
            sendJson(res, Json{{"ok", true}, {"session", examSession(p)}});
        }));

    demo.server.Post(
        R"(/vantrel/api/exercise/paper/(\d+)/submit)",
        route([notFound](Account&, Learner& mine, const httplib::Request& req, httplib::Response& res) {
            if (!mine.papers.count(idAt(req)))
                return notFound(res);
            PaperState& p = mine.papers.at(idAt(req));
            // An exam can be handed in once, even if it was never started; practice and diagnostic
            // papers can be submitted again and again, each time reported from the latest answers.
            if (p.info.value("paperType", "") == "exam") {
                if (p.examStatus == "submitted") {
                    sendJson(res, Json{{"ok", false}, {"error", "本卷已交卷"}});
                    return;
                }
                p.examStatus = "submitted";
            }
            sendJson(res, report(mine, idAt(req)));
        }));

    demo.server.Post(
        R"(/vantrel/api/exercise/paper/(\d+)/add-from-bank)",
        route([](Account&, Learner& mine, const httplib::Request& req, httplib::Response& res) {
            EduData& d = data();
            const long long paperId = idAt(req);
            if (!mine.papers.count(paperId)) {
                sendJson(res, Json{{"ok", false}, {"error", "试卷不存在"}});
                return;
            }
            PaperState& p = mine.papers.at(paperId);
            if (p.info.value("paperType", "") == "exam") {
                sendJson(res, Json{{"ok", false}, {"error", "考试卷不能追加题目"}});
                return;
            }
            int added = 0;
            int deduped = 0;
            const Json ids = bodyOf(req).value("exerciseIds", Json::array());
            for (const Json& v : ids) {
                // Ids that aren't integers or aren't in the bank are skipped and counted neither
                // as added nor as deduped.
                const long long source = v.is_number_integer() ? v.get<long long>() : 0;
                if (std::find(d.bank.begin(), d.bank.end(), source) == d.bank.end())
                    continue;
                const bool present = std::any_of(p.items.begin(), p.items.end(), [&](long long id) {
                    // An item counts as present if it is the source itself or a copy of it;
                    // operator[] is used only after count has confirmed the key, so sourceOf gains
                    // no entries.
                    return id == source || (d.sourceOf.count(id) && d.sourceOf[id] == source);
                });
                if (present) {
                    ++deduped;
                } else {
                    copyInto(mine.papers, paperId, source);
                    ++added;
                }
            }
            sendJson(res, Json{{"ok", true}, {"paperId", paperId}, {"added", added}, {"deduped", deduped}});
        }));

    demo.server.Get(R"(/vantrel/api/exercise/(\d+))",
                    route([](Account&, Learner&, const httplib::Request& req, httplib::Response& res) {
                        const auto it = data().exercises.find(idAt(req));
                        if (it == data().exercises.end()) {
                            sendJson(res, Json{{"error", "习题不存在"}}, 404);
                            return;
                        }
                        sendJson(res, Json{{"ok", true}, {"exercise", it->second}});
                    }));

    demo.server.Post(R"(/vantrel/api/exercise/(\d+)/submit)",
                     route([](Account&, Learner& mine, const httplib::Request& req, httplib::Response& res) {
                         const long long id = idAt(req);
                         // A request without an "answer" field is rejected, but an explicit null
                         // answer is graded: wrong for objective types and 0 for the rest.
                         if (!data().exercises.count(id)) {
                             sendJson(res, Json{{"error", "习题不存在"}}, 404);
                             return;
                         }
                         const Json body = bodyOf(req);
                         if (!body.contains("answer")) {
                             sendJson(res, Json{{"error", "缺少作答内容"}}, 400);
                             return;
                         }
                         sendJson(res, grade(mine, id, body["answer"]));
                     }));

    demo.server.Post(
        R"(/vantrel/api/exercise/(\d+)/flag)",
        route([](Account& who, Learner&, const httplib::Request& req, httplib::Response& res) {
            EduData& d = data();
            const long long id = idAt(req);
            const auto it = d.exercises.find(id);
            if (it == d.exercises.end()) {
                sendJson(res, Json{{"error", "习题不存在"}}, 404);
                return;
            }
            const Json body = bodyOf(req);
            const Json& e = it->second;
            // Reports are shared by the whole team and keep a snapshot of the exercise's content
            // at the time of reporting; a missing or empty reason gets the default text.
            const long long flagId = d.nextFlag++;
            d.flags.push_back(
                Json{{"id", flagId},
                     {"exerciseId", id},
                     {"reason", textIn(body, "reason").empty() ? "未说明原因" : textIn(body, "reason")},
                     {"detail", textIn(body, "detail")},
                     {"subject", e["subject"]},
                     {"knowledgePoint", e["knowledgePoint"]},
                     {"type", e["type"]},
                     {"difficulty", e["difficulty"]},
                     {"content", e["content"]},
                     {"status", "pending"},
                     {"source", who.username},
                     {"reviewedBy", nullptr},
                     {"resolvedExerciseId", nullptr},
                     {"createdAt", now()}});
            sendJson(res, Json{{"ok", true}, {"flagId", flagId}});
        }));

    // The review queue: for administrators only.
    demo.server.Get("/vantrel/api/education/exercise-flags",
                    route([](Account& who, Learner&, const httplib::Request& req, httplib::Response& res) {
                        // Any signed-in account other than an administrator, such as the learner,
                        // gets 403.
                        if (who.user.value("role", "") != "admin") {
                            sendJson(res, Json{{"error", "需要管理员权限"}}, 403);
                            return;
                        }
                        // Without a status parameter only pending reports are listed; any other
                        // value must match exactly, for example "approved".
                        const std::string status =
                            req.has_param("status") ? req.get_param_value("status") : "pending";
                        Json list = Json::array();
                        for (const Json& f : data().flags)
                            if (f.value("status", "") == status)
                                list.push_back(f);
                        sendJson(res, Json{{"ok", true}, {"flags", list}});
                    }));

    demo.server.Post(
        R"(/vantrel/api/education/exercise-flags/(\d+)/review)",
        route([notFound](Account& who, Learner&, const httplib::Request& req, httplib::Response& res) {
            EduData& d = data();
            if (who.user.value("role", "") != "admin") {
                sendJson(res, Json{{"error", "需要管理员权限"}}, 403);
                return;
            }
            const long long flagId = idAt(req);
            // Only pending reports can be found, so reviewing a report a second time gives 404.
            const auto f = std::find_if(d.flags.begin(), d.flags.end(), [flagId](const Json& item) {
                return item.value("id", 0LL) == flagId && item.value("status", "") == "pending";
            });
            if (f == d.flags.end())
                return notFound(res);
            const Json body = bodyOf(req);
            const std::string action = textIn(body, "action");
            // The action is checked before anything changes, so a bad action leaves the report
            // pending.
            if (action != "approve" && action != "reject") {
                sendJson(res, Json{{"error", "action 只能是 approve 或 reject"}}, 400);
                return;
            }
            Json resolved = nullptr;
            // Approving without a correction object only marks the report approved, and
            // resolvedExerciseId stays null.
            if (action == "approve" && body.contains("correction") && body["correction"].is_object()) {
                // The corrected exercise joins the bank in place of the reported one.
                const Json& c = body["correction"];
                const long long id = d.nextExercise++;
                // Missing or empty fields fall back, so a correction without a type becomes
                // "single" with medium difficulty in the report's subject.
                const auto textOr = [&c](const char* key, std::string fallback) {
                    const std::string t = textIn(c, key);
                    return t.empty() ? fallback : t;
                };
                d.exercises[id] =
                    Json{{"id", id},
                         {"type", textOr("type", "single")},
                         {"subject", textOr("subject", textIn(*f, "subject"))},
                         {"knowledgePoint", textIn(c, "knowledgePoint")},
                         {"difficulty", textOr("difficulty", "medium")},
                         {"content",
                          c.contains("content") && c["content"].is_object() ? c["content"] : Json::object()}};
                // The new key holds the given "correct" value, or null if none was sent, and an
                // empty explanation.
                d.keys[id] =
                    Json{{"correct", c.contains("correct") ? c["correct"] : Json()}, {"explanation", ""}};
                d.bank.push_back(id);
                resolved = id;
            }
            (*f)["status"] = action == "approve" ? "approved" : "rejected";
            (*f)["reviewedBy"] = who.user["id"];
            (*f)["resolvedExerciseId"] = resolved;
            sendJson(res, Json{{"ok", true}, {"status", (*f)["status"]}, {"resolvedExerciseId", resolved}});
        }));

    // The dashboard; grade and track are accepted and do not change this learner's figures.
    demo.server.Get(
        "/vantrel/api/learning/progress",
        route([](Account&, Learner& mine, const httplib::Request& req, httplib::Response& res) {
            // A missing subject parameter reads as an empty string, which turns off the subject
            // filter.
            sendJson(res, Json{{"ok", true}, {"progress", progress(mine, req.get_param_value("subject"))}});
        }));

    demo.server.Get(
        "/vantrel/api/learning/recommend",
        route([](Account&, Learner& mine, const httplib::Request& req, httplib::Response& res) {
            sendJson(res, Json{{"ok", true},
                               {"suggestions", filtered(mine.suggestions, req.get_param_value("subject"))}});
        }));

    demo.server.Get(
        "/vantrel/api/learning/history",
        route([](Account&, Learner& mine, const httplib::Request& req, httplib::Response& res) {
            const std::string subject = req.get_param_value("subject");
            const bool onlyWrong = req.get_param_value("onlyWrong") == "1";
            // A negative offset is clamped to 0; a missing, zero or negative limit becomes 20, and
            // larger limits are capped at 50.
            const long long offset = std::max(0LL, std::atoll(req.get_param_value("offset").c_str()));
            long long limit = std::atoll(req.get_param_value("limit").c_str());
            limit = limit <= 0 ? 20 : std::min(limit, 50LL);
            Json matching = Json::array();
            for (const Json& a : mine.attempts) {
                if (!inSubject(a, subject))
                    continue;
                // onlyWrong keeps only objective attempts graded wrong; subjective attempts have
                // no boolean verdict and are left out.
                if (onlyWrong && !(a["isCorrect"].is_boolean() && !a["isCorrect"].get<bool>()))
                    continue;
                matching.push_back(a);
            }
            const long long total = static_cast<long long>(matching.size());
            Json items = Json::array();
            // With 45 matching attempts, offset 40 and limit 20 return items 40 to 44, and hasMore
            // is false because 60 is not below 45.
            for (long long i = offset; i < total && i < offset + limit; ++i)
                items.push_back(matching[static_cast<size_t>(i)]);
            sendJson(
                res,
                Json{{"ok", true}, {"items", items}, {"hasMore", offset + limit < total}, {"total", total}});
        }));
}

} // namespace demo
