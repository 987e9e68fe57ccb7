/*
 * Checks the functions that turn server codes into display text and coloured pills: approval and
 * task status tags, action names, priorities, source labels, inbox marks, count pills, cancel
 * error messages and timestamp formats. Each `_data` slot fills a QtTest table with an input and
 * the expected result, and the slot of the same name fetches the row and compares; pillColumns and
 * comparePill share the three pill columns between tables. The time zone is fixed at namespace
 * scope before any test reads it, so the local-time rows give the same results on any machine.
 */
#include "panels/workflow_vocab.h"

#include "api/api_error.h"
#include "net/network_error.h"
#include "platform/async.h"

#include <QtTest>
#include <ctime>
#include <stdexcept>

using namespace vantrel::panels;
using vantrel::api::ApiError;
using vantrel::net::NetworkError;

namespace {
// Times are written in local time: fix the zone (a fixed +8 hours, no history) before anything
// reads it.
const bool zoneFixed = [] {
    // In the POSIX TZ form the sign is inverted, so "CST-8" is 8 hours east of UTC, and it has no
    // daylight-saving part. tzset makes the C library read TZ again; without it, a zone read
    // earlier would stay in force.
    qputenv("TZ", "CST-8");
    tzset();
    return true;
}();

using OptText = std::optional<QString>;

// Builds an opaque colour from 0xRRGGBB, since fromRgb ignores the alpha byte, so the expected
// colours compare equal to opaque pill colours.
QColor rgb(quint32 v) {
    return QColor::fromRgb(v);
}

// Foreground and background pairs shared by several tables. A pill row checks both, so a pill with
// the right text but the wrong shade still fails.
const QColor amber = rgb(0x9A6700), amberBg = rgb(0xFFF3C4);
const QColor green = rgb(0x1C7C4D), greenBg = rgb(0xE2F5EA);
const QColor red = rgb(0xC02626), redBg = rgb(0xFDEAEA);
const QColor grey = rgb(0x5B6B7B), greyBg = rgb(0xEEF1F5);
const QColor blue = rgb(0x2F6DF6), blueBg = rgb(0xEAF1FF);
} // namespace

// Registers std::optional<QString> and std::exception_ptr with the meta-type system, so addColumn
// and QFETCH can hold them in table rows.
Q_DECLARE_METATYPE(OptText)
Q_DECLARE_METATYPE(std::exception_ptr)

class TestWorkflowVocab : public QObject {
    Q_OBJECT

    static void pillColumns() {
        // The three columns every pill table adds after its own input columns. comparePill fetches
        // them by these exact names.
        QTest::addColumn<QString>("text");
        QTest::addColumn<QColor>("foreground");
        QTest::addColumn<QColor>("background");
    }
    // Only valid inside a test slot whose `_data` called pillColumns, because QFETCH reads the
    // current row of that table.
    static void comparePill(const Pill& pill) {
        QFETCH(QString, text);
        QFETCH(QColor, foreground);
        QFETCH(QColor, background);
        QCOMPARE(pill.text, text);
        QCOMPARE(pill.foreground, foreground);
        QCOMPARE(pill.background, background);
    }

private slots:
    void approvalTag_data() {
        QTest::addColumn<QString>("status");
        pillColumns();
        QTest::newRow("pending") << u"pending"_qs << u"待审批"_qs << amber << amberBg;
        QTest::newRow("approved") << u"approved"_qs << u"已通过"_qs << green << greenBg;
        QTest::newRow("rejected") << u"rejected"_qs << u"已拒绝"_qs << red << redBg;
        QTest::newRow("revision") << u"revision"_qs << u"退回补充"_qs << grey << greyBg;
        // Any status outside the four known codes gets the same text and grey pill as "revision".
        // This includes a code that differs only in case.
        QTest::newRow("unlisted status") << u"expired"_qs << u"退回补充"_qs << grey << greyBg;
        QTest::newRow("codes are case-sensitive") << u"Pending"_qs << u"退回补充"_qs << grey << greyBg;
    }
    void approvalTag() {
        QFETCH(QString, status);
        comparePill(tag(status));
    }

    void approvalActionName_data() {
        QTest::addColumn<OptText>("action");
        QTest::addColumn<QString>("name");
        // An absent action and an empty one both show the dash placeholder.
        QTest::newRow("none") << OptText() << u"—"_qs;
        QTest::newRow("empty") << OptText(u""_qs) << u"—"_qs;
        QTest::newRow("agent_permission") << OptText(u"agent_permission"_qs) << u"Agent 写权限"_qs;
        // Codes that are prefixes of each other each keep their own name.
        QTest::newRow("purchase_reimbursement") << OptText(u"purchase_reimbursement"_qs) << u"采购报销"_qs;
        // The longer code is matched whole, not by its prefix "purchase_reimbursement", so each
        // gets its own name.
        QTest::newRow("purchase_reimbursement_submit")
            << OptText(u"purchase_reimbursement_submit"_qs) << u"采购报销提交"_qs;
        QTest::newRow("travel_reimbursement_submit")
            << OptText(u"travel_reimbursement_submit"_qs) << u"差旅报销提交"_qs;
        QTest::newRow("reimbursement_submit") << OptText(u"reimbursement_submit"_qs) << u"报销提交"_qs;
        QTest::newRow("payment_release") << OptText(u"payment_release"_qs) << u"付款放行"_qs;
        // The fallback replaces each '_' and each '-' with one blank, one for one: "custom_flow-x"
        // becomes "custom flow x", and "a__b--c" keeps two blanks for each pair.
        QTest::newRow("unknown code: both separators become blanks")
            << OptText(u"custom_flow-x"_qs) << u"custom flow x"_qs;
        QTest::newRow("every separator, also repeated ones") << OptText(u"a__b--c"_qs) << u"a  b  c"_qs;
        // Matching is exact in case, so "Payment_Release" takes the fallback: only its separators
        // change and its capitals stay.
        QTest::newRow("known code with other case is unknown")
            << OptText(u"Payment_Release"_qs) << u"Payment Release"_qs;
    }
    void approvalActionName() {
        QFETCH(OptText, action);
        QFETCH(QString, name);
        // Qualified, because inside this class the plain name would find the slot of the same name
        // instead.
        QCOMPARE(vantrel::panels::approvalActionName(action), name);
    }

    void taskStatusTag_data() {
        QTest::addColumn<QString>("status");
        pillColumns();
        QTest::newRow("running") << u"running"_qs << u"执行中"_qs << blue << blueBg;
        QTest::newRow("waiting_approval") << u"waiting_approval"_qs << u"待审批"_qs << amber << amberBg;
        QTest::newRow("done") << u"done"_qs << u"已完成"_qs << green << greenBg;
        QTest::newRow("failed") << u"failed"_qs << u"失败"_qs << red << redBg;
        QTest::newRow("cancelled") << u"cancelled"_qs << u"已取消"_qs << grey << greyBg;
        // Unlike approval tags, an unlisted task status shows its own code on the grey pill, and
        // an empty status gives empty text.
        QTest::newRow("unlisted status shows itself") << u"paused"_qs << u"paused"_qs << grey << greyBg;
        QTest::newRow("empty status") << QString() << QString() << grey << greyBg;
    }
    void taskStatusTag() {
        QFETCH(QString, status);
        comparePill(statusTag(status));
    }

    void priority_data() {
        QTest::addColumn<QString>("priority");
        QTest::addColumn<QString>("label");
        pillColumns();
        // Every priority chip has the same pale background and only the foreground changes. The
        // chip text is "优先级 " followed by the label, and an unlisted priority passes through as
        // its own label.
        QTest::newRow("high") << u"high"_qs << u"高"_qs << u"优先级 高"_qs << red << rgb(0xF0F3F7);
        QTest::newRow("normal") << u"normal"_qs << u"普通"_qs << u"优先级 普通"_qs << grey << rgb(0xF0F3F7);
        QTest::newRow("low") << u"low"_qs << u"低"_qs << u"优先级 低"_qs << rgb(0x7A8AA0) << rgb(0xF0F3F7);
        QTest::newRow("unlisted priority shows itself")
            << u"urgent"_qs << u"urgent"_qs << u"优先级 urgent"_qs << grey << rgb(0xF0F3F7);
    }
    void priority() {
        QFETCH(QString, priority);
        QFETCH(QString, label);
        // One row checks both the bare label and the chip built from the same priority.
        QCOMPARE(priorityLabel(priority), label);
        comparePill(priorityChip(priority));
    }

    void sourceLabel_data() {
        QTest::addColumn<QString>("sourceType");
        QTest::addColumn<QString>("label");
        QTest::newRow("approval") << u"approval"_qs << u"审批任务"_qs;
        QTest::newRow("goal") << u"goal"_qs << u"数字员工目标"_qs;
        QTest::newRow("proactive") << u"proactive"_qs << u"主动汇报"_qs;
        QTest::newRow("entity_task") << u"entity_task"_qs << u"实体任务"_qs;
        // An unlisted source returns the code itself, and an empty one stays empty.
        QTest::newRow("unlisted source shows itself") << u"webhook"_qs << u"webhook"_qs;
        QTest::newRow("empty") << QString() << QString();
    }
    void sourceLabel() {
        QFETCH(QString, sourceType);
        QFETCH(QString, label);
        QCOMPARE(taskSourceLabel(sourceType), label);
    }

    void cancelErrorText_data() {
        // An exception_ptr column lets each row carry a differently typed exception. errorText
        // turns it into text first, and cancelError then maps that text.
        QTest::addColumn<std::exception_ptr>("failure");
        QTest::addColumn<QString>("shown");
        // Wraps an ApiError carrying message m.
        const auto api = [](const QString& m) { return std::make_exception_ptr(ApiError(m)); };
        QTest::newRow("bare code of an error reply")
            << api(u"already_terminal"_qs) << u"任务已处于终态，无法取消"_qs;
        // The code may follow an "HTTP 409: " prefix; it is found anywhere in the message.
        QTest::newRow("code after an HTTP status")
            << api(u"HTTP 409: task_card_not_found"_qs) << u"任务不存在或已删除"_qs;
        QTest::newRow("unsupported_source_type")
            << api(u"unsupported_source_type"_qs) << u"该来源类型暂不支持取消"_qs;
        // Table order decides, not where the code stands in the message.
        QTest::newRow("two codes: the first in table order wins")
            << api(u"already_terminal, no_permission"_qs)
            << u"无权限取消该任务"_qs;
        // With no known code in the text, the message is shown unchanged after "取消失败：".
        QTest::newRow("unknown refusal") << api(u"HTTP 500: oops"_qs) << u"取消失败：HTTP 500: oops"_qs;
        QTest::newRow("network failure shows its text")
            << std::make_exception_ptr(NetworkError(NetworkError::Kind::Connect, u"无法连接服务器"_qs))
            << u"取消失败：无法连接服务器"_qs;
        // A std::runtime_error's text goes through the same search, so a code inside it is still
        // translated.
        QTest::newRow("any other failure shows its text form")
            << std::make_exception_ptr(std::runtime_error("boom no_permission")) << u"无权限取消该任务"_qs;
        // A thrown int carries no message, and the shown text ends in "未知错误" instead.
        QTest::newRow("a failure without a text") << std::make_exception_ptr(42) << u"取消失败：未知错误"_qs;
    }
    void cancelErrorText() {
        QFETCH(std::exception_ptr, failure);
        QFETCH(QString, shown);
        QCOMPARE(cancelError(vantrel::errorText(failure)), shown); // the text a settled call gives
    }

    void inboxMark_data() {
        QTest::addColumn<OptText>("type");
        pillColumns();
        // Each known inbox type gets its own emoji and colours. "mention" keeps the amber
        // background but has a different foreground.
        QTest::newRow("approval_pending") << OptText(u"approval_pending"_qs) << u"🔐"_qs << amber << amberBg;
        QTest::newRow("approval_resolved") << OptText(u"approval_resolved"_qs) << u"✅"_qs << green << greenBg;
        QTest::newRow("approval_returned")
            << OptText(u"approval_returned"_qs) << u"↩️"_qs << grey << greyBg;
        QTest::newRow("comment") << OptText(u"comment"_qs) << u"💬"_qs << blue << blueBg;
        QTest::newRow("mention") << OptText(u"mention"_qs) << u"📣"_qs << rgb(0xB8860B) << amberBg;
        QTest::newRow("ai_alert") << OptText(u"ai_alert"_qs) << u"🔋"_qs << rgb(0x7A5CFF) << rgb(0xEFEAFF);
        QTest::newRow("system") << OptText(u"system"_qs) << u"📌"_qs << grey << greyBg;
        // An absent type and an unlisted one both fall back to the same pin mark and grey pill as
        // "system".
        QTest::newRow("no type") << OptText() << u"📌"_qs << grey << greyBg;
        QTest::newRow("unlisted type") << OptText(u"ai_nudge"_qs) << u"📌"_qs << grey << greyBg;
    }
    void inboxMark() {
        QFETCH(OptText, type);
        comparePill(eventMark(type));
    }

    // metaChip keeps label and value apart with their own colours, and text() joins them with two
    // blanks.
    void labelAndValueChip() {
        const MetaChip chip = metaChip(u"来源"_qs, u"审批任务"_qs);
        QCOMPARE(chip.label, u"来源"_qs);
        QCOMPARE(chip.value, u"审批任务"_qs);
        QCOMPARE(chip.text(), u"来源  审批任务"_qs);
        QCOMPARE(chip.labelColor, rgb(0x9AA7B8));
        QCOMPARE(chip.valueColor, rgb(0x3A4A5A));
        QCOMPARE(chip.background, rgb(0xF0F3F7));
    }

    void countPillText_data() {
        QTest::addColumn<qsizetype>("count");
        QTest::addColumn<QString>("word");
        pillColumns();
        // The pill text is the number, a blank, then the given word. The pill is blue whether the
        // count is zero or not.
        QTest::newRow("no items") << qsizetype(0) << kCountItems << u"0 条"_qs << blue << blueBg;
        QTest::newRow("unread") << qsizetype(12) << kCountUnread << u"12 条未读"_qs << blue << blueBg;
    }
    void countPillText() {
        QFETCH(qsizetype, count);
        QFETCH(QString, word);
        comparePill(countPill(count, word));
    }

    void fullTime_data() {
        QTest::addColumn<OptText>("time");
        QTest::addColumn<QString>("full");
        QTest::addColumn<QString>("ts");
        // Both fmtFull and fmtTs give "yyyy-MM-dd HH:mm" in local time: 01:07 UTC plus 8 hours is
        // 09:07.
        QTest::newRow("UTC time in local time")
            << OptText(u"2024-03-05T01:07:00Z"_qs) << u"2024-03-05 09:07"_qs << u"2024-03-05 09:07"_qs;
        // A time with no zone is read as UTC; seconds and milliseconds are dropped from the
        // output.
        QTest::newRow("time without a zone is UTC")
            << OptText(u"2024-03-05 01:07:09.123"_qs) << u"2024-03-05 09:07"_qs << u"2024-03-05 09:07"_qs;
        // 20:30 UTC plus 8 hours is 04:30 on the next day, which here also moves the year from
        // 2024 to 2025.
        QTest::newRow("the local day follows the conversion")
            << OptText(u"2024-12-31T20:30:00Z"_qs) << u"2025-01-01 04:30"_qs << u"2025-01-01 04:30"_qs;
        // 23:59 at -02:00 is 01:59 UTC on the 6th, and plus 8 hours that is 09:59.
        QTest::newRow("own offset") << OptText(u"2024-03-05T23:59:00-02:00"_qs) << u"2024-03-06 09:59"_qs
                                    << u"2024-03-06 09:59"_qs;
        // A 24-hour clock. A +08:00 time already matches the local zone, so 15:05 is unchanged.
        QTest::newRow("afternoon hours count to 23")
            << OptText(u"2024-03-05T15:05:00+08:00"_qs) << u"2024-03-05 15:05"_qs << u"2024-03-05 15:05"_qs;
        // The year is not zero-padded, so 0987 prints as 987.
        QTest::newRow("year 987 unpadded")
            << OptText(u"0987-03-05T01:07:00Z"_qs) << u"987-03-05 09:07"_qs << u"987-03-05 09:07"_qs;
        // For an absent, empty, unparsable or impossible time, fmtFull gives an empty string and
        // fmtTs gives the dash. February 30 is rejected, not rolled over into March.
        QTest::newRow("none") << OptText() << QString() << u"—"_qs;
        QTest::newRow("empty") << OptText(u""_qs) << QString() << u"—"_qs;
        QTest::newRow("garbage") << OptText(u"garbage"_qs) << QString() << u"—"_qs;
        QTest::newRow("no such day") << OptText(u"2024-02-30T10:00:00Z"_qs) << QString() << u"—"_qs;
    }
    void fullTime() {
        QFETCH(OptText, time);
        QFETCH(QString, full);
        QFETCH(QString, ts);
        QCOMPARE(fmtFull(time), full);
        QCOMPARE(fmtTs(time), ts);
    }
};

// Runs with a non-GUI application object, since these tests only compare values.
QTEST_GUILESS_MAIN(TestWorkflowVocab)
#include "tst_workflow_vocab.moc"
