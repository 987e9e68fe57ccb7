/*
 * Table-driven checks for three text helpers. stripBase64 turns large image payloads in file
 * blocks into markdown images and removes every other file or image tag. It also drops control
 * characters, collapses blank-line runs, closes an odd code fence and cuts long text with a note.
 * cleanReportText strips fenced and action blocks and turns br tags into hard breaks. parseTs
 * reads timestamps with or without a zone into local-time values. Each *_data slot fills rows that
 * its paired slot fetches and compares.
 */
#include "api/text_helpers.h"

#include <QtTest>
#include <ctime>

using namespace vantrel::api;

namespace {
// The list times depend on the local zone: fix it before anything reads it.
const bool zoneFixed = [] {
    // qputenv only changes the environment; tzset makes the C library read TZ again. After that,
    // local-time conversions use UTC+8, which the date-only row of parseTs_data relies on.
    qputenv("TZ", "Asia/Shanghai");
    tzset();
    return true;
}();

QString repeat(const QString& s, int n) {
    return s.repeated(n);
}

// The default opening tag names a PNG. Callers pass another tag to vary the quoting, the case or
// the MIME type.
QString imageBlock(const QString& payload,
                   const QString& open = QStringLiteral(R"(<file name="a.png" type="image/png">)")) {
    return open + payload + QStringLiteral("</file>");
}

} // namespace

class TestTextHelpers : public QObject {
    Q_OBJECT
private slots:
    // An image payload is kept only from 100 base64 characters up, counted after its white space
    // is removed. So 99 characters are dropped, and 100 become a paragraph with a data URL built
    // from the block's type. Any other file block, or an image block with a non-base64 character,
    // is removed with its content.
    void stripBase64_data() {
        QTest::addColumn<QString>("input");
        QTest::addColumn<QString>("expected");
        const QString b99 = repeat(QStringLiteral("A"), 99);
        const QString b100 = repeat(QStringLiteral("A"), 100);
        const QString note = QStringLiteral("\n\n…（内容过长已截断）");

        QTest::newRow("empty") << QString() << QString();
        QTest::newRow("image payload of 99 is dropped")
            << u"前"_qs + imageBlock(b99) + u"后"_qs << u"前后"_qs;
        QTest::newRow("image payload of 100 becomes an image paragraph")
            << u"前"_qs + imageBlock(b100) + u"后"_qs
            << u"前\n\n![](data:image/png;base64,"_qs + b100 + u")\n\n后"_qs;
        QTest::newRow("white space inside the payload is removed and not counted")
            << imageBlock(repeat(u"A"_qs, 50) + u"\n  "_qs + repeat(u"B"_qs, 50))
            << u"![](data:image/png;base64,"_qs + repeat(u"A"_qs, 50) + repeat(u"B"_qs, 50) + u")"_qs;
        QTest::newRow("mixed quotes and upper-case tags")
            << imageBlock(b100, u"<FILE name='x.jpg\" type=\"image/svg+xml'>"_qs)
                   .replace(u"</file>"_qs, u"</FILE>"_qs)
            << u"![](data:image/svg+xml;base64,"_qs + b100 + u")"_qs;
        QTest::newRow("non-image file block is removed")
            << u"看<file name=\"a.pdf\" type=\"application/pdf\">JVBERi0xLjQK</file>完"_qs << u"看完"_qs;
        QTest::newRow("image block with non-base64 content is removed like any file")
            << u"a"_qs + imageBlock(b100 + u"!"_qs) + u"b"_qs << u"ab"_qs;
        // An opening file tag with no closing tag removes everything to the end. The newline
        // before it then goes with the outer trimming.
        QTest::newRow("unclosed file block at the end is cut")
            << u"看这个\n<file name=\"x.png\" type=\"image/png\">AAAA"_qs << u"看这个"_qs;
        QTest::newRow("closed block then an unclosed one")
            << u"一<file name=\"a\">x</file>二<file>yy"_qs << u"一二"_qs;
        QTest::newRow("img and image tags")
            << u"a<img src=\"x.png\"/>b<IMAGE foo='1'>c</image>"_qs << u"abc</image>"_qs;
        QTest::newRow("control characters, tab and line breaks stay")
            << u"a\u0001b\tc\r\nd\u000Be\u001F"_qs << u"ab\tc\r\nde"_qs;
        QTest::newRow("odd fence is closed") << u"```py\nprint(1)"_qs << u"```py\nprint(1)\n```"_qs;
        QTest::newRow("even fences stay") << u"```\nx\n```"_qs << u"```\nx\n```"_qs;
        // A run of four backticks counts as one fence, so there are two fences and nothing is
        // added.
        QTest::newRow("four backticks are one fence") << u"````\nx\n```"_qs << u"````\nx\n```"_qs;
        QTest::newRow("blank-line runs and outer white space") << u"  a\n\n\n\nb\n\n\n"_qs << u"a\n\nb"_qs;
        QTest::newRow("exactly 60000 stays") << repeat(u"a"_qs, 60000) << repeat(u"a"_qs, 60000);
        QTest::newRow("60001 is cut") << repeat(u"a"_qs, 60001) << repeat(u"a"_qs, 60000) + note;
        // The input is 59999 a's, a two-unit emoji and b, 60002 units in all. A cut at 60000 would
        // split the pair, so it backs off to 59999 before the note.
        QTest::newRow("cut never splits a surrogate pair")
            << repeat(u"a"_qs, 59999) + u"😀b"_qs << repeat(u"a"_qs, 59999) + note;
        // The four-unit opening leaves room for 59996 a's within 60000. The lone fence left by the
        // cut gets its closing fence before the note.
        QTest::newRow("fence closed again after the cut")
            << u"```\n"_qs + repeat(u"a"_qs, 60000)
            << u"```\n"_qs + repeat(u"a"_qs, 59996) + u"\n```"_qs + note;
    }
    void stripBase64() {
        QFETCH(QString, input);
        QFETCH(QString, expected);
        QCOMPARE(vantrel::api::stripBase64(input), expected);
    }

    // Tagged fenced blocks, with tags in any case, go first, then untagged ones. In the fifth row,
    // taking out the json block first leaves the earlier fence with no partner, so it stays.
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
        // Each br form becomes two spaces and a newline. The one at the very end is lost to the
        // trimming.
        QTest::newRow("line-break tags become hard breaks")
            << u"一<br>二<BR />三<br/>"_qs << u"一  \n二  \n三"_qs;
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
        // 07:08:09 at +08:00 is 23:08:09 UTC on the previous day. At -05:30 five and a half hours
        // are added, giving 12:38:09.
        QTest::newRow("+08:00") << u"2024-05-06T07:08:09+08:00"_qs << true << utc(2024, 5, 5, 23, 8, 9);
        QTest::newRow("+0800") << u"2024-05-06T07:08:09+0800"_qs << true << utc(2024, 5, 5, 23, 8, 9);
        QTest::newRow("-05:30") << u"2024-05-06 07:08:09-05:30"_qs << true << utc(2024, 5, 6, 12, 38, 9);
        QTest::newRow("microseconds")
            << u"2024-05-06 07:08:09.123456"_qs << true << utc(2024, 5, 6, 7, 8, 9, 123);
        QTest::newRow("minutes only") << u" 2024-05-06T07:08 "_qs << true << utc(2024, 5, 6, 7, 8, 0);
        // With no time the value is local midnight: 00:00 at UTC+8 is 16:00 UTC on the day before.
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
        if (!present)
            return;
        // The value must come back in local time. Comparing its UTC form then checks the instant
        // whatever the zone.
        QCOMPARE(got->timeSpec(), Qt::LocalTime);
        QCOMPARE(got->toUTC(), utc);
    }

    void parseTsAbsent() { QVERIFY(!vantrel::api::parseTs(std::nullopt)); }
};

QTEST_GUILESS_MAIN(TestTextHelpers)
#include "tst_text_helpers.moc"
