/*
 * Checks the text and style helpers against fixed inputs: list times against a given "now" in a
 * fixed zone, the role style picked from a name, description and system prompt, the avatar emoji
 * laid over that style, the values of the style table, and the escaping of tool tips. The zone is
 * set by a namespace-scope initializer, so it is in place before any test slot runs. The rows
 * refer to table entries by position, so `tableValues` pins the table size that those positions
 * rely on.
 */
#include "ui/display_helpers.h"

#include "api/json.h"

#include <QTextDocument>
#include <QtTest>
#include <ctime>

using namespace vantrel::ui;
using vantrel::api::DigitalEmployee;

namespace {
// The list times depend on the local zone: fix it before anything reads it.
const bool zoneFixed = [] {
    // Every expected time in the rows is written for +08:00. Without a fixed zone, a row such as
    // "server time without zone is UTC" would depend on the machine running the test.
    qputenv("TZ", "Asia/Shanghai");
    // tzset makes the C runtime take up the new TZ value for its later local-time conversions.
    tzset();
    return true;
}();

// A QDateTime built from a date and a time with no zone is a local time, so this is "now" in the
// fixed zone.
QDateTime local(int y, int mo, int d, int h, int mi, int s = 0) {
    return QDateTime(QDate(y, mo, d), QTime(h, mi, s));
}
} // namespace

class TestDisplayHelpers : public QObject {
    Q_OBJECT
private slots:
    void fmtListTime_data() {
        QTest::addColumn<QDateTime>("now");
        QTest::addColumn<QString>("input");
        QTest::addColumn<QString>("expected");
        // Days are counted by calendar date, not by 24-hour spans. 2024-05-01 12:00 is only 6 days
        // 22 h before now, but it is 7 dates back, so it gets a month and a day. 2024-05-07 00:00
        // is 34 h back and still counts as yesterday.
        const QDateTime wed = local(2024, 5, 8, 10, 0); // a Wednesday
        QTest::newRow("30 s ago") << wed << u"2024-05-08T09:59:30+08:00"_qs << u"刚刚"_qs;
        QTest::newRow("59 s ago") << wed << u"2024-05-08T09:59:01+08:00"_qs << u"刚刚"_qs;
        QTest::newRow("one minute ago") << wed << u"2024-05-08T09:59:00+08:00"_qs << u"09:59"_qs;
        QTest::newRow("in the future") << wed << u"2024-05-09T12:00:00+08:00"_qs << u"刚刚"_qs;
        QTest::newRow("today midnight") << wed << u"2024-05-08T00:00:00+08:00"_qs << u"00:00"_qs;
        // A server time with no offset is read as UTC: 01:30 UTC plus 8 h gives 09:30 local.
        QTest::newRow("server time without zone is UTC") << wed << u"2024-05-08T01:30:00"_qs << u"09:30"_qs;
        QTest::newRow("yesterday 23:59") << wed << u"2024-05-07T23:59:00+08:00"_qs << u"昨天"_qs;
        QTest::newRow("yesterday 00:00") << wed << u"2024-05-07T00:00:00+08:00"_qs << u"昨天"_qs;
        QTest::newRow("two days: Monday") << wed << u"2024-05-06T08:00:00+08:00"_qs << u"周一"_qs;
        QTest::newRow("Sunday three days ago") << wed << u"2024-05-05T08:00:00+08:00"_qs << u"周日"_qs;
        QTest::newRow("six days: Thursday") << wed << u"2024-05-02T23:00:00+08:00"_qs << u"周四"_qs;
        QTest::newRow("seven days") << wed << u"2024-05-01T12:00:00+08:00"_qs << u"5月1日"_qs;
        QTest::newRow("earlier this year") << wed << u"2024-01-09"_qs << u"1月9日"_qs;
        QTest::newRow("last year") << wed << u"2023-12-31T12:00:00+08:00"_qs << u"2023"_qs;
        // Now is Tuesday 2024-01-02, and 2023-12-29 is four dates back in the previous year. The
        // expected weekday shows that the recent-days rule wins over the last-year rule.
        QTest::newRow("weekday across the new year")
            << local(2024, 1, 2, 10, 0) << u"2023-12-29T12:00:00+08:00"_qs << u"周五"_qs;
        // An unreadable input gives a null string, not an empty one.
        QTest::newRow("unreadable") << wed << u"soon"_qs << QString();
    }
    void fmtListTime() {
        QFETCH(QDateTime, now);
        QFETCH(QString, input);
        QFETCH(QString, expected);
        QCOMPARE(vantrel::ui::fmtListTime(input, now), expected);
    }

    void deStyleFor_data() {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("description");
        QTest::addColumn<QString>("systemPrompt");
        // The table position used for each row is its 1-based position; 0 stands for the default
        // style.
        QTest::addColumn<int>("row"); // 1-based row of the table; 0 is the default style
        QTest::newRow("name 财务") << u"财务小助手"_qs << QString() << QString() << 3;
        QTest::newRow("it inside a Latin word") << u"Audit Bot"_qs << QString() << QString() << 1;
        QTest::newRow("upper-case HR") << u"HR专员"_qs << QString() << QString() << 4;
        QTest::newRow("description 招聘") << u"小张"_qs << u"负责招聘流程"_qs << QString() << 4;
        QTest::newRow("system prompt 数据") << u"小张"_qs << u"日常"_qs << u"你擅长数据"_qs << 13;
        // The name matches row 11 and the description matches row 3. Row 11 wins, so the name is
        // searched before the description, whatever order the table has.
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
        // Positions are 1-based here, so row 3 compares against deRoleStyles().at(2).
        const DeStyle expected = row == 0 ? deDefaultStyle() : deRoleStyles().at(row - 1).style();
        // A null QString in the row means no system prompt at all (nullopt), rather than an empty
        // one.
        const auto prompt = systemPrompt.isNull() ? std::nullopt : std::optional<QString>(systemPrompt);
        QCOMPARE(vantrel::ui::deStyleFor(name, description, prompt), expected);
    }

    void tableValues() {
        // Fifteen entries; the positions used in the rows above rely on this order and size.
        QCOMPARE(deRoleStyles().size(), 15);
        QCOMPARE(deRoleStyles().at(1).emoji, u"\u2696\uFE0F"_qs);
        QCOMPARE(deRoleStyles().at(2).accent, 0xFF00897Bu);
        QCOMPARE(deRoleStyles().at(2).bg, 0xFFE0F2F1u);
        QCOMPARE(deDefaultStyle(), (DeStyle{0xFFE8EAF6, 0xFF3F51B5, u"🤖"_qs}));
    }

    // Absent or blank avatars fall back to the role's emoji, and so does the robot emoji. Own
    // emoji are used after trimming. "robot with blanks" shows that trimming happens before the
    // comparison with the robot.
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
        // The name alone selects table position 2. Whatever the avatar, the colours must stay
        // those of that entry.
        const DeStyle style = vantrel::ui::deAvatarFor(u"财务"_qs, QString(), std::nullopt, own);
        QCOMPARE(style.emoji, emoji);
        QCOMPARE(style.accent, deRoleStyles().at(2).accent);
        QCOMPARE(style.bg, deRoleStyles().at(2).bg);
    }

    void stylesOfARecord() {
        // Only the system prompt matches a role here. The avatar's blanks are trimmed, and the
        // emoji replaces the entry's while its colours stay.
        const auto de = DigitalEmployee::fromJson(*vantrel::api::parseJson(QByteArray(
            R"({"name":"小张","description":"日常","system_prompt":"负责报销","avatar_emoji":" 🦊 "})")));
        QCOMPARE(vantrel::ui::deStyleFor(de), deRoleStyles().at(2).style());
        QCOMPARE(vantrel::ui::deAvatarFor(de), (DeStyle{0xFFE0F2F1, 0xFF00897B, u"🦊"_qs}));
    }

    // Server text in a tool tip shows as it is written, markup and entities included.
    void plainToolTipShowsTheTextAsItIs_data() {
        QTest::addColumn<QString>("text");
        QTest::newRow("markup") << QStringLiteral("<b>报价</b><img src=\"http://x/y.png\">");
        QTest::newRow("entity") << QStringLiteral("A &amp; B &lt;");
        QTest::newRow("lines") << QStringLiteral("第一行\n第二行");
    }
    void plainToolTipShowsTheTextAsItIs() {
        QFETCH(QString, text);
        const QString tip = plainToolTip(text);
        // Qt would render this tip as rich text. Reading it back through setHtml must give the
        // original characters, so markup and entities come out escaped. A null input stays null.
        QVERIFY(Qt::mightBeRichText(tip)); // read as markup, so the escaping is what shows
        QTextDocument shown;
        shown.setHtml(tip);
        QCOMPARE(shown.toPlainText(), text);
        QCOMPARE(plainToolTip(QString()), QString());
    }
};

QTEST_GUILESS_MAIN(TestDisplayHelpers)
#include "tst_display_helpers.moc"
