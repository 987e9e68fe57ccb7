// Intelligence: news cards on public opinion, competitors and the industry, read and bookmark
// marks, the analyst's streamed answers and consultation threads. The cards are the demo
// company's (the school has none), and each account keeps its own consultations.
#include "demo.h"

#include <chrono>
#include <ctime>
#include <map>
#include <memory>
#include <optional>
#include <thread>
#include <vector>

namespace demo {

namespace {

// Returns the time that many hours before now, in the format isoTime gives; for example, 2 gives
// now minus 7200 seconds.
std::string hoursAgo(int hours) {
    return isoTime(std::time(nullptr) - hours * 3600);
}

// One consultation thread and the account that owns it. The routes compare account with
// Signer::key(), so a thread is only ever listed, read or extended by that account.
struct Consultation {
    std::string account; // the key of the account whose thread it is
    Json thread;         // {"title", "updatedAt", "messages"}
};

// Holds all intelligence state in memory. The routes read and change it only while holding
// demo.mutex. Because consultations is an ordered map, iterating it visits ids in ascending order.
struct IntelData {
    std::map<std::string, Json> cards;               // by the team's slug
    std::map<long long, Consultation> consultations; // by id
    // The counter is pre-incremented before use, so the first consultation created through the API
    // gets id 61. That keeps new ids clear of the seeded threads 51 and 52.
    long long nextConsultation = 60;
};

// A function-local static, so the same instance is shared by every route and is created on first
// use.
IntelData& data() {
    static IntelData d;
    return d;
}

// Builds one seeded card. Its source URL is derived from the id, and publishedAt is relative to
// when seeding runs, so the ages stay realistic after a restart. Only card 104 starts bookmarked.
Json card(long long id, const char* category, const char* source, const char* title, const char* summary,
          const char* sentiment, const char* impact, int hours, bool read) {
    return Json{{"id", id},
                {"category", category},
                {"source", source},
                {"sourceUrl", std::string("https://news.example.com/") + std::to_string(id)},
                {"title", title},
                {"summary", summary},
                {"sentiment", sentiment},
                {"impactLevel", impact},
                {"publishedAt", hoursAgo(hours)},
                {"isRead", read},
                {"isBookmarked", id == 104}};
}

// Overwrites the company's card list on each call. It then sets threads 51 and 52 to belong to the
// given owner account, so seeding twice does not duplicate anything.
void seed(const std::string& company, const std::string& owner) {
    IntelData& d = data();
    Json& cards = d.cards[company];
    cards = Json::array({
        card(101, "public", "微博热搜", "用户集中反馈新版 App 登录变慢",
             "近 24 小时相关讨论 1,230 条，负面占比 41%，主要集中在安卓端。", "negative", "high", 2, false),
        card(102, "competitor", "36氪", "竞品 A 发布企业版数字员工，首年五折",
             "竞品 A 推出面向中型企业的数字员工套餐，主打财务与客服场景。", "neutral", "high", 5, false),
        card(103, "industry", "工信部官网", "《生成式人工智能服务安全要求》征求意见稿发布",
             "对训练数据来源、内容标识与投诉处理提出明确要求。", "neutral", "medium", 20, true),
        card(104, "public", "知乎", "「岚序」获评年度最佳协作工具", "多位用户称赞审批与任务看板的联动体验。",
             "positive", "medium", 30, true),
        card(105, "competitor", "界面新闻", "竞品 B 完成 C 轮融资 3 亿元",
             "资金将用于华东区销售团队扩张与行业大模型研发。", "neutral", "low", 50, false),
        card(106, "industry", "艾瑞咨询", "2024 企业智能体市场规模预计达 86 亿元",
             "金融、制造与零售为前三大落地行业，年增速 62%。", "positive", "low", 72, true),
        card(107, "public", "小红书", "多位 HR 分享用数字员工处理入职材料的经验",
             "笔记合计获赞 2.3 万，评论区集中询问审批流配置与数据安全。", "positive", "medium", 9, false),
        card(108, "competitor", "钛媒体", "竞品 C 宣布接入国产大模型，强调私有化部署",
             "面向政务与国企客户，支持本地知识库与离线推理，报价未公开。", "neutral", "medium", 14, false),
        card(109, "industry", "国家数据局", "企业数据资产入表指引发布，明年 1 月起施行",
             "明确数据资源确认、计量与披露要求，利好数据治理与智能分析类产品。", "positive", "high", 28,
             false),
        card(110, "competitor", "IT桔子", "竞品 D 裁撤华南销售团队，转向渠道合作",
             "知情人士称调整涉及约 80 人，原有客户将由区域代理商承接服务。", "negative", "low", 40 * 24,
             true),
    });
    // A card straight from the collector: no sentiment or impact assessed yet.
    Json fresh =
        card(111, "industry", "中国信通院", "《企业级智能体能力要求》标准立项", "", "", "", 0, false);
    // These keys are removed, not left empty. The cards route returns the card unchanged, so
    // clients receive it with no sentiment, impact or summary fields at all.
    fresh.erase("sentiment");
    fresh.erase("impactLevel");
    fresh.erase("summary");
    // Inserting at the front makes this card, published now, come first in every listing. The
    // cards route keeps stored order.
    cards.insert(cards.begin(), fresh);
    // operator[] creates the map entry if needed before the owner is set.
    d.consultations[51].account = owner;
    d.consultations[51].thread =
        Json{{"title", "竞品 A 的定价策略"},
             {"updatedAt", hoursAgo(26)},
             {"messages", Json::array({
                              Json{{"role", "user"}, {"content", "竞品 A 的企业版定价策略是怎样的？"}},
                              Json{{"role", "assistant"},
                                   {"content", "竞品 A 采用按席位计费：基础版每席位每月 99 元，企业版 199 "
                                               "元，首年五折，主要面向 50–500 人企业。"}},
                          })}};
    d.consultations[52].account = owner;
    d.consultations[52].thread = Json{
        {"title", "本周舆情风险汇总"},
        {"updatedAt", hoursAgo(4)},
        {"messages",
         Json::array({
             Json{{"role", "user"}, {"content", "本周有哪些需要公关介入的舆情？"}},
             Json{{"role", "assistant"},
                  {"content", "需要关注的有两条：\n\n1. **App 登录变慢**（微博热搜，负面 "
                              "41%）：建议今天内发布修复说明；\n2. "
                              "**数据安全疑问**（小红书评论区）：建议补充一篇隐私与权限说明的帮助文档。"}},
             Json{{"role", "user"}, {"content", "第一条的修复说明怎么写？"}},
             Json{{"role", "assistant"},
                  {"content", "可以按「问题—原因—进展—补偿」四段写，语气坦诚，给出明确的修复时间点。"}},
         })}};
}

// Gives the same canned three-point answer for any question, with the question quoted inside it.
// An empty question yields empty quotes.
std::string answerFor(const std::string& question) {
    return "根据近 7 天收集到的情报，关于「" + question +
           "」：\n\n1. **舆情**：整体平稳，安卓端登录问题带来一定负面声量；\n"
           "2. **竞品**：竞品 A 以五折价格切入中型企业市场，需关注续费期；\n3. "
           "**行业**：监管征求意见稿对内容标识提出要求，建议提前评估。\n\n"
           "如需展开某一点，请继续提问。";
}

// Streams an answer a few characters at a time and ends with "done".
void streamAnswer(httplib::Response& res, const std::string& answer) {
    // The pieces and the index are held through shared_ptr because the content-provider lambda is
    // stored by the server and runs after this function has returned. All calls to it share this
    // state.
    auto pieces = std::make_shared<std::vector<std::string>>();
    // Splits the answer into pieces of up to three UTF-8 characters, reading each character's byte
    // length from its lead byte. For example, "根据近" is three 3-byte characters, so it becomes one
    // 9-byte piece. This way a multi-byte character is never cut in two.
    for (size_t i = 0; i < answer.size();) {
        size_t j = i;
        for (int n = 0; n < 3 && j < answer.size(); ++n) {
            const unsigned char c = static_cast<unsigned char>(answer[j]);
            j += c < 0x80 ? 1 : (c >> 5) == 6 ? 2 : (c >> 4) == 14 ? 3 : 4;
        }
        pieces->push_back(answer.substr(i, j - i));
        i = j;
    }
    auto next = std::make_shared<size_t>(0);
    res.set_header("Cache-Control", "no-cache");
    // The server calls this lambda repeatedly, and each call writes exactly one frame. The offset
    // argument is ignored because progress is tracked through next.
    res.set_chunked_content_provider("text/event-stream", [pieces, next](size_t, httplib::DataSink& sink) {
        if (*next < pieces->size()) {
            // There is no pause before the first token, so an answer cut into N pieces takes about
            // (N-1)×60 ms to stream.
            if (*next > 0)
                std::this_thread::sleep_for(std::chrono::milliseconds(60));
            const std::string out = frame("token", Json{{"text", (*pieces)[(*next)++]}});
            // If a write fails, for example because the client has gone, returning its false
            // result stops the stream.
            return sink.write(out.data(), out.size());
        }
        // Once every piece has been sent, a single "done" frame is written and sink.done() ends
        // the chunked response.
        const std::string out = frame("done", Json::object());
        if (!sink.write(out.data(), out.size()))
            return false;
        sink.done();
        return true;
    });
}

// The account that signed the request; otherwise replies 401 and gives none. Called with the
// lock held.
std::optional<Signer> viewer(Demo& demo, const httplib::Request& req, httplib::Response& res) {
    return requireSigner(demo, req, res);
}

// The team's cards.
Json& cardsOf(const Signer& who) {
    // operator[] creates an entry for a team that was never seeded, such as the school. Resetting
    // it to an empty array lets callers iterate it and get no cards.
    Json& cards = data().cards[who.team];
    if (!cards.is_array())
        cards = Json::array();
    return cards;
}

// A linear search of the team's cards. A card without an id compares as id 0.
Json* findCard(const Signer& who, long long id) {
    for (Json& c : cardsOf(who))
        if (c.value("id", 0LL) == id)
            return &c;
    return nullptr;
}

// The account's own consultation thread with this id.
Json* findConsultation(const Signer& who, long long id) {
    const auto it = data().consultations.find(id);
    // Returns null both when the id does not exist and when it belongs to another account. Callers
    // answer 404 in both cases, so another account's thread looks exactly like a missing one.
    return it != data().consultations.end() && it->second.account == who.key() ? &it->second.thread : nullptr;
}

} // namespace

void registerIntelRoutes(Demo& demo) {
    // The cards are stored under the tenant's slug, and the seeded consultations under the demo
    // signer's account key.
    seed(demo.tenant, demoSigner(demo).key());

    demo.server.Get("/vantrel/api/intel/unread",
                    [&demo](const httplib::Request& req, httplib::Response& res) {
                        std::lock_guard lock(demo.mutex);
                        const auto who = viewer(demo, req, res);
                        if (!who)
                            return;
                        // A card without isRead counts as unread. latest keeps the largest
                        // publishedAt string and stays empty when the team has no cards.
                        int count = 0;
                        std::string latest;
                        for (const Json& c : cardsOf(*who)) {
                            if (!c.value("isRead", false))
                                ++count;
                            latest = std::max(latest, c.value("publishedAt", std::string()));
                        }
                        sendJson(res, Json{{"count", count}, {"latestAt", latest}});
                    });

    demo.server.Get("/vantrel/api/intel/cards", [&demo](const httplib::Request& req, httplib::Response& res) {
        std::lock_guard lock(demo.mutex);
        const auto who = viewer(demo, req, res);
        if (!who)
            return;
        // A missing or empty category returns every card. An unknown category returns no items and
        // a total of 0.
        const std::string category = req.get_param_value("category");
        Json items = Json::array();
        for (const Json& c : cardsOf(*who))
            if (category.empty() || c.value("category", "") == category)
                items.push_back(c);
        sendJson(res, Json{{"items", items}, {"total", items.size()}});
    });

    demo.server.Post(R"(/vantrel/api/intel/(\d+)/read)",
                     [&demo](const httplib::Request& req, httplib::Response& res) {
                         std::lock_guard lock(demo.mutex);
                         const auto who = viewer(demo, req, res);
                         if (!who)
                             return;
                         // The route's regex allows only digits, so atoll reads the whole id.
                         Json* c = findCard(*who, std::atoll(req.matches[1].str().c_str()));
                         if (!c) {
                             // Sent through sendJson without a status argument, unlike the 404
                             // that the consultation routes pass.
                             sendJson(res, Json{{"error", "not found"}});
                             return;
                         }
                         (*c)["isRead"] = true;
                         sendJson(res, Json{{"ok", true}});
                     });

    demo.server.Post(R"(/vantrel/api/intel/(\d+)/bookmark)",
                     [&demo](const httplib::Request& req, httplib::Response& res) {
                         std::lock_guard lock(demo.mutex);
                         const auto who = viewer(demo, req, res);
                         if (!who)
                             return;
                         Json* c = findCard(*who, std::atoll(req.matches[1].str().c_str()));
                         if (!c) {
                             sendJson(res, Json{{"error", "not found"}});
                             return;
                         }
                         (*c)["isBookmarked"] = !c->value("isBookmarked", false);
                         sendJson(res, Json{{"bookmarked", (*c)["isBookmarked"]}});
                     });

    demo.server.Post("/vantrel/api/intel/ask", [&demo](const httplib::Request& req, httplib::Response& res) {
        {
            // The lock guards only the authorisation check. It is released before the answer
            // streams, so other requests are not held up for the whole stream. This answer is not
            // stored anywhere.
            std::lock_guard lock(demo.mutex);
            if (!authorised(demo, req, res))
                return;
        }
        // Parsing with exceptions turned off gives a discarded value for a malformed body. That is
        // not an object, so the question becomes empty.
        const Json body = Json::parse(req.body, nullptr, false);
        streamAnswer(res, answerFor(body.is_object() ? body.value("question", "") : ""));
    });

    demo.server.Get(
        "/vantrel/api/intel/consultations", [&demo](const httplib::Request& req, httplib::Response& res) {
            std::lock_guard lock(demo.mutex);
            const auto who = viewer(demo, req, res);
            if (!who)
                return;
            Json items = Json::array();
            // Iterating in reverse lists the highest id first, so threads created through the API
            // (61 and up) come before 52 and 51.
            for (auto it = data().consultations.rbegin(); it != data().consultations.rend(); ++it) {
                if (it->second.account != who->key())
                    continue;
                const Json& thread = it->second.thread;
                items.push_back(Json{{"id", it->first},
                                     {"title", thread["title"]},
                                     {"updatedAt", thread["updatedAt"]},
                                     {"messageCount", thread["messages"].size()}});
            }
            sendJson(res, Json{{"items", items}});
        });

    demo.server.Post("/vantrel/api/intel/consultations", [&demo](const httplib::Request& req,
                                                                 httplib::Response& res) {
        std::lock_guard lock(demo.mutex);
        const auto who = viewer(demo, req, res);
        if (!who)
            return;
        const Json body = Json::parse(req.body, nullptr, false);
        const std::string question = body.is_object() ? body.value("question", "") : "";
        // Taken and incremented under demo.mutex, so two concurrent creates never get the same id.
        const long long id = ++data().nextConsultation;
        // The question only becomes the title, and messages start empty. The answer comes later,
        // through the ask route of that id.
        data().consultations[id] = Consultation{who->key(), Json{{"title", question},
                                                                 {"updatedAt", isoTime(std::time(nullptr))},
                                                                 {"messages", Json::array()}}};
        sendJson(res, Json{{"id", id}});
    });

    demo.server.Get(R"(/vantrel/api/intel/consultations/(\d+))", [&demo](const httplib::Request& req,
                                                                         httplib::Response& res) {
        std::lock_guard lock(demo.mutex);
        const auto who = viewer(demo, req, res);
        if (!who)
            return;
        const long long id = std::atoll(req.matches[1].str().c_str());
        const Json* thread = findConsultation(*who, id);
        if (!thread) {
            sendJson(res, Json{{"error", "not found"}}, 404);
            return;
        }
        // The reply includes the title and the full message history but not updatedAt.
        sendJson(res, Json{{"id", id}, {"title", (*thread)["title"]}, {"messages", (*thread)["messages"]}});
    });

    demo.server.Post(R"(/vantrel/api/intel/consultations/(\d+)/ask)", [&demo](const httplib::Request& req,
                                                                              httplib::Response& res) {
        // The question and answer are added to the thread, and updatedAt is refreshed, while the
        // lock is held. The stream then runs with the lock released. The whole answer is therefore
        // stored even if the client disconnects before "done".
        std::string answer;
        {
            std::lock_guard lock(demo.mutex);
            const auto who = viewer(demo, req, res);
            if (!who)
                return;
            Json* thread = findConsultation(*who, std::atoll(req.matches[1].str().c_str()));
            if (!thread) {
                sendJson(res, Json{{"error", "not found"}}, 404);
                return;
            }
            const Json body = Json::parse(req.body, nullptr, false);
            const std::string question = body.is_object() ? body.value("question", "") : "";
            answer = answerFor(question);
            (*thread)["messages"].push_back(Json{{"role", "user"}, {"content", question}});
            (*thread)["messages"].push_back(Json{{"role", "assistant"}, {"content", answer}});
            (*thread)["updatedAt"] = isoTime(std::time(nullptr));
        }
        streamAnswer(res, answer);
    });
}

} // namespace demo
