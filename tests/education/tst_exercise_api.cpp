// The education calls through the real client against the fake tenant server: what each sends,
// and how each reads its reply.

#include "education_api/exercise_api.h"

#include "api/endpoint_fixture.h"

#include <QStringList>

using namespace vantrel::api;
using namespace vantrel::education;
using namespace vantrel::test;

namespace {

// One education call, its result written as a short text.
using Op = std::function<QCoro::Task<QString>(ApiClient&)>;

// Each describe overload turns one result type into short text, so every call fits the table's
// single QString outcome column; an exercise prints as id, a colon, then its type, e.g. "3:judge".
QString describe(const Exercise& e) {
    return QString::number(e.id) + QLatin1Char(':') + e.type;
}
QString describe(const std::optional<Exercise>& e) {
    return e ? describe(*e) : QStringLiteral("<none>");
}
// Counts and ids print as plain decimals; the flag rows compare the report id this way, e.g. "12".
QString describe(qint64 n) {
    return QString::number(n);
}
// Used for resolveWrong's result and for a history page's hasMore flag.
QString describe(bool b) {
    return b ? QStringLiteral("true") : QStringLiteral("false");
}
// The rows compare this compact text exactly, so the key order and spacing of the JSON that came
// back are part of each expectation.
QString describe(const Json& j) {
    return compact(j);
}
QString describe(const std::optional<Json>& j) {
    return j ? compact(*j) : QStringLiteral("<none>");
}
QString describe(const ExerciseResult& r) {
    return QStringLiteral("correct=%1 score=%2")
        .arg(r.isCorrect ? describe(*r.isCorrect) : QStringLiteral("<none>"),
             r.score ? QString::number(*r.score) : QStringLiteral("<none>"));
}
// A wrong question prints its id and stem; the rows expect the stem to be read from content.stem.
QString describe(const WrongQuestion& w) {
    return QString::number(w.id) + QLatin1Char(':') + w.stem;
}
// A flag with no reason still prints the colon, as in the expected "10:".
QString describe(const ExerciseFlag& f) {
    return QString::number(f.id) + QLatin1Char(':') + f.reason;
}
// The rows expect a suggestion with no priority to read as "medium", e.g. "english:medium".
QString describe(const RecommendSuggestion& s) {
    return s.subject + QLatin1Char(':') + s.priority;
}
// Only counts are printed, so a row checks how many entries each list got, not what they hold; a
// null list is expected to count 0.
QString describe(const LearningProgress& p) {
    return QStringLiteral("attempts=%1 subjects=%2 weak=%3 recent=%4")
        .arg(p.attempts())
        .arg(p.subjects.size())
        .arg(p.weakPoints.size())
        .arg(p.recent.size());
}
// Prints the number of items with hasMore and total; "45" sent as text is expected back as 45.
QString describe(const HistoryPage& h) {
    return QStringLiteral("items=%1 hasMore=%2 total=%3")
        .arg(h.items.size())
        .arg(describe(h.hasMore))
        .arg(h.total);
}
// Picks the element's overload when it is instantiated and joins the texts in order inside
// brackets; an empty list gives "[]".
template <typename T> QString describe(const QList<T>& items) {
    QStringList parts;
    for (const T& item : items)
        parts << describe(item);
    return QLatin1Char('[') + parts.join(QLatin1Char(',')) + QLatin1Char(']');
}

// Awaits the typed task and describes its value. This erases the result type, so calls returning
// different types can share one Op column. A failure thrown by the task passes through the
// co_await unchanged.
template <typename T> QCoro::Task<QString> described(QCoro::Task<T> task) {
    const T value = co_await std::move(task);
    co_return describe(value);
}

// Awaits the call and drops its text; requests() uses it because only the outgoing request is
// checked there.
QCoro::Task<> discarded(QCoro::Task<QString> task) {
    co_await std::move(task);
}

// Builds an Op from a call; the call's arguments are made outside any co_await.
template <typename F> Op op(F call) {
    // The lambda copies call, so each run of the Op starts a fresh task on the client it is given.
    return [call](ApiClient& c) { return described(call(c)); };
}

// Rows name this constant as their expected outcome when the reply's shape should make the call
// throw FormatError.
const QString kFormatFailure = QStringLiteral("<format error>");

// The result's text, or the failure's: the ApiError's message, "<format error>" for a reply
// whose shape cannot be read, "network <kind>" for a transport failure.
QString outcomeOf(QCoro::Task<QString>&& task) {
    // await runs the task to its end and gives the text or rethrows. Exception types not caught
    // below escape and fail the test.
    try {
        return await(std::move(task));
    } catch (const FormatError&) {
        return kFormatFailure;
    } catch (const ApiError& e) {
        return QStringLiteral("ApiError: ") + e.message();
    } catch (const vantrel::net::NetworkError& e) {
        // kindName gives the kind as text; an unreachable host is expected to read "network
        // connect".
        return QStringLiteral("network ") + vantrel::net::NetworkError::kindName(e.kind());
    }
}

// The literals in this file are UTF-8 bytes; decoding them explicitly makes the expected Chinese
// text compare as characters.
QString s(const char* utf8) {
    return QString::fromUtf8(utf8);
}

} // namespace

// Registers the std::function type with Qt's meta-type system so QTest::addColumn<Op> and QFETCH
// can hold it in the data table.
Q_DECLARE_METATYPE(Op)

class TestExerciseApi : public QObject, public EndpointFixture {
    Q_OBJECT
private slots:
    // QtTest calls init before every data row, so each row gets a fresh client and the server's
    // request counts and the expired counter start from zero.
    void init() { setUpClient(); }
    // Runs after each row, pairing with init.
    void cleanup() { tearDownClient(); }

    // Each row names a call, the HTTP method and route the server should see, the exact target
    // bytes including any query, and the exact body bytes.
    void requests_data() {
        QTest::addColumn<Op>("call");
        QTest::addColumn<QByteArray>("method");
        QTest::addColumn<QString>("path");      // the route, below /vantrel/api
        QTest::addColumn<QByteArray>("target"); // as sent, below /vantrel/api
        // The body is compared byte for byte: the GET rows default to an empty body, while POST
        // calls without parameters must send "{}".
        QTest::addColumn<QByteArray>("body");

        // Builds one named row, converting the C strings to the types the columns declare.
        const auto row = [](const char* name, Op call, const char* method, const char* path,
                            const char* target, const char* body = "") {
            QTest::newRow(name) << call << QByteArray(method) << QString::fromUtf8(path) << QByteArray(target)
                                << QByteArray(body);
        };
        // The ids are put into the path as decimals, e.g. message 17 gives
        // /exercise/by-message/17.
        row("byMessage", op([](ApiClient& c) { return ExerciseApi::byMessage(c, 17); }), "GET",
            "/exercise/by-message/17", "/exercise/by-message/17");
        row("byId", op([](ApiClient& c) { return ExerciseApi::byId(c, 5); }), "GET", "/exercise/5",
            "/exercise/5");
        // The answer is sent unchanged under "answer"; these three rows cover a string, an ordered
        // array and a boolean.
        row("submit a key", op([](ApiClient& c) { return ExerciseApi::submit(c, 5, Json("B")); }), "POST",
            "/exercise/5/submit", "/exercise/5/submit", R"({"answer":"B"})");
        // The array keeps the caller's order, C before A, instead of being sorted.
        row("submit keys in order", op([](ApiClient& c) {
                return ExerciseApi::submit(c, 5, Json::array({"C", "A"}));
            }),
            "POST", "/exercise/5/submit", "/exercise/5/submit", R"({"answer":["C","A"]})");
        row("submit a verdict", op([](ApiClient& c) { return ExerciseApi::submit(c, 5, Json(false)); }),
            "POST", "/exercise/5/submit", "/exercise/5/submit", R"({"answer":false})");
        // Two null texts leave both keys out, so the body is an empty object.
        row("flag without texts",
            op([](ApiClient& c) { return ExerciseApi::flag(c, 5, QString(), QString()); }), "POST",
            "/exercise/5/flag", "/exercise/5/flag", "{}");
        // The third argument goes to "detail" and the fourth to "reason", yet the body lists
        // reason first; flag(c, 5, "应选 B", "答案错误") must send {"reason":"答案错误","detail":"应选 B"}.
        row("flag, reason before detail",
            op([](ApiClient& c) { return ExerciseApi::flag(c, 5, s("应选 B"), s("答案错误")); }), "POST",
            "/exercise/5/flag", "/exercise/5/flag", R"({"reason":"答案错误","detail":"应选 B"})");
        // An empty detail is left out and only the reason is sent.
        row("flag, only a reason",
            op([](ApiClient& c) { return ExerciseApi::flag(c, 5, QString(), s("解析不清")); }), "POST",
            "/exercise/5/flag", "/exercise/5/flag", R"({"reason":"解析不清"})");
        // Likewise an empty reason is left out and only the detail is sent.
        row("flag, only a detail",
            op([](ApiClient& c) { return ExerciseApi::flag(c, 5, s("图看不清"), QString()); }), "POST",
            "/exercise/5/flag", "/exercise/5/flag", R"({"detail":"图看不清"})");
        row("paper", op([](ApiClient& c) { return ExerciseApi::paper(c, 7); }), "GET", "/exercise/paper/7",
            "/exercise/paper/7");
        row("startExam", op([](ApiClient& c) { return ExerciseApi::startExam(c, 7); }), "POST",
            "/exercise/paper/7/start-exam", "/exercise/paper/7/start-exam", "{}");
        row("submitPaper", op([](ApiClient& c) { return ExerciseApi::submitPaper(c, 7); }), "POST",
            "/exercise/paper/7/submit", "/exercise/paper/7/submit", "{}");
        // The ids are sent in the order given, 5, 9, 3, under "exerciseIds".
        row("addFromBank keeps the order", op([](ApiClient& c) {
                return ExerciseApi::addFromBank(c, 7, {5, 9, 3});
            }),
            "POST", "/exercise/paper/7/add-from-bank", "/exercise/paper/7/add-from-bank",
            R"({"exerciseIds":[5,9,3]})");
        row("bank", op([](ApiClient& c) { return ExerciseApi::bank(c); }), "GET", "/exercise/bank",
            "/exercise/bank");
        row("diagnosis", op([](ApiClient& c) { return ExerciseApi::diagnosis(c); }), "GET",
            "/exercise/diagnosis", "/exercise/diagnosis");
        row("startDiagnosis", op([](ApiClient& c) { return ExerciseApi::startDiagnosis(c); }), "POST",
            "/exercise/diagnosis/start", "/exercise/diagnosis/start", "{}");
        row("wrongQuestions", op([](ApiClient& c) { return ExerciseApi::wrongQuestions(c); }), "GET",
            "/exercise/wrong-questions", "/exercise/wrong-questions");
        row("resolveWrong", op([](ApiClient& c) { return ExerciseApi::resolveWrong(c, 4); }), "POST",
            "/exercise/wrong-questions/4/resolve", "/exercise/wrong-questions/4/resolve", "{}");
        // The route matched by the server has no query, while the raw target must carry
        // status=pending.
        row("flags", op([](ApiClient& c) { return ExerciseApi::flags(c); }), "GET",
            "/education/exercise-flags", "/education/exercise-flags?status=pending");
        // Without a correction argument the body holds only the action.
        row("review without correction",
            op([](ApiClient& c) { return ExerciseApi::review(c, 9, s("reject")); }), "POST",
            "/education/exercise-flags/9/review", "/education/exercise-flags/9/review",
            R"({"action":"reject"})");
        // The correction JSON is nested under "correction" with its keys kept in the given order.
        row("review with correction", op([](ApiClient& c) {
                return ExerciseApi::review(c, 9, s("approve"),
                                           Json{{"type", "single"}, {"correct", Json::array({"B"})}});
            }),
            "POST", "/education/exercise-flags/9/review", "/education/exercise-flags/9/review",
            R"({"action":"approve","correction":{"type":"single","correct":["B"]}})");

        // The dashboard filter: subject, grade, track, each only when not empty, values encoded.
        row("progress without filter", op([](ApiClient& c) { return ExerciseApi::progress(c, QString()); }),
            "GET", "/learning/progress", "/learning/progress");
        // Passing all three filters empty gives the same bare target as passing no filter.
        row("progress, empty subject and track",
            op([](ApiClient& c) { return ExerciseApi::progress(c, QString(), QString(), QString()); }), "GET",
            "/learning/progress", "/learning/progress");
        // The first text fills grade and the second fills subject, yet the query lists subject
        // first; the grade's UTF-8 bytes are percent-encoded and the empty track is left out.
        row("progress, subject before grade, empty track left out",
            op([](ApiClient& c) { return ExerciseApi::progress(c, s("高一"), s("math"), QString()); }), "GET",
            "/learning/progress", "/learning/progress?subject=math&grade=%E9%AB%98%E4%B8%80");
        // std::nullopt leaves the subject out, so only grade and track appear, in that order.
        row("progress, grade and track",
            op([](ApiClient& c) { return ExerciseApi::progress(c, s("高二"), std::nullopt, s("理科")); }),
            "GET", "/learning/progress",
            "/learning/progress?grade=%E9%AB%98%E4%BA%8C&track=%E7%90%86%E7%A7%91");
        // The encoding matches encodeURIComponent: letters, digits and -_.!~*'() stay as they are,
        // while space, &, =, /, ?, # and % are escaped, so "a b&c=d" becomes a%20b%26c%3Dd.
        row("progress, URI component encoding",
            op([](ApiClient& c) { return ExerciseApi::progress(c, s("a b&c=d"), s("x(y)!*'~-_.z/?#%")); }),
            "GET", "/learning/progress",
            "/learning/progress?subject=x(y)!*'~-_.z%2F%3F%23%25&grade=a%20b%26c%3Dd");
        // With all three filters set the order is subject, grade, track, whatever the argument
        // order.
        row("recommend, all three",
            op([](ApiClient& c) { return ExerciseApi::recommend(c, s("高三"), s("physics"), s("理科")); }),
            "GET", "/learning/recommend",
            "/learning/recommend?subject=physics&grade=%E9%AB%98%E4%B8%89&track=%E7%90%86%E7%A7%91");
        // A single empty argument still gives the bare target.
        row("recommend without filter", op([](ApiClient& c) { return ExerciseApi::recommend(c, QString()); }),
            "GET", "/learning/recommend", "/learning/recommend");

        // The history: offset, limit, onlyWrong when set, then the filter.
        row("history, first pairs only",
            op([](ApiClient& c) { return ExerciseApi::history(c, QString(), 40, false); }), "GET",
            "/learning/history", "/learning/history?offset=40&limit=20");
        // The arguments are grade, offset, onlyWrong, subject, track. limit is 20 in every history
        // row, onlyWrong appears as 1 only when true, and a nullopt track is left out.
        row("history, wrong only with subject and grade", op([](ApiClient& c) {
                return ExerciseApi::history(c, s("初二"), 0, true, s("math"), std::nullopt);
            }),
            "GET", "/learning/history",
            "/learning/history?offset=0&limit=20&onlyWrong=1&subject=math&grade=%E5%88%9D%E4%BA%8C");
        // The expected target is split over adjacent literals that the compiler joins into one
        // string.
        row("history, every pair", op([](ApiClient& c) {
                return ExerciseApi::history(c, s("高一"), 20, true, s("chemistry"), s("文科"));
            }),
            "GET", "/learning/history",
            "/learning/"
            "history?offset=20&limit=20&onlyWrong=1&subject=chemistry&grade=%E9%AB%98%E4%B8%80&track=%E6%96%"
            "87%E7%A7%91");
    }
    // Each row runs its call and checks the single request the fake server received.
    void requests() {
        QFETCH(Op, call);
        QFETCH(QByteArray, method);
        QFETCH(QString, path);
        QFETCH(QByteArray, target);
        QFETCH(QByteArray, body);
        // requestOf runs the call through the fixture and gives the request seen on this method
        // and route; QVERIFY fails the row if none arrived.
        const auto req = requestOf([call](ApiClient& c) { return discarded(call(c)); }, method, path);
        QVERIFY(req);
        QCOMPARE(req->method, method);
        // Comparing the raw target with the /vantrel/api prefix checks the query encoding byte for
        // byte rather than in decoded form.
        QCOMPARE(req->rawTarget, "/vantrel/api" + target);
        QCOMPARE(req->body, body);
        // Every call carries the bearer token and the JSON content type, including GETs that have
        // no body.
        QCOMPARE(req->header("Authorization"), QByteArray("Bearer tok-1"));
        QCOMPARE(req->header("Content-Type"), QByteArray("application/json"));
        // Exactly one hit on the route means the call sent neither a duplicate nor a retry.
        QCOMPARE(server->count(apiPath(path)), 1); // exactly one request
    }

    // Every reply table: the call, its route, the reply and the outcome's text.
    void replies_data() {
        // Each row holds the call, the method and route on which the canned reply is served, the
        // reply, and the expected outcome text.
        QTest::addColumn<Op>("call");
        QTest::addColumn<QByteArray>("method");
        QTest::addColumn<QString>("path");
        QTest::addColumn<FakeReply>("reply");
        QTest::addColumn<QString>("outcome");

        // Takes the call by const reference because the same Op serves many rows.
        const auto row = [](const char* name, const Op& call, const char* method, const char* path,
                            const FakeReply& reply, const QString& outcome) {
            QTest::newRow(name) << call << QByteArray(method) << QString::fromUtf8(path) << reply << outcome;
        };
        // Wraps JSON text as a canned reply; the rows that test HTTP errors pass a status to
        // FakeReply themselves.
        const auto json = [](const char* text) { return FakeReply::json(QByteArray(text)); };

        // The "ok" test: only a literal true is accepted.
        const Op paper = op([](ApiClient& c) { return ExerciseApi::paper(c, 7); });
        // All paper rows register their reply on this route.
        const char* paperPath = "/exercise/paper/7";
        // An accepted reply comes back whole, not just its paper field, with its keys in the order
        // the server sent them.
        row("paper accepted, whole reply in order", paper, "GET", paperPath,
            json(R"({"paper":{"id":7},"ok":true,"items":[]})"),
            s(R"({"paper":{"id":7},"ok":true,"items":[]})"));
        // Even with ok true, a null or missing paper is read as none.
        row("paper null", paper, "GET", paperPath, json(R"({"ok":true,"paper":null})"), "<none>");
        row("paper missing", paper, "GET", paperPath, json(R"({"ok":true})"), "<none>");
        // Text "true", the number 1, a missing ok and a body that is not JSON all read as none
        // rather than failing the call.
        row("paper ok as text", paper, "GET", paperPath, json(R"({"ok":"true","paper":{}})"), "<none>");
        row("paper ok as 1", paper, "GET", paperPath, json(R"({"ok":1,"paper":{}})"), "<none>");
        row("paper without ok", paper, "GET", paperPath, json(R"({"paper":{}})"), "<none>");
        row("paper reply not JSON", paper, "GET", paperPath, FakeReply::text("ok"), "<none>");
        const Op startExam = op([](ApiClient& c) { return ExerciseApi::startExam(c, 7); });
        row("startExam accepted", startExam, "POST", "/exercise/paper/7/start-exam",
            json(R"({"ok":true,"session":{"status":"ongoing"}})"),
            s(R"({"ok":true,"session":{"status":"ongoing"}})"));
        // startExam applies the same strict test: 1 does not count as true.
        row("startExam ok as 1", startExam, "POST", "/exercise/paper/7/start-exam", json(R"({"ok":1})"),
            "<none>");
        const Op submitPaper = op([](ApiClient& c) { return ExerciseApi::submitPaper(c, 7); });
        row("submitPaper accepted", submitPaper, "POST", "/exercise/paper/7/submit",
            json(R"({"ok":true,"earned":80})"), s(R"({"ok":true,"earned":80})"));
        // An explicit false is none, and the error text in the reply is not surfaced.
        row("submitPaper refused", submitPaper, "POST", "/exercise/paper/7/submit",
            json(R"({"ok":false,"error":"already_submitted"})"), "<none>");
        // A top-level array is not a map, so it has no ok key and reads as none.
        row("submitPaper list", submitPaper, "POST", "/exercise/paper/7/submit", json("[true]"), "<none>");
        const Op addFromBank = op([](ApiClient& c) { return ExerciseApi::addFromBank(c, 7, {5}); });
        row("addFromBank accepted", addFromBank, "POST", "/exercise/paper/7/add-from-bank",
            json(R"({"ok":true,"added":1,"deduped":0})"), s(R"({"ok":true,"added":1,"deduped":0})"));
        // addFromBank also rejects ok given as text.
        row("addFromBank ok as text", addFromBank, "POST", "/exercise/paper/7/add-from-bank",
            json(R"({"ok":"true","added":1})"), "<none>");
        const Op diagnosis = op([](ApiClient& c) { return ExerciseApi::diagnosis(c); });
        // diagnosis returns only the report object, not the whole reply.
        row("diagnosis report", diagnosis, "GET", "/exercise/diagnosis",
            json(R"({"ok":true,"report":{"overview":{"kpTotal":12},"focus":[]}})"),
            s(R"({"overview":{"kpTotal":12},"focus":[]})"));
        // A report held as text, even JSON-looking text, reads as none.
        row("diagnosis report as text", diagnosis, "GET", "/exercise/diagnosis",
            json(R"({"ok":true,"report":"{}"})"), "<none>");
        row("diagnosis not ok", diagnosis, "GET", "/exercise/diagnosis", json(R"({"report":{}})"), "<none>");
        const Op startDiagnosis = op([](ApiClient& c) { return ExerciseApi::startDiagnosis(c); });
        row("startDiagnosis accepted", startDiagnosis, "POST", "/exercise/diagnosis/start",
            json(R"({"ok":true,"paperId":31})"), s(R"({"ok":true,"paperId":31})"));
        // Without ok, startDiagnosis reads as none even though paperId is present.
        row("startDiagnosis ok missing", startDiagnosis, "POST", "/exercise/diagnosis/start",
            json(R"({"paperId":31})"), "<none>");
        const Op resolve = op([](ApiClient& c) { return ExerciseApi::resolveWrong(c, 4); });
        const char* resolvePath = "/exercise/wrong-questions/4/resolve";
        // resolveWrong gives a plain bool: true only for ok equal to literal true, and false in
        // every other row, including a bare top-level true.
        row("resolveWrong ok", resolve, "POST", resolvePath, json(R"({"ok":true})"), "true");
        row("resolveWrong ok as 1", resolve, "POST", resolvePath, json(R"({"ok":1})"), "false");
        row("resolveWrong ok as text", resolve, "POST", resolvePath, json(R"({"ok":"true"})"), "false");
        row("resolveWrong ok false", resolve, "POST", resolvePath, json(R"({"ok":false})"), "false");
        row("resolveWrong bare true", resolve, "POST", resolvePath, json("true"), "false");

        // The report id of a flag: an integer as is, a decimal text read, anything else 0.
        const Op flag = op([](ApiClient& c) { return ExerciseApi::flag(c, 5, QString(), QString()); });
        const char* flagPath = "/exercise/5/flag";
        // An integer is kept and a decimal text such as "12" is read as 12.
        row("flagId integer", flag, "POST", flagPath, json(R"({"flagId":12})"), "12");
        row("flagId text", flag, "POST", flagPath, json(R"({"flagId":"12"})"), "12");
        row("flagId real", flag, "POST", flagPath, json(R"({"flagId":17.0})"), "0");
        row("flagId not a number", flag, "POST", flagPath, json(R"({"flagId":"F-12"})"), "0");
        row("flagId null", flag, "POST", flagPath, json(R"({"flagId":null})"), "0");
        row("flagId missing", flag, "POST", flagPath, json(R"({"ok":true})"), "0");
        // A number at the top level is not read as the id; without a map the result is 0.
        row("flag reply not a map", flag, "POST", flagPath, json("12"), "0");

        // List replies: the items of the key in order; empty unless the key holds a list; an item
        // that is not a map fails the call.
        const Op byMessage = op([](ApiClient& c) { return ExerciseApi::byMessage(c, 17); });
        const char* byMessagePath = "/exercise/by-message/17";
        // A text id "4" is read as 4, a missing id as 0, and a missing type as single, with the
        // items kept in order.
        row("byMessage items", byMessage, "GET", byMessagePath,
            json(R"({"exercises":[{"id":3,"type":"judge"},{"id":"4"},{}]})"), "[3:judge,4:single,0:single]");
        row("byMessage exercises a map", byMessage, "GET", byMessagePath, json(R"({"exercises":{}})"), "[]");
        // A list, a map or non-JSON where the exercises list should be gives an empty list, not a
        // failure.
        row("byMessage reply a list", byMessage, "GET", byMessagePath, json(R"([{"id":3}])"), "[]");
        row("byMessage reply not JSON", byMessage, "GET", byMessagePath, FakeReply::text("<html>"), "[]");
        // By contrast, a list item that is not a map makes the whole call throw FormatError.
        row("byMessage item not a map", byMessage, "GET", byMessagePath, json(R"({"exercises":[1]})"),
            kFormatFailure);
        // A null item fails the same way, even after a valid one.
        row("byMessage null item", byMessage, "GET", byMessagePath, json(R"({"exercises":[{"id":3},null]})"),
            kFormatFailure);
        const Op bank = op([](ApiClient& c) { return ExerciseApi::bank(c); });
        row("bank items", bank, "GET", "/exercise/bank", json(R"({"exercises":[{"id":8,"type":"fill"}]})"),
            "[8:fill]");
        // Only the "exercises" key is read; a list under another key gives an empty result.
        row("bank missing", bank, "GET", "/exercise/bank", json(R"({"items":[{"id":8}]})"), "[]");
        const Op wrong = op([](ApiClient& c) { return ExerciseApi::wrongQuestions(c); });
        // The stem is read from inside the content map.
        row("wrongQuestions items", wrong, "GET", "/exercise/wrong-questions",
            json(R"({"wrongQuestions":[{"id":2,"content":{"stem":"求 x"}}]})"), s("[2:求 x]"));
        // Content given as a plain string is not a map, so the call fails instead of using it as
        // the stem.
        row("wrongQuestions content not a map", wrong, "GET", "/exercise/wrong-questions",
            json(R"({"wrongQuestions":[{"id":2,"content":"求 x"}]})"), kFormatFailure);
        const Op flags = op([](ApiClient& c) { return ExerciseApi::flags(c); });
        // A flag without a reason keeps an empty reason rather than failing.
        row("flags items", flags, "GET", "/education/exercise-flags",
            json(R"({"flags":[{"id":9,"reason":"答案错误"},{"id":10}]})"), s("[9:答案错误,10:]"));
        row("flags not a list", flags, "GET", "/education/exercise-flags", json(R"({"flags":"none"})"), "[]");
        const Op recommend = op([](ApiClient& c) { return ExerciseApi::recommend(c, QString()); });
        row("recommend items", recommend, "GET", "/learning/recommend",
            json(R"({"suggestions":[{"subject":"math","priority":"high"},{"subject":"english"}]})"),
            "[math:high,english:medium]");
        // A reply that is a JSON string gives an empty list.
        row("recommend reply text", recommend, "GET", "/learning/recommend", json(R"("suggestions")"), "[]");

        // One record out of a map.
        const Op byId = op([](ApiClient& c) { return ExerciseApi::byId(c, 5); });
        // The single exercise is read from the "exercise" key.
        row("byId exercise", byId, "GET", "/exercise/5", json(R"({"exercise":{"id":5,"type":"steps"}})"),
            "5:steps");
        row("byId exercise null", byId, "GET", "/exercise/5", json(R"({"exercise":null})"), "<none>");
        row("byId exercise missing", byId, "GET", "/exercise/5", json(R"({"ok":true})"), "<none>");
        row("byId reply a list", byId, "GET", "/exercise/5", json(R"([{"id":5}])"), "<none>");
        // A null or missing exercise is none, but a non-map value such as "5" fails the call.
        row("byId exercise not a map", byId, "GET", "/exercise/5", json(R"({"exercise":"5"})"),
            kFormatFailure);
        const Op submit = op([](ApiClient& c) { return ExerciseApi::submit(c, 5, Json("A")); });
        // Unlike the ok test, isCorrect 1 counts as true here, and the score text "8.5" is read as
        // a number.
        row("submit verdict", submit, "POST", "/exercise/5/submit", json(R"({"isCorrect":1,"score":"8.5"})"),
            "correct=true score=8.5");
        row("submit subjective", submit, "POST", "/exercise/5/submit", json(R"({"reference":"略"})"),
            "correct=<none> score=<none>");
        // submit is stricter than the list calls: a reply that is not JSON, or is a list, fails
        // instead of giving an empty result.
        row("submit reply not JSON", submit, "POST", "/exercise/5/submit", FakeReply::text("ok"),
            kFormatFailure);
        row("submit reply a list", submit, "POST", "/exercise/5/submit", json("[]"), kFormatFailure);
        const Op review = op([](ApiClient& c) { return ExerciseApi::review(c, 9, s("approve")); });
        const char* reviewPath = "/education/exercise-flags/9/review";
        row("review reply map", review, "POST", reviewPath, json(R"({"ok":true,"resolvedExerciseId":31})"),
            s(R"({"ok":true,"resolvedExerciseId":31})"));
        // A reply that is not a map comes back as an empty JSON object.
        row("review reply not a map", review, "POST", reviewPath, json("true"), "{}");

        // The dashboard and the history.
        const Op progress = op([](ApiClient& c) { return ExerciseApi::progress(c, QString()); });
        // The attempts text "12" is read as 12, one subject is counted, and the null recent list
        // counts as zero.
        row("progress read", progress, "GET", "/learning/progress",
            json(
                R"({"progress":{"overview":{"attempts":"12"},"subjects":[{"subject":"math","mastery":0.7}],"recent":null}})"),
            "attempts=12 subjects=1 weak=0 recent=0");
        // A non-map progress value or a reply that is not JSON reads as all zero counts.
        row("progress not a map", progress, "GET", "/learning/progress", json(R"({"progress":[]})"),
            "attempts=0 subjects=0 weak=0 recent=0");
        row("progress reply not JSON", progress, "GET", "/learning/progress", FakeReply::text("oops"),
            "attempts=0 subjects=0 weak=0 recent=0");
        // A list field holding a map fails the call rather than reading as empty.
        row("progress list not a list", progress, "GET", "/learning/progress",
            json(R"({"progress":{"weakPoints":{}}})"), kFormatFailure);
        const Op history = op([](ApiClient& c) { return ExerciseApi::history(c, QString(), 0, false); });
        // Both items are counted whether they use exerciseId or exercise_id; total given as text
        // is read as a number.
        row("history page", history, "GET", "/learning/history",
            json(R"({"items":[{"exerciseId":3},{"exercise_id":4}],"hasMore":true,"total":"45"})"),
            "items=2 hasMore=true total=45");
        // A top-level array gives an empty page with hasMore false and total 0.
        row("history reply not a map", history, "GET", "/learning/history", json("[]"),
            "items=0 hasMore=false total=0");
        row("history item not a map", history, "GET", "/learning/history", json(R"({"items":[3]})"),
            kFormatFailure);

        // HTTP errors reach the caller, also from the calls that read an odd reply as empty.
        row("byMessage 500", byMessage, "GET", byMessagePath, FakeReply::text("boom", 500),
            "ApiError: HTTP 500");
        // The error field of a JSON error body is appended after the status, e.g. "HTTP 404:
        // not_found".
        row("resolveWrong 404", resolve, "POST", resolvePath,
            FakeReply::json(R"({"error":"not_found"})", 404),
            s(R"(ApiError: HTTP 404: not_found)"));
        // A 401 gives the fixed session message in place of the HTTP text, and replies() also
        // checks that the expiry was reported.
        row("progress 401", progress, "GET", "/learning/progress", FakeReply::json("{}", 401),
            s("ApiError: 登录已失效，请重新登录"));
        // The same 401 handling applies to a POST call whose odd replies otherwise read as 0.
        row("flag 401", flag, "POST", flagPath, FakeReply::json("{}", 401),
            s("ApiError: 登录已失效，请重新登录"));
    }
    // Registers the canned reply, runs the call, and compares the outcome text.
    void replies() {
        QFETCH(Op, call);
        QFETCH(QByteArray, method);
        QFETCH(QString, path);
        QFETCH(FakeReply, reply);
        QFETCH(QString, outcome);
        // The reply is bound to the method and route so that only the expected request receives
        // it.
        server->on(method, apiPath(path), reply);
        QCOMPARE(outcomeOf(call(*client)), outcome);
        // The fixture's expired counter must be exactly 1 after a 401 and 0 after any other
        // status, so no other reply may report expiry.
        QCOMPARE(expired, reply.status == 401 ? 1 : 0);
    }

    // Runs a call against a client that cannot reach any server.
    void networkFailuresReachTheCaller() {
        // This client is separate from the fixture's client, so the fake server's routes play no
        // part here.
        auto offline = unreachableClient();
        // Each ignoreMessage absorbs one matching info message, and QtTest fails the test if any
        // registered message never appears, so the call must log exactly three of them; they are
        // registered before the call because messages are matched as they are emitted.
        for (int n = 0; n < 3; ++n)
            QTest::ignoreMessage(QtInfoMsg, QRegularExpression("网络瞬断"));
        const Op history = op([](ApiClient& c) { return ExerciseApi::history(c, QString(), 0, false); });
        // The transport failure reaches the caller as a NetworkError rather than being read as an
        // empty history page.
        QCOMPARE(outcomeOf(history(*offline)), QStringLiteral("network connect"));
    }
};

// Starts a QCoreApplication without a GUI and runs every test slot of the class.
QTEST_GUILESS_MAIN(TestExerciseApi)
#include "tst_exercise_api.moc"
