#pragma once

// A run of a digital employee's proactive reports, folded to the newest one: with more than one
// report a header ("▸ 本期 N 条主动汇报 · 已折叠" / "▾ 收起 N 条主动汇报") toggles between the
// newest report and all of them, oldest first. Each report is a light blue card with its own
// context menu.

#include "api/chat_records.h"

#include <QFrame>
#include <QList>
#include <functional>

class QPushButton;
class QVBoxLayout;

namespace vantrel::workbench {

class ReportFoldGroup : public QWidget {
    Q_OBJECT
public:
    // Shows the context menu of one report at a global position (the chat panel's menu).
    using MenuBuilder =
        std::function<void(const api::Message& report, QWidget* card, const QPoint& globalPos)>;

    // `reports`: at least one, oldest first; `title`: the reports' sender.
    ReportFoldGroup(QList<api::Message> reports, QString title, MenuBuilder menuBuilder,
                    QWidget* parent = nullptr);

    bool isExpanded() const { return m_expanded; }
    void setExpanded(bool expanded);
    // The header's text, or "" for a group of one report.
    QString headerText() const;
    // The reports shown now, in the order shown.
    QList<api::Message> shownReports() const;

signals:
    void expandedChanged(bool expanded);

private:
    void rebuild();

    QList<api::Message> m_reports;
    QString m_title;
    MenuBuilder m_menuBuilder;
    bool m_expanded = false;
    QPushButton* m_header = nullptr;
    QVBoxLayout* m_cards;
};

} // namespace vantrel::workbench
