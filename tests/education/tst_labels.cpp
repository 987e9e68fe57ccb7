// The learning screens' label tables and how fractions are shown.

#include "education_api/labels.h"

#include <QtTest>
#include <cmath>
#include <limits>

using namespace vantrel::education;

// Registers MasteryBand with the meta-type system, so it can serve as a QTest data column.
Q_DECLARE_METATYPE(MasteryBand)

class TestLabels : public QObject {
    Q_OBJECT
private slots:
    void codes_data() {
        QTest::addColumn<QString>("table");
        QTest::addColumn<QString>("code");
        QTest::addColumn<QString>("label");

        // A known code maps to its Chinese name. An unknown code ("art"), one in the wrong case
        // ("Math") and the empty code all come back unchanged, so the lookup is case-sensitive.
        const char* subjects[][2] = {{"chinese", "语文"},
                                     {"math", "数学"},
                                     {"english", "英语"},
                                     {"physics", "物理"},
                                     {"chemistry", "化学"},
                                     {"biology", "生物"},
                                     {"politics", "政治"},
                                     {"history", "历史"},
                                     {"geography", "地理"},
                                     {"art", "art"},
                                     {"", ""},
                                     {"Math", "Math"}};
        for (const auto& [code, label] : subjects)
            QTest::addRow("subject %s", code)
                << "subject" << QString::fromUtf8(code) << QString::fromUtf8(label);
        // Unknown types such as "essay" come back as their code.
        const char* types[][2] = {{"single", "单选"}, {"multiple", "多选"}, {"fill", "填空"},
                                  {"judge", "判断"},  {"short", "简答"},    {"steps", "解答"},
                                  {"essay", "essay"}};
        for (const auto& [code, label] : types)
            QTest::addRow("type %s", code) << "type" << QString::fromUtf8(code) << QString::fromUtf8(label);
        // Like subjects: the empty code and unknown codes pass through unchanged.
        const char* difficulties[][2] = {
            {"easy", "简单"}, {"medium", "中等"}, {"hard", "困难"}, {"", ""}, {"extreme", "extreme"}};
        for (const auto& [code, label] : difficulties)
            QTest::addRow("difficulty %s", code)
                << "difficulty" << QString::fromUtf8(code) << QString::fromUtf8(label);
        // Priorities differ from the tables above: an unknown code such as "urgent" reads 建议, the
        // same as medium, and not the code itself.
        const char* priorities[][2] = {
            {"high", "高优先级"}, {"low", "复习"}, {"medium", "建议"}, {"urgent", "建议"}};
        for (const auto& [code, label] : priorities)
            QTest::addRow("priority %s", code)
                << "priority" << QString::fromUtf8(code) << QString::fromUtf8(label);
        // The empty reason reads 未练, the same as unpracticed.
        const char* reasons[][2] = {
            {"weak", "薄弱"}, {"observing", "待观察"}, {"unpracticed", "未练"}, {"", "未练"}};
        for (const auto& [code, label] : reasons)
            QTest::addRow("focus reason %s", code)
                << "reason" << QString::fromUtf8(code) << QString::fromUtf8(label);
    }
    void codes() {
        QFETCH(QString, table);
        QFETCH(QString, code);
        QFETCH(QString, label);
        // "reason" is caught by the final else, so any table name not matched above is looked up
        // as a focus reason.
        QString shown;
        if (table == QLatin1String("subject"))
            shown = subjLabel(code);
        else if (table == QLatin1String("type"))
            shown = typeLabel(code);
        else if (table == QLatin1String("difficulty"))
            shown = diffLabel(code);
        else if (table == QLatin1String("priority"))
            shown = priorityLabel(code);
        else
            shown = focusReasonLabel(code);
        QCOMPARE(shown, label);
    }

    void paperKinds() {
        // With no paper, or a paper without paperType, the label falls back to 模拟卷.
        QCOMPARE(paperKindLabel(std::nullopt), QStringLiteral("📄 模拟卷"));
        QCOMPARE(paperKindLabel(Paper::fromJson(Json::object())), QStringLiteral("📄 模拟卷"));
        QCOMPARE(paperKindLabel(Paper::fromJson(Json{{"paperType", "exam"}})), QStringLiteral("📝 考试卷"));
        QCOMPARE(paperKindLabel(Paper::fromJson(Json{{"paperType", "diagnostic"}})),
                 QStringLiteral("📈 学情诊断卷"));
    }

    // The fraction is scaled to a percentage and rounded half away from zero: 0.125 gives 12.5,
    // which rounds to 13%; 0.005 gives 0.5, which rounds to 1%; 0.004 gives 0.4, which rounds to
    // 0%; -0.005 gives -1%. NaN, infinity and 1e300 (whose percentage is far past the 64-bit
    // integer range) all read 0%.
    void percentages_data() {
        QTest::addColumn<double>("fraction");
        QTest::addColumn<QString>("text");
        QTest::newRow("an eighth, half up") << 0.125 << "13%";
        QTest::newRow("half a percent") << 0.005 << "1%";
        QTest::newRow("below half a percent") << 0.004 << "0%";
        QTest::newRow("negative half away from zero") << -0.005 << "-1%";
        QTest::newRow("whole") << 1.0 << "100%";
        QTest::newRow("not a number") << std::nan("") << "0%";
        QTest::newRow("infinite") << std::numeric_limits<double>::infinity() << "0%";
        QTest::newRow("beyond 64 bits") << 1e300 << "0%";
    }
    void percentages() {
        QFETCH(double, fraction);
        // QTEST compares the result with the current row's "text" column directly.
        QTEST(percentText(fraction), "text");
    }

    // The bands go by the unrounded value, with each lower edge included: below 0.6 is Low, from
    // 0.6 up to but not including 0.75 is Middle, and 0.75 or above is High. So 0.596, shown as
    // 60%, is still Low.
    void masteryBands_data() {
        QTest::addColumn<double>("mastery");
        QTest::addColumn<MasteryBand>("band");
        QTest::newRow("0") << 0.0 << MasteryBand::Low;
        QTest::newRow("0.596 shows 60% but is low") << 0.596 << MasteryBand::Low;
        QTest::newRow("0.6") << 0.6 << MasteryBand::Middle;
        QTest::newRow("0.749") << 0.749 << MasteryBand::Middle;
        QTest::newRow("0.75") << 0.75 << MasteryBand::High;
        QTest::newRow("1") << 1.0 << MasteryBand::High;
    }
    void masteryBands() {
        QFETCH(double, mastery);
        QFETCH(MasteryBand, band);
        QCOMPARE(masteryBand(mastery), band);
    }
};

QTEST_GUILESS_MAIN(TestLabels)
#include "tst_labels.moc"
