#include "core/api/text_helpers.h"

#include <QtTest>
#include <ctime>

using namespace vantrel::api;

namespace {
// The list times depend on the local zone: fix it before anything reads it.
const bool zoneFixed = [] {
    qputenv("TZ", "Asia/Shanghai");
    tzset();
    return true;
}();

QString repeat(const QString& s, int n) { return s.repeated(n); }

QString imageBlock(const QString& payload, const QString& open = QStringLiteral(R"(<file name="a.png" type="image/png">)")) {
    return open + payload + QStringLiteral("</file>");
}

QDateTime local(int y, int mo, int d, int h, int mi, int s = 0) {
    return QDateTime(QDate(y, mo, d), QTime(h, mi, s));
}
} // namespace

class TestTextHelpers : public QObject {
    Q_OBJECT
private slots:
    void stripBase64_data() {
        QTest::addColumn<QString>("input");
        QTest::addColumn<QString>("expected");
        const QString b99 = repeat(QStringLiteral("A"), 99);
        const QString b100 = repeat(QStringLiteral("A"), 100);
        const QString note = QStringLiteral("\n\n…（内容过长已截断）");

        QTest::newRow("empty") << QString() << QString();
        QTest::newRow("image payload of 99 is dropped") << u"前"_qs + imageBlock(b99) + u"后"_qs << u"前后"_qs;
        QTest::newRow("image payload of 100 becomes an image paragraph")
            << u"前"_qs + imageBlock(b100) + u"后"_qs
            << u"前\n\n![](data:image/png;base64,"_qs + b100 + u")\n\n后"_qs;
        QTest::newRow("white space inside the payload is removed and not counted")
            << imageBlock(repeat(u"A"_qs, 50) + u"\n  "_qs + repeat(u"B"_qs, 50))
            << u"![](data:image/png;base64,"_qs + repeat(u"A"_qs, 50) + repeat(u"B"_qs, 50) + u")"_qs;
        QTest::newRow("mixed quotes and upper-case tags")
            << imageBlock(b100, u"<FILE name='x.jpg\" type=\"image/svg+xml'>"_qs).replace(u"</file>"_qs, u"</FILE>"_qs)
            << u"![](data:image/svg+xml;base64,"_qs + b100 + u")"_qs;
        QTest::newRow("non-image file block is removed")
            << u"看<file name=\"a.pdf\" type=\"application/pdf\">JVBERi0xLjQK</file>完"_qs << u"看完"_qs;
        QTest::newRow("image block with non-base64 content is removed like any file")
            << u"a"_qs + imageBlock(b100 + u"!"_qs) + u"b"_qs << u"ab"_qs;
        QTest::newRow("unclosed file block at the end is cut")
            << u"看这个\n<file name=\"x.png\" type=\"image/png\">AAAA"_qs << u"看这个"_qs;
        QTest::newRow("closed block then an unclosed one")
            << u"一<file name=\"a\">x</file>二<file>yy"_qs << u"一二"_qs;
        QTest::newRow("img and image tags") << u"a<img src=\"x.png\"/>b<IMAGE foo='1'>c</image>"_qs << u"abc</image>"_qs;
        QTest::newRow("control characters, tab and line breaks stay")
            << u"a\u0001b\tc\r\nd\u000Be\u001F"_qs << u"ab\tc\r\nde"_qs;
        QTest::newRow("odd fence is closed") << u"```py\nprint(1)"_qs << u"```py\nprint(1)\n```"_qs;
        QTest::newRow("even fences stay") << u"```\nx\n```"_qs << u"```\nx\n```"_qs;
        QTest::newRow("blank-line runs and outer white space") << u"  a\n\n\n\nb\n\n\n"_qs << u"a\n\nb"_qs;
        QTest::newRow("exactly 60000 stays") << repeat(u"a"_qs, 60000) << repeat(u"a"_qs, 60000);
        QTest::newRow("60001 is cut") << repeat(u"a"_qs, 60001) << repeat(u"a"_qs, 60000) + note;
        QTest::newRow("cut never splits a surrogate pair")
            << repeat(u"a"_qs, 59999) + u"😀b"_qs << repeat(u"a"_qs, 59999) + note;
        QTest::newRow("fence closed again after the cut")
            << u"```\n"_qs + repeat(u"a"_qs, 60000) << u"```\n"_qs + repeat(u"a"_qs, 59996) + u"\n```"_qs + note;
    }
    void stripBase64() {
        QFETCH(QString, input);
        QFETCH(QString, expected);
        QCOMPARE(vantrel::api::stripBase64(input), expected);
    }

    void cleanReportText_data() {
        QTest::addColumn<QString>("input");
        QTest::addColumn<QString>("expected");
        QTest::newRow("empty") << QString() << QString();
        QTest::newRow("only a json block") << u"```json\n{\"a\":1}\n```"_qs << QString();
        QTest::newRow("tagged fences in any case")
            << u"```SCHEDULE\ncron\n```\n正文\n```Xml\n<a/>\n```"_qs << u"正文"_qs;
        QTest::newRow("untagged fence") << u"前```\ncode\n```后"_qs << u"前后"_qs;
        QTest::newRow("tagged block goes first and can leave a fence unmatched")
            << u"```\nx\n```json\n{}\n```"_qs << u"```\nx"_qs;
        QTest::newRow("action block and lone tag")
            << u"a<action:notify to=\"x\">body\n</ACTION:notify>b<action:ping>c"_qs << u"abc"_qs;
        QTest::newRow("line-break tags become hard breaks") << u"一<br>二<BR />三<br/>"_qs << u"一  \n二  \n三"_qs;
        QTest::newRow("blank-line runs") << u"\n\na\n\n\n\n\nb\n"_qs << u"a\n\nb"_qs;
    }
    void cleanReportText() {
        QFETCH(QString, input);
        QFETCH(QString, expected);
        QCOMPARE(vantrel::api::cleanReportText(input), expected);
    }

    void parseTs_data() {
        QTest::addColumn<QString>("input");
        QTest::addColumn<bool>("present");
        QTest::addColumn<QDateTime>("utc");
        const auto utc = [](int y, int mo, int d, int h, int mi, int s, int ms = 0) {
            return QDateTime(QDate(y, mo, d), QTime(h, mi, s, ms), Qt::UTC);
        };
        QTest::newRow("no zone is UTC") << u"2024-05-06T07:08:09"_qs << true << utc(2024, 5, 6, 7, 8, 9);
        QTest::newRow("Z") << u"2024-05-06T07:08:09Z"_qs << true << utc(2024, 5, 6, 7, 8, 9);
        QTest::newRow("+08:00") << u"2024-05-06T07:08:09+08:00"_qs << true << utc(2024, 5, 5, 23, 8, 9);
        QTest::newRow("+0800") << u"2024-05-06T07:08:09+0800"_qs << true << utc(2024, 5, 5, 23, 8, 9);
        QTest::newRow("-05:30") << u"2024-05-06 07:08:09-05:30"_qs << true << utc(2024, 5, 6, 12, 38, 9);
        QTest::newRow("microseconds") << u"2024-05-06 07:08:09.123456"_qs << true << utc(2024, 5, 6, 7, 8, 9, 123);
        QTest::newRow("minutes only") << u" 2024-05-06T07:08 "_qs << true << utc(2024, 5, 6, 7, 8, 0);
        QTest::newRow("date only is local midnight") << u"2024-05-06"_qs << true << utc(2024, 5, 5, 16, 0, 0);
        QTest::newRow("empty") << QString() << false << QDateTime();
        QTest::newRow("garbage") << u"昨天下午"_qs << false << QDateTime();
        QTest::newRow("month 13") << u"2024-13-01T00:00:00"_qs << false << QDateTime();
        QTest::newRow("30 February") << u"2024-02-30"_qs << false << QDateTime();
        QTest::newRow("trailing words") << u"2024-05-06T07:08:09Z later"_qs << false << QDateTime();
    }
    void parseTs() {
        QFETCH(QString, input);
        QFETCH(bool, present);
        QFETCH(QDateTime, utc);
        const auto got = vantrel::api::parseTs(input.isNull() ? std::nullopt : std::optional<QString>(input));
        QCOMPARE(got.has_value(), present);
        if (!present) return;
        QCOMPARE(got->timeSpec(), Qt::LocalTime);
        QCOMPARE(got->toUTC(), utc);
    }

    void parseTsAbsent() { QVERIFY(!vantrel::api::parseTs(std::nullopt)); }

    void fmtListTime_data() {
        QTest::addColumn<QDateTime>("now");
        QTest::addColumn<QString>("input");
        QTest::addColumn<QString>("expected");
        const QDateTime wed = local(2024, 5, 8, 10, 0);  // a Wednesday
        QTest::newRow("30 s ago") << wed << u"2024-05-08T09:59:30+08:00"_qs << u"刚刚"_qs;
        QTest::newRow("59 s ago") << wed << u"2024-05-08T09:59:01+08:00"_qs << u"刚刚"_qs;
        QTest::newRow("one minute ago") << wed << u"2024-05-08T09:59:00+08:00"_qs << u"09:59"_qs;
        QTest::newRow("in the future") << wed << u"2024-05-09T12:00:00+08:00"_qs << u"刚刚"_qs;
        QTest::newRow("today midnight") << wed << u"2024-05-08T00:00:00+08:00"_qs << u"00:00"_qs;
        QTest::newRow("server time without zone is UTC") << wed << u"2024-05-08T01:30:00"_qs << u"09:30"_qs;
        QTest::newRow("yesterday 23:59") << wed << u"2024-05-07T23:59:00+08:00"_qs << u"昨天"_qs;
        QTest::newRow("yesterday 00:00") << wed << u"2024-05-07T00:00:00+08:00"_qs << u"昨天"_qs;
        QTest::newRow("two days: Monday") << wed << u"2024-05-06T08:00:00+08:00"_qs << u"周一"_qs;
        QTest::newRow("Sunday three days ago") << wed << u"2024-05-05T08:00:00+08:00"_qs << u"周日"_qs;
        QTest::newRow("six days: Thursday") << wed << u"2024-05-02T23:00:00+08:00"_qs << u"周四"_qs;
        QTest::newRow("seven days") << wed << u"2024-05-01T12:00:00+08:00"_qs << u"5月1日"_qs;
        QTest::newRow("earlier this year") << wed << u"2024-01-09"_qs << u"1月9日"_qs;
        QTest::newRow("last year") << wed << u"2023-12-31T12:00:00+08:00"_qs << u"2023"_qs;
        QTest::newRow("weekday across the new year")
            << local(2024, 1, 2, 10, 0) << u"2023-12-29T12:00:00+08:00"_qs << u"周五"_qs;
        QTest::newRow("unreadable") << wed << u"soon"_qs << QString();
    }
    void fmtListTime() {
        QFETCH(QDateTime, now);
        QFETCH(QString, input);
        QFETCH(QString, expected);
        QCOMPARE(vantrel::api::fmtListTime(input, now), expected);
    }

    void deStyleFor_data() {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("description");
        QTest::addColumn<QString>("systemPrompt");
        QTest::addColumn<int>("row");  // 1-based row of the table; 0 is the default style
        QTest::newRow("name 财务") << u"财务小助手"_qs << QString() << QString() << 3;
        QTest::newRow("it inside a Latin word") << u"Audit Bot"_qs << QString() << QString() << 1;
        QTest::newRow("upper-case HR") << u"HR专员"_qs << QString() << QString() << 4;
        QTest::newRow("description 招聘") << u"小张"_qs << u"负责招聘流程"_qs << QString() << 4;
        QTest::newRow("system prompt 数据") << u"小张"_qs << u"日常"_qs << u"你擅长数据"_qs << 13;
        QTest::newRow("name beats an earlier row in the description")
            << u"客服小美"_qs << u"财务"_qs << QString() << 11;
        QTest::newRow("助理 goes to the administration row") << u"行政助理"_qs << QString() << QString() << 5;
        QTest::newRow("秘书 goes to the secretary row") << u"秘书小王"_qs << QString() << QString() << 7;
        QTest::newRow("nothing") << u"小张"_qs << u"日常"_qs << QString() << 0;
    }
    void deStyleFor() {
        QFETCH(QString, name);
        QFETCH(QString, description);
        QFETCH(QString, systemPrompt);
        QFETCH(int, row);
        const DeStyle expected = row == 0 ? deDefaultStyle() : deRoleStyles().at(row - 1).style();
        const auto prompt = systemPrompt.isNull() ? std::nullopt : std::optional<QString>(systemPrompt);
        QCOMPARE(vantrel::api::deStyleFor(name, description, prompt), expected);
    }

    void tableValues() {
        QCOMPARE(deRoleStyles().size(), 15);
        QCOMPARE(deRoleStyles().at(1).emoji, u"\u2696\uFE0F"_qs);
        QCOMPARE(deRoleStyles().at(2).accent, 0xFF00897Bu);
        QCOMPARE(deRoleStyles().at(2).bg, 0xFFE0F2F1u);
        QCOMPARE(deDefaultStyle(), (DeStyle{0xFFE8EAF6, 0xFF3F51B5, u"🤖"_qs}));
    }

    void deAvatarFor_data() {
        QTest::addColumn<QString>("avatar");
        QTest::addColumn<QString>("emoji");
        QTest::newRow("absent") << QString() << u"💰"_qs;
        QTest::newRow("robot") << u"🤖"_qs << u"💰"_qs;
        QTest::newRow("blank") << u"  "_qs << u"💰"_qs;
        QTest::newRow("own emoji, trimmed") << u" 🦊 "_qs << u"🦊"_qs;
        QTest::newRow("robot with blanks") << u" 🤖 "_qs << u"💰"_qs;
    }
    void deAvatarFor() {
        QFETCH(QString, avatar);
        QFETCH(QString, emoji);
        const auto own = avatar.isNull() ? std::nullopt : std::optional<QString>(avatar);
        const DeStyle style = vantrel::api::deAvatarFor(u"财务"_qs, QString(), std::nullopt, own);
        QCOMPARE(style.emoji, emoji);
        QCOMPARE(style.accent, deRoleStyles().at(2).accent);
        QCOMPARE(style.bg, deRoleStyles().at(2).bg);
    }

    void stylesOfARecord() {
        const auto de = DigitalEmployee::fromJson(
            *parseJson(QByteArray(R"({"name":"小张","description":"日常","system_prompt":"负责报销","avatar_emoji":" 🦊 "})")));
        QCOMPARE(vantrel::api::deStyleFor(de), deRoleStyles().at(2).style());
        QCOMPARE(vantrel::api::deAvatarFor(de), (DeStyle{0xFFE0F2F1, 0xFF00897B, u"🦊"_qs}));
    }
};

QTEST_GUILESS_MAIN(TestTextHelpers)
#include "tst_text_helpers.moc"
