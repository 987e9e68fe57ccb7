#pragma once

// The sidebar column of the workbench: the search field over the list of the current pane (the
// main pane, the colleagues or the groups), a spinner while the lists load, a failed first load
// with "重试", the pane's text when it has no rows, and a line over the rows when the directory
// search failed. It renders the state's rows on every state change (coalesced) and passes
// keys, clicks and the search text back to the state.

#include <QFrame>

class QAction;
class QLabel;
class QLineEdit;
class QStackedWidget;
class QVariantAnimation;

namespace vantrel::ui {
class FrameCoalescer;
class LoadFailure;
}

namespace vantrel::workbench {

class SidebarDelegate;
class SidebarList;
class SidebarModel;
class WorkbenchLists;

class SidebarView : public QFrame {
    Q_OBJECT
public:
    explicit SidebarView(WorkbenchLists& state, QWidget* parent = nullptr);

    // Builds the rows again and shows them (the state's changes call it at the next turn).
    void render();

    SidebarList* list() const { return m_list; }
    SidebarModel* model() const { return m_model; }
    QLineEdit* searchField() const { return m_search; }

private:
    void scheduleRender();
    void syncGear();

    WorkbenchLists& m_state;
    QLineEdit* m_search;
    QAction* m_clear;
    QLabel* m_searchFailure;
    QStackedWidget* m_pages;
    QWidget* m_loading;
    ui::LoadFailure* m_failure;
    SidebarList* m_list;
    SidebarModel* m_model;
    SidebarDelegate* m_delegate;
    QLabel* m_empty;
    QVariantAnimation* m_gearCtl = nullptr; // made when the first busy row shows
    ui::FrameCoalescer* m_render;
};

} // namespace vantrel::workbench
