/*
 * Builds and holds the education tenant's in-memory data, along with the helpers the routes use on
 * it. data() gives one process-wide EduData, and seed() fills it in a fixed order: the bank
 * exercises with their answer keys, the team's papers, the review queue, and then the student's
 * own records. An account gets its Learner on first use through learnerOf, which starts it from a
 * copy of the team's papers as they stand at that moment. copyInto and attempt draw fresh ids from
 * counters in EduData. Nothing here locks d.mutex, so a caller on a serving thread must already
 * hold it.
 */
#include "education_data.h"

#include <utility>

namespace demo::edu {

// A function-local static, so it is built on the first call and the same instance is returned to
// every caller and thread afterwards.
EduData& data() {
    static EduData d;
    return d;
}

std::string tokenOf(const httplib::Request& req) {
    // An Authorization header takes precedence over the query value, but only when it starts with
    // "Bearer ". Any other header, or none, falls back to the "token" parameter; for example,
    // "Basic x" together with ?token=abc gives "abc".
    const std::string auth = req.get_header_value("Authorization");
    if (auth.rfind("Bearer ", 0) == 0)
        return auth.substr(7);
    return req.has_param("token") ? req.get_param_value("token") : std::string();
}

Account* accountOf(const httplib::Request& req) {
    // An empty token never matches, even if an account's token were empty, so a request with no
    // credentials gets nullptr rather than the first account.
    const std::string token = tokenOf(req);
    for (Account& a : data().accounts)
        if (!token.empty() && a.token == token)
            return &a;
    return nullptr;
}

Signer signerFor(const Account& account) {
    // A user map without "id" or "display_name" yields 0 or "" rather than throwing, so the Signer
    // is always built.
    return Signer{data().slug, account.username, account.user.value("id", 0LL),
                  account.user.value("display_name", "")};
}

std::string now() {
    return isoTime(std::time(nullptr));
}

std::string textIn(const Json& j, const char* key) {
    const auto it = j.find(key);
    // A present key holding a number, array or null gives "" just as a missing key does.
    return it != j.end() && it->is_string() ? it->get<std::string>() : std::string();
}

Learner& learnerOf(const Account& account) {
    EduData& d = data();
    const auto it = d.learners.find(account.username);
    // std::map keeps references to its elements valid across inserts, so the reference returned
    // here stays usable while other learners are added.
    if (it != d.learners.end())
        return it->second;
    Learner& fresh = d.learners[account.username];
    // The learner copies the team's papers, meaning their infos and item id lists, at this first
    // use. Later changes to data().papers never reach a learner already made, while the exercises
    // themselves stay shared in data().exercises.
    fresh.papers = d.papers;
    return fresh;
}

long long copyInto(Papers& papers, long long paperId, long long sourceId, long long id) {
    EduData& d = data();
    // An id of 0 asks for a fresh one. For example, the first such call, with nextExercise at its
    // initial 900, gets 900 and leaves the counter at 901. A given id is taken as it is and
    // overwrites whatever exercise already had it.
    if (id == 0)
        id = d.nextExercise++;
    // at() throws std::out_of_range when the source is not a known exercise, and the same holds
    // for its key below, so the source must be added before it is copied.
    Json e = d.exercises.at(sourceId);
    e["id"] = id;
    e["paperId"] = paperId;
    d.exercises[id] = e;
    d.keys[id] = d.keys.at(sourceId);
    // The copy remembers its bank exercise, so duplicates of a source can be recognised among a
    // paper's items by way of sourceOf.
    d.sourceOf[id] = sourceId;
    // operator[] makes the paper if it is missing, with an empty info, so the caller should have
    // set the paper's info first.
    papers[paperId].items.push_back(id);
    return id;
}

Json attempt(long long exerciseId, Json isCorrect, Json score, std::time_t at) {
    EduData& d = data();
    const Json& e = d.exercises.at(exerciseId);
    // Each call uses up one attempt id. The copied fields come from the exercise as it is now, and
    // the prompt is the content's "stem", or "" when there is none.
    return Json{{"id", d.nextAttempt++},
                {"exerciseId", exerciseId},
                {"subject", e["subject"]},
                {"knowledgePoint", e["knowledgePoint"]},
                {"type", e["type"]},
                {"isCorrect", std::move(isCorrect)},
                {"score", std::move(score)},
                {"createdAt", isoTime(at)},
                {"prompt", textIn(e["content"], "stem")}};
}

namespace {

// Turns (key, text) pairs into the array of {"key", "text"} maps that choice exercises hold under
// "options".
Json options(std::initializer_list<std::pair<const char*, const char*>> items) {
    Json out = Json::array();
    for (const auto& [key, text] : items)
        out.push_back(Json{{"key", key}, {"text", text}});
    return out;
}

// Adds a bank exercise and its answer key.
void add(long long id, const char* type, const char* subject, const char* kp, const char* difficulty,
         Json content, Json key) {
    EduData& d = data();
    // The exercise map holds only what a client is shown; the answer goes into keys separately.
    d.exercises[id] = Json{{"id", id},
                           {"type", type},
                           {"subject", subject},
                           {"knowledgePoint", kp},
                           {"difficulty", difficulty},
                           {"content", std::move(content)}};
    d.keys[id] = std::move(key);
    // Bank order is the order of these calls, and it is the order in which exercises are later
    // picked from the bank.
    d.bank.push_back(id);
}

// An exercise made only for a paper (not in the bank).
void addPaperOnly(long long paperId, long long id, const char* type, const char* kp, const char* difficulty,
                  Json content, Json key) {
    EduData& d = data();
    // Unlike add, this sets "subject" to math and puts the exercise in neither the bank nor
    // sourceOf, so only the paper it was made for refers to it.
    d.exercises[id] = Json{{"id", id},
                           {"type", type},
                           {"subject", "math"},
                           {"knowledgePoint", kp},
                           {"difficulty", difficulty},
                           {"content", std::move(content)},
                           {"paperId", paperId}};
    d.keys[id] = std::move(key);
    // The exercise is appended straight to the team's paper, so the paper's items keep the order
    // of the calls in seedPapers.
    d.papers[paperId].items.push_back(id);
}

// An inline SVG drawing kept in exercise 112's content under "svg".
const char* kTriangleSvg =
    "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"240\" height=\"180\" viewBox=\"0 0 240 180\">"
    "<polygon points=\"40,150 200,150 40,30\" fill=\"#EEF4FF\" stroke=\"#183E8F\" stroke-width=\"2\"/>"
    "<polyline points=\"40,136 54,136 54,150\" fill=\"none\" stroke=\"#183E8F\"/>"
    "<text x=\"26\" y=\"166\" font-size=\"14\">C</text><text x=\"204\" y=\"166\" font-size=\"14\">B</text>"
    "<text x=\"26\" y=\"28\" font-size=\"14\">A</text><text x=\"114\" y=\"168\" font-size=\"13\">4</text>"
    "<text x=\"24\" y=\"95\" font-size=\"13\">3</text></svg>";

void seedExercises() {
    // The shape of each key follows the exercise type. Single choice stores one option letter,
    // multiple choice an array of letters, and fill an array of texts with one per blank. Judge
    // stores a bool, while short and steps have no "correct" and hold reference texts instead.
    add(101, "single", "math", "函数的定义域", "easy",
        Json{{"stem", "函数 f(x) = √(x − 1) 的定义域是（　　）"},
             {"options", options({{"A", "[1, +∞)"}, {"B", "(1, +∞)"}, {"C", "(−∞, 1]"}, {"D", "R"}})}},
        Json{{"correct", "A"},
             {"explanation", "被开方数须非负：x − 1 ≥ 0，得 x ≥ 1，所以定义域为 [1, +∞)。"}});
    add(102, "single", "physics", "牛顿第二定律", "medium",
        Json{{"stem", "质量为 2 kg 的物体受到 10 N 的合外力作用，其加速度大小为（　　）"},
             {"options", options({{"A", "2 m/s²"}, {"B", "5 m/s²"}, {"C", "10 m/s²"}, {"D", "20 m/s²"}})}},
        Json{{"correct", "B"}, {"explanation", "由 a = F / m = 10 N ÷ 2 kg = 5 m/s²。"}});
    add(103, "single", "english", "定语从句", "medium",
        Json{{"stem", "This is the school ______ my father studied twenty years ago."},
             {"options", options({{"A", "which"}, {"B", "where"}, {"C", "that"}, {"D", "what"}})}},
        Json{{"correct", "B"}, {"explanation", "先行词 school 在从句中作地点状语，要用关系副词 where。"}});
    add(104, "multiple", "math", "函数的单调性", "medium",
        Json{{"stem", "下列函数中，在区间 (0, +∞) 上单调递增的有（　　）"},
             {"options",
              options({{"A", "y = 2ˣ"}, {"B", "y = log₀.₅ x"}, {"C", "y = x²"}, {"D", "y = −1/x"}})}},
        Json{{"correct", Json::array({"A", "C", "D"})},
             {"explanation",
              "2ˣ 底数大于 1，递增；log₀.₅ x 底数小于 1，递减；x² 与 −1/x 在 (0, +∞) 上都递增。"}});
    add(105, "multiple", "chemistry", "电解质", "medium",
        Json{{"stem", "下列物质中，属于电解质的是（　　）"},
             {"options", options({{"A", "NaCl 固体"}, {"B", "蔗糖"}, {"C", "HCl"}, {"D", "铜"}})}},
        Json{{"correct", Json::array({"A", "C"})},
             {"explanation",
              "电解质是在水溶液中或熔融状态下能导电的化合物；蔗糖是非电解质，铜是单质，两者都不是电解质。"}});
    add(106, "fill", "math", "等差数列", "medium",
        Json{{"stem", "在等差数列 {aₙ} 中，a₁ = 2，公差 d = 3，则 a₅ = ____，前 5 项和 S₅ = ____。"},
             {"blanks", 2}},
        Json{{"correct", Json::array({"14", "40"})},
             {"explanation", "a₅ = a₁ + 4d = 14；S₅ = 5(a₁ + a₅) / 2 = 40。"}});
    add(107, "fill", "english", "一般现在时", "easy",
        Json{{"stem", "She ____ (go) to school by bike every day."}, {"blanks", 1}},
        Json{{"correct", Json::array({"goes"})},
             {"explanation", "主语是第三人称单数，一般现在时的谓语动词 go 变为 goes。"}});
    add(108, "judge", "physics", "惯性", "easy", Json{{"stem", "物体的质量越大，惯性越大。"}},
        Json{{"correct", true}, {"explanation", "惯性的大小只由质量决定，质量越大，惯性越大。"}});
    add(109, "judge", "math", "不等式的性质", "medium", Json{{"stem", "若 a > b，则 a² > b²。"}},
        Json{{"correct", false}, {"explanation", "反例：a = 1，b = −2 时 a > b，但 a² = 1 < b² = 4。"}});
    add(110, "short", "chinese", "现代文阅读", "medium",
        Json{{"stem", "《荷塘月色》中，作者的情感经历了怎样的变化？请简要概括。"}},
        Json{{"explanation", "抓住情感线索：不宁静 → 求宁静 → 得宁静 → 出宁静 → 回到不宁静。"},
             {"reference", "由“心里颇不宁静”，到荷塘月色中暂得宁静与淡淡的喜悦，再由采莲旧俗引出淡淡的哀愁，"
                           "最后回到现实，首尾呼应。"},
             {"keyPoints", Json::array({"开篇“心里颇不宁静”", "月下荷塘中获得片刻宁静与喜悦",
                                        "想起采莲旧俗，引出淡淡的哀愁", "回到现实，情感首尾呼应"})}});
    add(111, "short", "history", "辛亥革命", "medium", Json{{"stem", "简述辛亥革命的历史意义。"}},
        Json{{"explanation", "从政治制度、思想观念和社会进步三个角度作答。"},
             {"reference", "推翻了清王朝的统治，结束了中国两千多年的君主专制制度，建立了资产阶级共和国，使民"
                           "主共和观念深入人心。"},
             {"keyPoints", Json::array({"推翻清王朝的统治", "结束两千多年的君主专制制度",
                                        "建立资产阶级共和国", "民主共和观念深入人心"})}});
    add(112, "steps", "math", "勾股定理", "medium",
        Json{{"stem", "如图，在 Rt△ABC 中，∠C = 90°，AC = 3，BC = 4。求斜边 AB 的长及 sin A 的值。"},
             {"svg", kTriangleSvg}},
        Json{{"explanation", "直角三角形中先用勾股定理求斜边，再按正弦的定义求值。"},
             {"referenceSteps", Json::array({"由勾股定理：AB² = AC² + BC² = 3² + 4² = 25", "所以 AB = 5",
                                             "sin A = ∠A 的对边 ÷ 斜边 = BC ÷ AB = 4/5"})},
             {"finalAnswer", "AB = 5，sin A = 4/5"}});
    add(113, "steps", "math", "三角函数", "hard",
        Json{{"stem", "已知 sin α = 3/5，且 α 为第二象限角，求 cos α 与 tan α 的值。"}},
        Json{{"explanation", "先用同角三角函数的平方关系求 cos α，再由象限确定符号。"},
             {"referenceSteps",
              Json::array({"由 sin²α + cos²α = 1，得 cos²α = 1 − 9/25 = 16/25",
                           "α 为第二象限角，cos α < 0，所以 cos α = −4/5", "tan α = sin α ÷ cos α = −3/4"})},
             {"finalAnswer", "cos α = −4/5，tan α = −3/4"}});
}

void seedPapers() {
    EduData& d = data();
    // The info is set before the items are added, because copyInto would otherwise create the
    // paper with an empty info.
    d.papers[7].info = Json{{"id", 7},
                            {"title", "高一数学 · 函数基础练习"},
                            {"subject", "math"},
                            {"grade", "高一"},
                            {"totalScore", 100},
                            {"passScore", 60},
                            {"status", "active"},
                            {"paperType", "practice"}};
    // Explicit ids are used here, so these copies do not use up the exercise counter.
    copyInto(d.papers, 7, 101, 701);
    copyInto(d.papers, 7, 104, 702);
    copyInto(d.papers, 7, 106, 703);
    copyInto(d.papers, 7, 109, 704);

    d.papers[8].info = Json{{"id", 8},
                            {"title", "高一数学 · 函数单调性随堂小测"},
                            {"subject", "math"},
                            {"grade", "高一"},
                            {"durationMin", 5},
                            {"totalScore", 100},
                            {"passScore", 60},
                            {"status", "active"},
                            {"paperType", "exam"}};
    addPaperOnly(
        8, 801, "single", "函数的单调性", "easy",
        Json{{"stem", "函数 y = −2x + 1 在 R 上是（　　）"},
             {"options", options({{"A", "增函数"}, {"B", "减函数"}, {"C", "先增后减"}, {"D", "无法确定"}})}},
        Json{{"correct", "B"}, {"explanation", "一次函数的斜率 −2 < 0，所以在 R 上单调递减。"}});
    addPaperOnly(
        8, 802, "judge", "函数的单调性", "medium", Json{{"stem", "函数 y = 1/x 在其定义域上是减函数。"}},
        Json{{"correct", false},
             {"explanation", "y = 1/x 在 (−∞, 0) 和 (0, +∞) 上分别递减，但在整个定义域上不是减函数：−1 < "
                             "1，而 f(−1) = −1 < f(1) = 1。"}});
    addPaperOnly(8, 803, "fill", "二次函数", "medium",
                 Json{{"stem", "函数 f(x) = x² − 4x + 3 的单调递减区间是 ____。"}, {"blanks", 1}},
                 Json{{"correct", Json::array({"(-∞,2]"})},
                      {"explanation", "对称轴为 x = 2，开口向上，所以在 (−∞, 2] 上递减。"}});
    // This copy takes a fresh id from nextExercise, so paper 8 ends with three paper-only
    // exercises followed by this copy.
    copyInto(d.papers, 8, 104);

    // The keys are the ids of the assistant messages in the math tutor's seeded history. Message
    // 8101 lists the bank exercises themselves, while 8102 and 8103 list the papers' copies. These
    // copies are taken here, after the papers are filled, so later changes to a paper do not reach
    // them.
    d.byMessage[8101] = {101, 108};
    d.byMessage[8102] = d.papers[7].items;
    d.byMessage[8103] = d.papers[8].items;
}

// The student's records: seven weeks of practice.
void seedLearning(Learner& d) {
    const EduData& team = data();
    const std::time_t t = std::time(nullptr);
    // 45 attempts over the last seven weeks, newest first: three pages of history.
    const long long order[] = {112, 101, 109, 103, 105, 110, 106, 113, 108, 104, 102, 111, 107};
    // Attempt i uses exercise order[i % 13], so i = 13 returns to 112.
    for (int i = 0; i < 45; ++i) {
        const long long id = order[i % 13];
        const std::string type = team.exercises.at(id).value("type", "");
        Json correct = nullptr;
        Json score = nullptr;
        // Short and steps attempts get a score with isCorrect left null. The score is 6.5 when i
        // is a multiple of 3 and 8 otherwise.
        if (type == "short" || type == "steps") {
            score = (i % 3 == 0) ? Json(6.5) : Json(8);
        } else {
            // Since 7 and 5 are coprime, (i * 7) % 5 is 0 exactly when i is a multiple of 5.
            // Exercises 109 and 113 are always wrong. For example, i = 10 picks 102 and scores 0,
            // while i = 1 picks 101 and scores 10.
            const bool right = (i * 7) % 5 != 0 && id != 109 && id != 113;
            correct = right;
            score = right ? 10 : 0;
        }
        // The offset is 5 + i·1140 + (i % 4)·37 minutes, so each step goes back 19 hours and the
        // extra never exceeds 111 minutes. The attempts therefore stay strictly newest first: i =
        // 0 is 5 minutes ago, and i = 44 is 50,276 minutes, about 838 hours, ago.
        d.attempts.push_back(attempt(id, correct, score, t - 60 * (5 + i * 19 * 60 + (i % 4) * 37)));
    }
    // These entries are written out by hand and are not derived from the attempts above, so
    // changing the attempts leaves the counts here unchanged.
    d.wrong = Json::array({
        Json{{"id", 1},
             {"exerciseId", 109},
             {"subject", "math"},
             {"type", "judge"},
             {"stem", "若 a > b，则 a² > b²。"},
             {"knowledgePoint", "不等式的性质"},
             {"difficulty", "medium"},
             {"attemptCount", 3},
             {"wrongCount", 2},
             {"lastWrongAt", minutesAgo(60 * 20)}},
        Json{{"id", 2},
             {"exercise_id", 103},
             {"subject", "english"},
             {"type", "single"},
             {"content", team.exercises.at(103)["content"]},
             {"knowledge_point", "定语从句"},
             {"difficulty", "medium"},
             {"attempt_count", 2},
             {"wrong_count", 1},
             {"last_wrong_at", minutesAgo(60 * 30)}},
        Json{{"id", 3},
             {"exerciseId", 113},
             {"subject", "math"},
             {"type", "steps"},
             {"stem", "已知 sin α = 3/5，且 α 为第二象限角，求 cos α 与 tan α 的值。"},
             {"knowledgePoint", "三角函数"},
             {"difficulty", "hard"},
             {"attemptCount", 1},
             {"wrongCount", 1},
             {"lastWrongAt", minutesAgo(60 * 50)}},
        Json{{"id", 4},
             {"exerciseId", 105},
             {"subject", "chemistry"},
             {"type", "multiple"},
             {"stem", "下列物质中，属于电解质的是（　　）"},
             {"knowledgePoint", "电解质"},
             {"difficulty", "medium"},
             {"attemptCount", 4},
             {"wrongCount", 3},
             {"lastWrongAt", minutesAgo(60 * 75)}},
    });
}

// The reports of the team's review queue.
void seedFlags() {
    EduData& d = data();
    // Each report copies the reported exercise's fields as they are at seeding time, and at()
    // throws if that exercise is unknown.
    const auto flag = [&](long long id, long long exerciseId, const char* reason, const char* detail,
                          int minutes) {
        const Json& e = d.exercises.at(exerciseId);
        return Json{{"id", id},
                    {"exerciseId", exerciseId},
                    {"reason", reason},
                    {"detail", detail},
                    {"subject", e["subject"]},
                    {"knowledgePoint", e["knowledgePoint"]},
                    {"type", e["type"]},
                    {"difficulty", e["difficulty"]},
                    {"content", e["content"]},
                    {"status", "pending"},
                    {"source", "learner"},
                    {"reviewedBy", nullptr},
                    {"resolvedExerciseId", nullptr},
                    {"createdAt", minutesAgo(minutes)}};
    };
    // The ids 1 to 3 stay below nextFlag's starting value of 10, so reports added later do not
    // collide with these.
    d.flags = Json::array({
        flag(1, 103, "答案错误", "我觉得 C 选项 that 也可以，为什么只有 B 对？", 45),
        flag(2, 106, "题干不清", "S₅ 的写法容易看成 S·5，建议写成“前 5 项和 S₅”。", 60 * 5),
        flag(3, 112, "图文不符", "", 60 * 26),
    });
}

// The student's dashboard.
void seedDashboard(Learner& d) {
    // All dashboard figures are fixed values and are not computed from the learner's attempts. The
    // texts repeat some numbers: the reason "掌握度 38%" matches mastery 0.38, and "最近 5 次只答对 1 次"
    // matches 5 attempts with 1 correct, so editing one of these means editing the other.
    d.subjects = Json::array({
        Json{{"subject", "math"}, {"mastery", 0.68}, {"attempts", 26}, {"correct", 17}},
        Json{{"subject", "physics"}, {"mastery", 0.82}, {"attempts", 9}, {"correct", 8}},
        Json{{"subject", "chemistry"}, {"mastery", 0.55}, {"attempts", 8}, {"correct", 4}},
        Json{{"subject", "english"}, {"mastery", 0.74}, {"attempts", 12}, {"correct", 9}},
        Json{{"subject", "chinese"}, {"mastery", 0.7}, {"attempts", 4}, {"correct", 3}},
        Json{{"subject", "history"}, {"mastery", 0.9}, {"attempts", 3}, {"correct", 3}},
    });
    d.weakPoints = Json::array({
        Json{{"subject", "math"},
             {"knowledgePoint", "三角函数"},
             {"mastery", 0.38},
             {"status", "weak"},
             {"correctToPass", 3},
             {"attempts", 5},
             {"correct", 1},
             {"lastAttemptAt", minutesAgo(60 * 50)}},
        Json{{"subject", "chemistry"},
             {"knowledgePoint", "电解质"},
             {"mastery", 0.42},
             {"status", "weak"},
             {"correctToPass", 3},
             {"attempts", 4},
             {"correct", 1},
             {"lastAttemptAt", minutesAgo(60 * 75)}},
        Json{{"subject", "math"},
             {"knowledgePoint", "不等式的性质"},
             {"mastery", 0.45},
             {"status", "observing"},
             {"correctToPass", 2},
             {"attempts", 3},
             {"correct", 1},
             {"lastAttemptAt", minutesAgo(60 * 20)}},
        Json{{"subject", "english"},
             {"knowledge_point", "定语从句"},
             {"mastery", 0.58},
             {"status", "observing"},
             {"correctToPass", 1},
             {"attempts", 4},
             {"correct", 2},
             {"lastAttemptAt", minutesAgo(60 * 30)}},
        Json{{"subject", "chemistry"},
             {"knowledgePoint", "氧化还原反应"},
             {"mastery", 0.33},
             {"status", "weak"},
             {"correctToPass", 4},
             {"attempts", 3},
             {"correct", 1},
             {"lastAttemptAt", minutesAgo(60 * 24 * 6)}},
    });
    d.mastered = Json::array({
        Json{{"subject", "physics"},
             {"knowledgePoint", "惯性"},
             {"mastery", 0.92},
             {"masteredAt", minutesAgo(60 * 3)}},
        Json{{"subject", "math"},
             {"knowledgePoint", "函数的定义域"},
             {"mastery", 0.88},
             {"masteredAt", minutesAgo(60 * 28)}},
        Json{{"subject", "english"},
             {"knowledgePoint", "一般现在时"},
             {"mastery", 0.9},
             {"masteredAt", minutesAgo(60 * 24 * 4)}},
    });
    d.reviewDue = Json::array({
        Json{{"subject", "history"},
             {"knowledgePoint", "辛亥革命"},
             {"mastery", 0.9},
             {"lastAttemptAt", minutesAgo(60 * 24 * 20)}},
        Json{{"subject", "chinese"},
             {"knowledgePoint", "现代文阅读"},
             {"mastery", 0.7},
             {"lastAttemptAt", minutesAgo(60 * 24 * 16)}},
    });
    d.suggestions = Json::array({
        Json{{"subject", "math"},
             {"knowledgePoint", "三角函数"},
             {"priority", "high"},
             {"mastery", 0.38},
             {"reason", "掌握度 38%，最近 5 次只答对 1 次"},
             {"prompt", "请出 3 道三角函数同角关系的练习题，难度适中，附答案与解析。"}},
        Json{{"subject", "chemistry"},
             {"knowledgePoint", "电解质"},
             {"priority", "high"},
             {"mastery", 0.42},
             {"reason", "错题本中错了 3 次"},
             {"prompt", "请出 3 道判断电解质与非电解质的练习题，附解析。"}},
        Json{{"subject", "math"},
             {"knowledgePoint", "不等式的性质"},
             {"priority", "medium"},
             {"mastery", 0.45},
             {"reason", "待观察：再答对 2 题即可达标"},
             {"prompt", "请出 2 道不等式性质的判断题，附反例讲解。"}},
        Json{{"subject", "english"},
             {"knowledgePoint", "定语从句"},
             {"priority", "medium"},
             {"mastery", 0.58},
             {"reason", "关系副词 where / when 容易混淆"},
             {"prompt", "请出 3 道定语从句关系词选择题，附解析。"}},
        Json{{"subject", "history"},
             {"knowledgePoint", "辛亥革命"},
             {"priority", "low"},
             {"mastery", 0.9},
             {"reason", "超过 14 天没练，间隔复习"},
             {"prompt", "请出 1 道辛亥革命的简答题帮我复习。"}},
    });
    d.unpracticed = Json::array({
        Json{{"subject", "math"}, {"knowledgePoint", "数列求和"}},
        Json{{"subject", "physics"}, {"knowledgePoint", "动量守恒"}},
        Json{{"subject", "chemistry"}, {"knowledgePoint", "化学平衡"}},
        Json{{"subject", "biology"}, {"knowledgePoint", "细胞呼吸"}},
        Json{{"subject", "geography"}, {"knowledgePoint", "大气环流"}},
        Json{{"subject", "politics"}, {"knowledgePoint", "市场经济"}},
        Json{{"subject", "english"}, {"knowledgePoint", "非谓语动词"}},
    });
}

} // namespace

void seed() {
    EduData& d = data();
    // The tenant's slug comes from EduData, so signerFor and this info agree on it.
    d.tenantInfo = Json{{"slug", d.slug}, {"name", "岚序实验中学"}, {"edition", "education"}};
    // Each account's token is demo::tokenOf of its username, and accountOf compares a request's
    // token against these stored values. The student comes first, which the call below depends on.
    d.accounts = {
        Account{"student", "demo123", demo::tokenOf("student"),
                Json{{"id", 201},
                     {"username", "student"},
                     {"display_name", "林小雨"},
                     {"role", "member"},
                     {"department", "高一（3）班"}}},
        Account{"teacher", "demo123", demo::tokenOf("teacher"),
                Json{{"id", 202},
                     {"username", "teacher"},
                     {"display_name", "陈老师"},
                     {"role", "admin"},
                     {"department", "数学教研组"}}},
    };
    // The order matters: papers copy bank exercises through at(), flags read them, and learnerOf
    // must run after the papers exist so that the student starts with them.
    seedExercises();
    seedPapers();
    seedFlags();
    // The student has practised for weeks; the teacher starts with the papers alone.
    Learner& student = learnerOf(d.accounts.front());
    seedLearning(student);
    seedDashboard(student);
}

} // namespace demo::edu
