// The education records and their value readers, read from small JSON fixtures.

#include "education_api/education_records.h"

#include "api/record_fixture.h"

#include <QtTest>
#include <limits>

using namespace vantrel::api;
using namespace vantrel::education;
using vantrel::test::show;

namespace {

Json parse(QByteArray text) {
    return vantrel::test::parseQuoted(std::move(text));
}
// Values are serialised with dumpJson so they compare as text. The "map keeps its order" row shows
// that key order survives.
QString compact(const Json& j) {
    return QString::fromUtf8(dumpJson(j));
}

QString show(const std::optional<bool>& b) {
    return b ? (*b ? QStringLiteral("true") : QStringLiteral("false")) : QStringLiteral("<none>");
}
QString show(const std::optional<double>& d) {
    return d ? QString::number(*d) : QStringLiteral("<none>");
}
QString show(const std::optional<Json>& j) {
    return j ? compact(*j) : QStringLiteral("<none>");
}

// Whether reading `json` with T::fromJson fails because of the value's shape.
template <typename T> bool unreadable(const Json& json) {
    try {
        T::fromJson(json);
    } catch (const FormatError&) {
        return true;
    }
    return false;
}

} // namespace

// Each reader is driven through its edge cases: wrong JSON kinds, numbers written as text, null
// values, and camelCase keys with snake_case twins. Rows that expect the whole read to fail say so
// with a marker string or a negative count.
class TestEducationRecords : public QObject {
    Q_OBJECT
private slots:
    // null, flags and lists give 0 rather than failing. Reals truncate toward zero, so 12.9 gives
    // 12 and -12.9 gives -12.
    void toInt_data() {
        QTest::addColumn<QByteArray>("json");
        QTest::addColumn<qint64>("value");
        QTest::newRow("null") << QByteArray("null") << qint64(0);
        QTest::newRow("integer") << QByteArray("12") << qint64(12);
        QTest::newRow("negative") << QByteArray("-3") << qint64(-3);
        QTest::newRow("real truncated") << QByteArray("12.9") << qint64(12);
        QTest::newRow("negative real toward zero") << QByteArray("-12.9") << qint64(-12);
        QTest::newRow("decimal text") << QByteArray(R"("12")") << qint64(12);
        // Text must hold a whole decimal number: "12.5" gives 0, whereas the real 12.5 would give
        // 12.
        QTest::newRow("real in text") << QByteArray(R"("12.5")") << qint64(0);
        QTest::newRow("other text") << QByteArray(R"("十二")") << qint64(0);
        QTest::newRow("flag") << QByteArray("true") << qint64(0);
        QTest::newRow("list") << QByteArray("[1]") << qint64(0);
        // The largest qint64 reads exactly. Anything past that range gives 0 rather than a clamped
        // value, whether it is the largest unsigned 64-bit integer, a real of either sign, or
        // twenty digits of text.
        QTest::newRow("largest integer")
            << QByteArray("9223372036854775807") << std::numeric_limits<qint64>::max();
        QTest::newRow("beyond 64 bits, unsigned") << QByteArray("18446744073709551615") << qint64(0);
        QTest::newRow("beyond 64 bits, real") << QByteArray("1e300") << qint64(0);
        QTest::newRow("beyond 64 bits, negative real") << QByteArray("-1e19") << qint64(0);
        QTest::newRow("beyond 64 bits, text") << QByteArray(R"("99999999999999999999")") << qint64(0);
    }
    void toInt() {
        QFETCH(QByteArray, json);
        QFETCH(qint64, value);
        QCOMPARE(vantrel::education::toInt(parse(json)), value);
    }

    // Numeric text is parsed ("8.5" gives 8.5). Other text, flags and maps give 0.0.
    void toDouble_data() {
        QTest::addColumn<QByteArray>("json");
        QTest::addColumn<double>("value");
        QTest::newRow("null") << QByteArray("null") << 0.0;
        QTest::newRow("integer") << QByteArray("3") << 3.0;
        QTest::newRow("real") << QByteArray("0.125") << 0.125;
        QTest::newRow("text") << QByteArray(R"("8.5")") << 8.5;
        QTest::newRow("other text") << QByteArray(R"("高")") << 0.0;
        QTest::newRow("flag") << QByteArray("true") << 0.0;
        QTest::newRow("map") << QByteArray("{}") << 0.0;
    }
    void toDouble() {
        QFETCH(QByteArray, json);
        QFETCH(double, value);
        QCOMPARE(vantrel::education::toDouble(parse(json)), value);
    }

    // A map is returned as it stands. Text holding a map is parsed, even with single quotes, but
    // text holding a list, plain text, numbers and null all give an empty map.
    void asMap_data() {
        QTest::addColumn<QByteArray>("json");
        QTest::addColumn<QString>("map");
        QTest::newRow("map keeps its order")
            << QByteArray(R"({"stem":"x","a":1})") << R"({"stem":"x","a":1})";
        QTest::newRow("text of a map") << QByteArray(R"("{'z':1,'b':[2]}")") << R"({"z":1,"b":[2]})";
        QTest::newRow("text of a list") << QByteArray(R"("[1,2]")") << "{}";
        QTest::newRow("text not JSON") << QByteArray(R"("求 x 的值")") << "{}";
        QTest::newRow("number") << QByteArray("5") << "{}";
        QTest::newRow("null") << QByteArray("null") << "{}";
    }
    void asMap() {
        QFETCH(QByteArray, json);
        QFETCH(QString, map);
        QCOMPARE(compact(vantrel::education::asMap(parse(json))), map);
    }

    // With no keys, the defaults are id 0, type single, difficulty medium, content {}, no paper id
    // and examMode false.
    void exercise_data() {
        QTest::addColumn<QByteArray>("json");
        QTest::addColumn<qint64>("id");
        QTest::addColumn<QString>("type");
        QTest::addColumn<QString>("subject");
        QTest::addColumn<QString>("knowledgePoint");
        QTest::addColumn<QString>("difficulty");
        QTest::addColumn<QString>("content");
        QTest::addColumn<QString>("paperId");
        QTest::addColumn<bool>("examMode");

        QTest::newRow("defaults") << QByteArray("{}") << qint64(0) << "single"
                                  << ""
                                  << ""
                                  << "medium"
                                  << "{}"
                                  << "<none>" << false;
        // The id may arrive as text ("12" gives 12). The paper id is optional, so it shows as a
        // value only when a key is present.
        QTest::newRow("id as text, paper id")
            << QByteArray(R"({"id":"12","paperId":7})") << qint64(12) << "single"
            << ""
            << ""
            << "medium"
            << "{}"
            << "7" << false;
        // paper_id is read when paperId is absent, and its text is converted to a number.
        QTest::newRow("snake-case paper id as text")
            << QByteArray(R"({"paper_id":"7"})") << qint64(0) << "single"
            << ""
            << ""
            << "medium"
            << "{}"
            << "7" << false;
        // camelCase is tried first, and a null there falls back to the snake_case twin. That holds
        // for the paper id and the knowledge point alike.
        QTest::newRow("camel case first, null falls back")
            << QByteArray(
                   R"({"paperId":null,"paper_id":9,"knowledgePoint":null,"knowledge_point":"勾股定理"})")
            << qint64(0) << "single"
            << ""
            << "勾股定理"
            << "medium"
            << "{}"
            << "9" << false;
        QTest::newRow("paper id that is no number")
            << QByteArray(R"({"paperId":"P7"})") << qint64(0) << "single"
            << ""
            << ""
            << "medium"
            << "{}"
            << "0" << false;
        QTest::newRow("every field")
            << QByteArray(
                   R"({"id":5,"type":"judge","subject":"physics","knowledgePoint":"惯性","difficulty":"hard",
                "content":{"stem":"质量越大惯性越大","answer":true},"examMode":true})")
            << qint64(5) << "judge"
            << "physics"
            << "惯性"
            << "hard"
            << R"({"stem":"质量越大惯性越大","answer":true})"
            << "<none>" << true;
        // An unknown type is kept as it is, and a numeric subject is turned into the text "3".
        QTest::newRow("unknown type passes through")
            << QByteArray(R"({"type":"essay","subject":3})") << qint64(0) << "essay"
            << "3"
            << ""
            << "medium"
            << "{}"
            << "<none>" << false;
        // examMode needs the JSON literal true; the text "true" leaves it false.
        QTest::newRow("exam mode only by a literal true")
            << QByteArray(R"({"examMode":"true"})") << qint64(0) << "single"
            << ""
            << ""
            << "medium"
            << "{}"
            << "<none>" << false;
        // Content given as text holding a map is parsed into that map, the same way asMap parses
        // it.
        QTest::newRow("content as the text of a map")
            << QByteArray(R"({"content":"{'stem':'1+1=?','blanks':1}"})") << qint64(0) << "single"
            << ""
            << ""
            << "medium"
            << R"({"stem":"1+1=?","blanks":1})"
            << "<none>" << false;
        // Content given as text holding a list falls back to the empty map.
        QTest::newRow("content as the text of a list")
            << QByteArray(R"({"content":"[1]"})") << qint64(0) << "single"
            << ""
            << ""
            << "medium"
            << "{}"
            << "<none>" << false;
    }
    // Each QTEST compares with the data column of the same name.
    void exercise() {
        QFETCH(QByteArray, json);
        const Exercise e = Exercise::fromJson(parse(json));
        QTEST(e.id, "id");
        QTEST(e.type, "type");
        QTEST(e.subject, "subject");
        QTEST(e.knowledgePoint, "knowledgePoint");
        QTEST(e.difficulty, "difficulty");
        QTEST(compact(e.content), "content");
        QTEST(show(e.paperId), "paperId");
        QTEST(e.examMode, "examMode");
    }

    // stem() takes stem and falls back to prompt when stem is missing or null. options() gives one
    // key/text pair per item, with missing parts empty and numbers turned into text (2.5 gives
    // "2.5"). Options that are not a list give no options, but an item that is not a map makes
    // options() throw.
    void exerciseStemAndOptions_data() {
        QTest::addColumn<QByteArray>("content");
        QTest::addColumn<QString>("stem");
        QTest::addColumn<QString>("options"); // key=text, joined by "|"; "<fails>" when unreadable

        QTest::newRow("stem and options")
            << QByteArray(
                   R"({"stem":"2 的平方根是","options":[{"key":"A","text":"±√2"},{"key":"B","text":"√2"}]})")
            << "2 的平方根是"
            << "A=±√2|B=√2";
        QTest::newRow("prompt in place of the stem") << QByteArray(R"({"prompt":"写出公式"})") << "写出公式"
                                                     << "";
        QTest::newRow("stem wins over prompt") << QByteArray(R"({"stem":"甲","prompt":"乙"})") << "甲"
                                               << "";
        QTest::newRow("null stem falls back") << QByteArray(R"({"stem":null,"prompt":"乙"})") << "乙"
                                              << "";
        QTest::newRow("neither") << QByteArray("{}") << ""
                                 << "";
        QTest::newRow("option without text")
            << QByteArray(R"({"options":[{"key":"A"},{"text":"无键"}]})") << ""
            << "A=|=无键";
        QTest::newRow("option values as text") << QByteArray(R"({"options":[{"key":1,"text":2.5}]})") << ""
                                               << "1=2.5";
        QTest::newRow("options not a list") << QByteArray(R"({"options":{"A":"x"}})") << ""
                                            << "";
        QTest::newRow("option not a map") << QByteArray(R"({"stem":"选","options":["A. 1"]})") << "选"
                                          << "<fails>";
    }
    void exerciseStemAndOptions() {
        QFETCH(QByteArray, content);
        QFETCH(QString, options);
        Json j = Json::object();
        j["content"] = parse(content);
        const Exercise e = Exercise::fromJson(j); // reading the record never fails on options
        QTEST(e.stem(), "stem");
        QString shown;
        // options() reads the content on each call, so it can throw here even though building the
        // record did not.
        try {
            QStringList parts;
            for (const ExerciseOption& o : e.options())
                parts << o.key + QLatin1Char('=') + o.text;
            shown = parts.join(QLatin1Char('|'));
        } catch (const FormatError&) {
            shown = QStringLiteral("<fails>");
        }
        QCOMPARE(shown, options);
    }

    // copyWith sets only examMode on a copy. The original keeps false, and id, type, paper id and
    // content carry over.
    void exerciseCopyWith() {
        const Exercise e = Exercise::fromJson(parse(
            R"({"id":4,"type":"multiple","paperId":9,"content":{"stem":"选出质数","options":[{"key":"A","text":"2"}]}})"));
        const Exercise exam = e.copyWith(true);
        QVERIFY(exam.examMode);
        QVERIFY(!e.examMode);
        QCOMPARE(exam.id, 4);
        QCOMPARE(exam.type, QStringLiteral("multiple"));
        QCOMPARE(show(exam.paperId), QStringLiteral("9"));
        QCOMPARE(exam.content, e.content);
        QVERIFY(!exam.copyWith(false).examMode);
    }

    // isCorrect is true for the literal true or the number 1, false for false, for other numbers
    // such as 2 and for the text "true", and absent for null or no key. A numeric score in text is
    // parsed ("8.5"); other text gives a present 0.
    void exerciseResult_data() {
        QTest::addColumn<QByteArray>("json");
        QTest::addColumn<QString>("isCorrect");
        QTest::addColumn<QString>("score");
        QTest::addColumn<QString>("explanation");
        QTest::addColumn<QString>("lists"); // keyPoints / referenceSteps
        QTest::addColumn<QString>("texts"); // reference / finalAnswer

        QTest::newRow("empty") << QByteArray("{}") << "<none>"
                               << "<none>"
                               << "<none>"
                               << "<none>/<none>"
                               << "<none>/<none>";
        QTest::newRow("1 and a score in text") << QByteArray(R"({"isCorrect":1,"score":"8.5"})") << "true"
                                               << "8.5"
                                               << "<none>"
                                               << "<none>/<none>"
                                               << "<none>/<none>";
        QTest::newRow("literal flags") << QByteArray(R"({"isCorrect":false,"score":0})") << "false"
                                       << "0"
                                       << "<none>"
                                       << "<none>/<none>"
                                       << "<none>/<none>";
        QTest::newRow("text true is wrong") << QByteArray(R"({"isCorrect":"true"})") << "false"
                                            << "<none>"
                                            << "<none>"
                                            << "<none>/<none>"
                                            << "<none>/<none>";
        QTest::newRow("other numbers are wrong") << QByteArray(R"({"isCorrect":2,"score":"满分"})") << "false"
                                                 << "0"
                                                 << "<none>"
                                                 << "<none>/<none>"
                                                 << "<none>/<none>";
        // Explanation text comes from the general key of an explanation map. keyPoints and
        // referenceSteps are kept as the lists given, including non-text items such as 3, and
        // reference and finalAnswer are kept whether they are text or a number.
        QTest::newRow("explanation, steps, answers")
            << QByteArray(
                   R"({"isCorrect":null,"explanation":{"general":"由勾股定理得"},"reference":"x=5","keyPoints":["列方程",3],
                "referenceSteps":[{"text":"设未知数"}],"finalAnswer":5})")
            << "<none>"
            << "<none>"
            << "由勾股定理得"
            << R"(["列方程",3]/[{"text":"设未知数"}])"
            << "x=5/5";
        // A value of the wrong kind is dropped, not converted: an explanation as plain text,
        // keyPoints as text and referenceSteps as a map all come out absent.
        QTest::newRow("wrong kinds are left out")
            << QByteArray(R"({"explanation":"由勾股定理得","keyPoints":"列方程","referenceSteps":{}})")
            << "<none>"
            << "<none>"
            << "<none>"
            << "<none>/<none>"
            << "<none>/<none>";
        QTest::newRow("explanation without general")
            << QByteArray(R"({"explanation":{"detail":"x"}})") << "<none>"
            << "<none>"
            << "<none>"
            << "<none>/<none>"
            << "<none>/<none>";
    }
    void exerciseResult() {
        QFETCH(QByteArray, json);
        const ExerciseResult r = ExerciseResult::fromJson(parse(json));
        QTEST(show(r.isCorrect), "isCorrect");
        QTEST(show(r.score), "score");
        QTEST(show(r.explanationText()), "explanation");
        QTEST(show(r.keyPoints) + QLatin1Char('/') + show(r.referenceSteps), "lists");
        QTEST(show(r.reference) + QLatin1Char('/') + show(r.finalAnswer), "texts");
    }

    // A paper read with no keys has a default title, total 100 and type practice. Snake_case twins
    // and numeric text are accepted for the scores and the type, but the duration must be an
    // integer: text, or even the real 60.0, fails the whole read.
    void paper_data() {
        QTest::addColumn<QByteArray>("json");
        QTest::addColumn<QString>("summary"); // "<unreadable>" when the reader fails

        // Builds the same title|duration|total|pass|type line that paper() formats, so each row
        // reads as one string.
        const auto summary = [](const char* title, const char* duration, int total, const char* pass,
                                const char* type) {
            return QStringLiteral("%1|%2|%3|%4|%5")
                .arg(QString::fromUtf8(title), duration)
                .arg(total)
                .arg(pass, type);
        };
        QTest::newRow("defaults") << QByteArray("{}")
                                  << summary("模拟卷", "<none>", 100, "<none>", "practice");
        // A total of 0 is replaced by 100, while the pass score 60 is kept.
        QTest::newRow("total 0 gives 100") << QByteArray(R"({"totalScore":0,"passScore":60})")
                                           << summary("模拟卷", "<none>", 100, "60", "practice");
        QTest::newRow("snake case, numbers as text")
            << QByteArray(R"({"title":"期中模拟","pass_score":"60","total_score":"120","paper_type":"exam"})")
            << summary("期中模拟", "<none>", 120, "60", "exam");
        QTest::newRow("integer duration") << QByteArray(R"({"durationMin":45,"paperType":"diagnostic"})")
                                          << summary("模拟卷", "45", 100, "<none>", "diagnostic");
        QTest::newRow("snake-case duration") << QByteArray(R"({"durationMin":null,"duration_min":30})")
                                             << summary("模拟卷", "30", 100, "<none>", "practice");
        // A pass score that is text but not a number reads as a present 0, not as absent.
        QTest::newRow("pass score that is no number")
            << QByteArray(R"({"passScore":"及格"})") << summary("模拟卷", "<none>", 100, "0", "practice");
        QTest::newRow("duration as text") << QByteArray(R"({"durationMin":"45"})") << "<unreadable>";
        QTest::newRow("duration as a real") << QByteArray(R"({"durationMin":60.0})") << "<unreadable>";
        QTest::newRow("snake-case duration as text")
            << QByteArray(R"({"duration_min":"60"})") << "<unreadable>";
    }
    void paper() {
        QFETCH(QByteArray, json);
        QString shown;
        try {
            const Paper p = Paper::fromJson(parse(json));
            shown = QStringLiteral("%1|%2|%3|%4|%5")
                        .arg(p.title, show(p.durationMin))
                        .arg(p.totalScore)
                        .arg(show(p.passScore), p.paperType);
        } catch (const FormatError&) {
            shown = QStringLiteral("<unreadable>");
        }
        QTEST(shown, "summary");
    }

    // The id given as text "7" becomes 7, and subject, grade and status are optional text. isExam
    // and isDiagnostic follow the paper type, snake_case included, so the default practice type is
    // neither.
    void paperKinds() {
        const Paper p = Paper::fromJson(
            parse(R"({"id":"7","subject":"math","grade":"高一","status":"ongoing","paperType":"exam"})"));
        QCOMPARE(p.id, 7);
        QCOMPARE(show(p.subject), QStringLiteral("math"));
        QCOMPARE(show(p.grade), QStringLiteral("高一"));
        QCOMPARE(show(p.status), QStringLiteral("ongoing"));
        QVERIFY(p.isExam() && !p.isDiagnostic());
        QVERIFY(Paper::fromJson(parse(R"({"paper_type":"diagnostic"})")).isDiagnostic());
        const Paper none = Paper::fromJson(parse("{}"));
        QVERIFY(!none.isExam() && !none.isDiagnostic());
        QCOMPARE(show(none.subject), QStringLiteral("<none>"));
    }

    // Numbers are read from text and from snake_case keys. The stem is the record's own stem when
    // one is present; otherwise it comes from content.stem. The content's shape is checked only
    // when the own stem is missing or null, so content that is text or a list then fails the read.
    void wrongQuestion_data() {
        QTest::addColumn<QByteArray>("json");
        QTest::addColumn<QString>("summary"); // id/exerciseId/stem/wrong of attempts, or "<unreadable>"

        QTest::newRow("defaults") << QByteArray("{}") << "0/0//0 of 0";
        QTest::newRow("camel case")
            << QByteArray(R"({"id":1,"exerciseId":5,"stem":"求导","attemptCount":3,"wrongCount":2})")
            << "1/5/求导/2 of 3";
        QTest::newRow("snake case, numbers as text")
            << QByteArray(R"({"id":"1","exercise_id":"5","attempt_count":"3","wrong_count":"2"})")
            << "1/5//2 of 3";
        QTest::newRow("stem from the content")
            << QByteArray(R"({"content":{"stem":"化简 (a+b)²"}})") << "0/0/化简 (a+b)²/0 of 0";
        QTest::newRow("own stem wins")
            << QByteArray(R"({"stem":"甲","content":{"stem":"乙"}})") << "0/0/甲/0 of 0";
        // The own stem is present here, so content that is plain text is never inspected and the
        // read succeeds.
        QTest::newRow("own stem, content not a map")
            << QByteArray(R"({"stem":"甲","content":"乙"})") << "0/0/甲/0 of 0";
        QTest::newRow("content without stem")
            << QByteArray(R"({"content":{"prompt":"乙"}})") << "0/0//0 of 0";
        // Unlike Exercise content, text holding a map is not parsed here; it fails.
        QTest::newRow("content not a map") << QByteArray(R"({"content":"{'stem':'乙'}"})") << "<unreadable>";
        QTest::newRow("content a list") << QByteArray(R"({"stem":null,"content":[]})") << "<unreadable>";
    }
    void wrongQuestion() {
        QFETCH(QByteArray, json);
        QString shown;
        try {
            const WrongQuestion w = WrongQuestion::fromJson(parse(json));
            shown = QStringLiteral("%1/%2/%3/%4 of %5")
                        .arg(w.id)
                        .arg(w.exerciseId)
                        .arg(w.stem)
                        .arg(w.wrongCount)
                        .arg(w.attemptCount);
        } catch (const FormatError&) {
            shown = QStringLiteral("<unreadable>");
        }
        QTEST(shown, "summary");
    }

    // The extra fields are read from snake_case keys, and lastWrongAt is kept as the text given.
    void wrongQuestionExtras() {
        const WrongQuestion w = WrongQuestion::fromJson(parse(
            R"({"subject":"math","type":"single","knowledge_point":"函数","difficulty":"easy","last_wrong_at":"2024-05-01T08:00:00Z"})"));
        QCOMPARE(w.subject, QStringLiteral("math"));
        QCOMPARE(w.type, QStringLiteral("single"));
        QCOMPARE(show(w.knowledgePoint), QStringLiteral("函数"));
        QCOMPARE(show(w.difficulty), QStringLiteral("easy"));
        QCOMPARE(show(w.lastWrongAt), QStringLiteral("2024-05-01T08:00:00Z"));
    }

    // The id in text is converted, and knowledge_point is read. Content given as text holding a
    // map is parsed, and stem() then falls back to its prompt. An empty record gives id 0, empty
    // text fields, an empty stem and content {}.
    void exerciseFlag() {
        const ExerciseFlag f =
            ExerciseFlag::fromJson(parse(R"({"id":"9","reason":"答案错误","detail":"应为 B","subject":"math",
            "knowledge_point":"集合","type":"single","content":"{'prompt':'下列属于集合的是'}","status":"pending"})"));
        QCOMPARE(f.id, 9);
        QCOMPARE(f.reason, QStringLiteral("答案错误"));
        QCOMPARE(f.detail, QStringLiteral("应为 B"));
        QCOMPARE(f.subject, QStringLiteral("math"));
        QCOMPARE(f.knowledgePoint, QStringLiteral("集合"));
        QCOMPARE(f.type, QStringLiteral("single"));
        QCOMPARE(f.stem(), QStringLiteral("下列属于集合的是"));
        const ExerciseFlag empty = ExerciseFlag::fromJson(parse("{}"));
        QCOMPARE(empty.id, 0);
        QCOMPARE(empty.reason, QString());
        QCOMPARE(empty.stem(), QString());
        QCOMPARE(compact(empty.content), QStringLiteral("{}"));
    }

    void recommendSuggestion() {
        const RecommendSuggestion s = RecommendSuggestion::fromJson(parse(
            R"({"subject":"english","knowledge_point":"定语从句","priority":"low","reason":"14 天未练","prompt":"出 3 道定语从句题","mastery":0.8})"));
        QCOMPARE(s.subject, QStringLiteral("english"));
        QCOMPARE(show(s.knowledgePoint), QStringLiteral("<none>")); // no snake-case twin
        QCOMPARE(s.priority, QStringLiteral("low"));
        QCOMPARE(s.reason, QStringLiteral("14 天未练"));
        QCOMPARE(s.prompt, QStringLiteral("出 3 道定语从句题"));
        // Only the camelCase knowledgePoint is read. A missing priority defaults to medium.
        const RecommendSuggestion d = RecommendSuggestion::fromJson(parse(R"({"knowledgePoint":"时态"})"));
        QCOMPARE(show(d.knowledgePoint), QStringLiteral("时态"));
        QCOMPARE(d.priority, QStringLiteral("medium"));
    }

    // Overview numbers may be text or reals ("40" gives 40, "0.62" gives 0.62). Empty maps still
    // count as list items, with defaults: mastery 0.0 and status weak. correctToPass is read from
    // text, recent rows accept snake_case exercise_id and created_at, and a null isCorrect stays
    // absent.
    void learningProgress() {
        const LearningProgress p = LearningProgress::fromJson(parse(R"j({
            "overview":{"attempts":"40","accuracy":0.8567,"overallMastery":"0.62","distinctExercises":31.0},
            "subjects":[{"subject":"math","mastery":0.596,"attempts":20},{"subject":"physics"}],
            "weakPoints":[{"subject":"math","knowledge_point":"函数","mastery":0.45,"status":"observing","correctToPass":"2"},{}],
            "mastered":[{"subject":"english","knowledgePoint":"一般过去时"}],
            "reviewDue":[{"subject":"math"},{"subject":"physics"},{}],
            "recent":[{"exercise_id":"12","subject":"math","type":"single","isCorrect":true,"score":10,"created_at":"2024-05-01T08:00:00Z","prompt":"求 f(x)"},
                      {"exerciseId":13,"isCorrect":null}]})j"));
        QCOMPARE(p.attempts(), 40);
        QCOMPARE(p.accuracy(), 0.8567);
        QCOMPARE(p.overallMastery(), 0.62);
        QCOMPARE(p.distinctExercises(), 31); // a real truncated
        QCOMPARE(p.subjects.size(), 2);
        QCOMPARE(p.subjects.at(0).mastery, 0.596);
        QCOMPARE(p.subjects.at(1).mastery, 0.0);
        QCOMPARE(p.weakPoints.size(), 2);
        QCOMPARE(p.weakPoints.at(0).knowledgePoint, QStringLiteral("函数"));
        // observing() is true when the status is observing; the empty second item defaults to weak
        // and so is not.
        QVERIFY(p.weakPoints.at(0).observing());
        QCOMPARE(p.weakPoints.at(0).correctToPass, 2);
        QCOMPARE(p.weakPoints.at(1).status, QStringLiteral("weak"));
        QVERIFY(!p.weakPoints.at(1).observing());
        QCOMPARE(p.mastered.size(), 1);
        QCOMPARE(p.mastered.at(0).knowledgePoint, QStringLiteral("一般过去时"));
        QCOMPARE(p.reviewDue.size(), 3);
        QCOMPARE(p.recent.size(), 2);
        const RecentAttempt& a = p.recent.at(0);
        QCOMPARE(a.exerciseId, 12);
        QCOMPARE(a.type, QStringLiteral("single"));
        QCOMPARE(show(a.isCorrect), QStringLiteral("true"));
        QCOMPARE(show(a.score), QStringLiteral("10"));
        QCOMPARE(a.createdAt, QStringLiteral("2024-05-01T08:00:00Z"));
        QCOMPARE(a.prompt, QStringLiteral("求 f(x)"));
        QCOMPARE(show(p.recent.at(1).isCorrect), QStringLiteral("<none>"));
        QCOMPARE(show(p.recent.at(1).score), QStringLiteral("<none>"));
    }

    // A missing or null list reads as empty. An overview given as text is not parsed, so it stays
    // an empty map and attempts() gives 0. A list field that is a map, text or a number fails the
    // whole read, and so does any item in a list that is not a map, null included.
    void learningProgressLists_data() {
        QTest::addColumn<QByteArray>("json");
        QTest::addColumn<int>("subjects"); // -1: the reader fails

        QTest::newRow("empty") << QByteArray("{}") << 0;
        QTest::newRow("null list") << QByteArray(R"({"subjects":null})") << 0;
        QTest::newRow("overview not a map")
            << QByteArray(R"({"overview":"{'attempts':3}","subjects":[{}]})") << 1;
        QTest::newRow("map in place of a list") << QByteArray(R"({"subjects":{}})") << -1;
        QTest::newRow("text in place of a list") << QByteArray(R"({"weakPoints":"[]"})") << -1;
        QTest::newRow("item not a map") << QByteArray(R"({"recent":[{"exerciseId":1},2]})") << -1;
        QTest::newRow("null item") << QByteArray(R"({"reviewDue":[null]})") << -1;
        QTest::newRow("mastered not a list") << QByteArray(R"({"mastered":5})") << -1;
    }
    void learningProgressLists() {
        QFETCH(QByteArray, json);
        QFETCH(int, subjects);
        const Json j = parse(json);
        // A negative expected count marks the rows that must throw FormatError.
        if (subjects < 0) {
            QVERIFY(unreadable<LearningProgress>(j));
            return;
        }
        const LearningProgress p = LearningProgress::fromJson(j);
        QCOMPARE(p.subjects.size(), subjects);
        // Every row that reads successfully ends with an empty overview, the text overview
        // included.
        QCOMPARE(compact(p.overview), QStringLiteral("{}"));
        QCOMPARE(p.attempts(), 0);
    }

    // items must be a list of maps or the read fails, though null counts as empty. hasMore is true
    // only for the literal true, so 1 gives false, and total accepts text ("45" gives 45).
    void historyPage_data() {
        QTest::addColumn<QByteArray>("json");
        QTest::addColumn<QString>("summary"); // items/hasMore/total, or "<unreadable>"

        QTest::newRow("empty") << QByteArray("{}") << "0/false/0";
        QTest::newRow("page")
            << QByteArray(R"({"items":[{"exerciseId":1},{"exerciseId":2}],"hasMore":true,"total":45})")
            << "2/true/45";
        QTest::newRow("hasMore only by a literal true")
            << QByteArray(R"({"items":null,"hasMore":1,"total":"45"})") << "0/false/45";
        QTest::newRow("items not a list") << QByteArray(R"({"items":{"exerciseId":1}})") << "<unreadable>";
        QTest::newRow("item not a map") << QByteArray(R"({"items":["1"]})") << "<unreadable>";
    }
    void historyPage() {
        QFETCH(QByteArray, json);
        QString shown;
        try {
            const HistoryPage h = HistoryPage::fromJson(parse(json));
            shown =
                QStringLiteral("%1/%2/%3").arg(h.items.size()).arg(h.hasMore ? "true" : "false").arg(h.total);
        } catch (const FormatError&) {
            shown = QStringLiteral("<unreadable>");
        }
        QTEST(shown, "summary");
    }
};

// The readers need no widgets, so the test runs without a GUI application.
QTEST_GUILESS_MAIN(TestEducationRecords)
#include "tst_education_records.moc"
