#pragma once

#include <QFrame>
#include <QString>
#include <optional>

class QComboBox;
class QLabel;
class QMenu;
class QPushButton;
class QToolButton;

namespace vantrel::workbench {

class ElidedLabel;
class RowButton;
class WorkbenchScreen;

// The top bar of the normal layout, 52 px high: on the left, over the sidebar's width, the way
// back to the main list and the user chip (the profile); on the right the open conversation's
// title, then per edition the grade and track selectors and the dashboards, or approvals, the task
// board and the inbox with its unread badge, and the "更多" menu with its update dot.
class TopBar : public QFrame {
    Q_OBJECT
public:
    TopBar(WorkbenchScreen& screen, QWidget* parent = nullptr);

    // Shows the state's values now.
    void render();
    QMenu* moreMenu() const { return m_menu; }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    QToolButton* textButton(const QString& objectName, const QString& iconName, const QString& text);
    QToolButton* iconButton(const QString& objectName, const QString& iconName, const QString& toolTip);
    void openMoreMenu();

    WorkbenchScreen& m_screen;
    QToolButton* m_back;
    RowButton* m_chip;
    QLabel* m_avatar;
    ElidedLabel* m_name;
    QLabel* m_role;
    ElidedLabel* m_tagline;
    ElidedLabel* m_title;
    QFrame* m_gradeBox;
    QComboBox* m_grade;
    QComboBox* m_track;
    QToolButton* m_approvals;
    QToolButton* m_taskBoard;
    QToolButton* m_inbox;
    QLabel* m_inboxBadge;
    QToolButton* m_overview;
    QToolButton* m_subject;
    QToolButton* m_more;
    QLabel* m_moreDot;
    QMenu* m_menu;
};

} // namespace vantrel::workbench
