// A folded run of proactive reports: headers, what is shown, toggling and each card's menu.
#include "workbench/report_fold_group.h"
#include "workbench/safe_markdown.h"

#include <QApplication>
#include <QContextMenuEvent>
#include <QLabel>
#include <QPushButton>
#include <QTest>

using namespace vantrel;
using namespace vantrel::workbench;

namespace {

// Collects the markdown text of each card named "reportCard", in the order findChildren returns
// them.
QStringList cardTexts(const ReportFoldGroup& group) {
    QStringList texts;
    for (QWidget* card : group.findChildren<QWidget*>(QStringLiteral("reportCard")))
        texts << card->findChild<SafeMarkdown*>()->text();
    return texts;
}

} // namespace

class TstReportFoldGroup : public QObject {
    Q_OBJECT
private slots:
    void foldingAndUnfolding() {
        // Two reports from the same sender. While the group is folded, only the newer one has a
        // card.
        const api::Message older(11, QStringLiteral("assistant"), QStringLiteral("早报：待办 3 项"), {}, {},
                                 QStringLiteral("report"));
        const api::Message newer(12, QStringLiteral("assistant"),
                                 QStringLiteral("晚报：完成 5 项<br>```json\n{\"a\":1}\n```"), {}, {},
                                 QStringLiteral("report"));
        ReportFoldGroup group({older, newer}, QStringLiteral("财务助理"), {});
        group.show();
        auto* header = group.findChild<QPushButton*>(QStringLiteral("reportFoldHeader"));
        QVERIFY(header);
        // The header shows the report count and that the group is folded.
        QCOMPARE(header->text(), QStringLiteral("▸ 本期 2 条主动汇报 · 已折叠"));
        // The card's text stops before "<br>", so the fenced JSON after it is not shown.
        QCOMPARE(cardTexts(group), QStringList{QStringLiteral("晚报：完成 5 项")});
        QCOMPARE(group.findChild<QLabel*>(QStringLiteral("reportSender"))->text(),
                 QStringLiteral("🤖 财务助理 · 主动汇报"));

        // Clicking the header expands the group. Both cards then appear, the older one first.
        QTest::mouseClick(header, Qt::LeftButton);
        QVERIFY(group.isExpanded());
        QCOMPARE(header->text(), QStringLiteral("▾ 收起 2 条主动汇报"));
        QCOMPARE(cardTexts(group),
                 (QStringList{QStringLiteral("早报：待办 3 项"), QStringLiteral("晚报：完成 5 项")}));

        // A second click folds the group again, back to a single card.
        QTest::mouseClick(header, Qt::LeftButton);
        QVERIFY(!group.isExpanded());
        QCOMPARE(cardTexts(group).size(), 1);
    }

    void oneReportHasNoHeaderAndEachCardItsMenu() {
        // Starts empty, so a later value proves the callback ran.
        std::optional<qint64> asked;
        const api::Message only(7, QStringLiteral("assistant"), QStringLiteral("周报"), {}, {},
                                QStringLiteral("report"));
        ReportFoldGroup group(
            {only}, QStringLiteral("助理"),
            [&](const api::Message& report, QWidget*, const QPoint&) { asked = report.id; });
        // A single report gets no fold header, and headerText() is empty.
        QVERIFY(!group.findChild<QPushButton*>(QStringLiteral("reportFoldHeader")));
        QCOMPARE(group.headerText(), QString());
        QCOMPARE(cardTexts(group), QStringList{QStringLiteral("周报")});

        QWidget* card = group.findChild<QWidget*>(QStringLiteral("reportCard"));
        // A context-menu event on the card calls the group's callback with that card's report,
        // which records id 7.
        QContextMenuEvent menu(QContextMenuEvent::Mouse, QPoint(5, 5), card->mapToGlobal(QPoint(5, 5)));
        QApplication::sendEvent(card, &menu);
        QCOMPARE(asked, std::optional<qint64>(7));
    }
};

QTEST_MAIN(TstReportFoldGroup)
#include "tst_report_fold_group.moc"
