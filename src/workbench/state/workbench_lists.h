#pragma once

// The sidebar's lists: the digital employees, the colleagues' conversations (peers), the groups,
// the directory for the search and the mentions, the sidebar's pane, search and keyboard walk,
// the counters of its entry rows (reception, intelligence), their loads and the quiet poll.
// Every change is announced by listsChanged(); one DE's busy mark by busyMarkChanged().

#include "api/chat_records.h"
#include "api/group_records.h"
#include "api/json.h"
#include "platform/async.h"
#include "workbench/state/workbench_records.h"

#include <QDateTime>
#include <QList>
#include <QObject>
#include <QString>
#include <memory>
#include <optional>
#include <qcoro/qcorotask.h>

class QTimer;

namespace vantrel::workbench {

class TextInput;
class WorkbenchScreenState;

class WorkbenchLists : public QObject {
    Q_OBJECT
public:
    explicit WorkbenchLists(WorkbenchScreenState& state);

    const QList<api::DigitalEmployee>& employees() const { return m_employees; }
    const QList<api::Peer>& peers() const { return m_peers; }
    const QList<api::Group>& groups() const { return m_groups; }
    // The directory of colleagues (loaded once) and the search's hits in it.
    const QList<api::Json>& directory() const { return m_directory; }
    const QList<api::Json>& searchHits() const { return m_searchHits; }
    bool directoryLoaded() const { return m_directoryLoaded; }
    // Until the first load of the lists has ended.
    bool listsLoading() const { return m_listsLoading; }
    // Why the lists could not be loaded, while no load has given them yet: the sidebar shows it,
    // with "重试", in place of its rows (and `rows` is empty). The first load that succeeds (the
    // poll's included) clears it.
    const std::optional<QString>& loadFailure() const { return m_loadFailure; }
    // "重试": the spinner, then a load of the lists.
    void retryLoad();
    PaneMode pane() const { return m_pane; }
    const QString& searchText() const { return m_searchText; }
    // The sidebar's search field.
    TextInput* searchInput() const { return m_searchInput; }
    QTimer* pollTimer() const { return m_pollTimer; }
    bool isReceptionist() const { return m_isReceptionist; }
    qint64 receptionWaiting() const { return m_receptionWaiting; }
    const QString& receptionLatest() const { return m_receptionLatest; }
    const QString& intelLatestAt() const { return m_intelLatestAt; }
    bool intelUnseen() const { return m_intelUnseen; }

    // The lists as a load gives them: each replaces the one shown, and the change is announced.
    void setEmployees(QList<api::DigitalEmployee> employees);
    void setPeers(QList<api::Peer> peers);
    void setGroups(QList<api::Group> groups);
    // The pane the sidebar shows (its entry rows, the back button, a conversation opened elsewhere).
    void showPane(PaneMode pane);
    // The top bar's back button.
    void backToMainPane() { showPane(PaneMode::Main); }
    // The newest intelligence time has been recorded as seen: the dot goes.
    void intelSeen();

    // ---- loads (workbench_lists_loads.cpp) -----------------------------------------------------
    // A quiet load shows no spinner and no failure; quiet loads share runs that start at most
    // once per quiet-refresh gap (see there).
    QCoro::Task<> loadLists(bool quiet = false);
    QCoro::Task<> loadColleagues();
    QCoro::Task<> loadIntel();
    QCoro::Task<> loadReception();
    // The digital employees again, in the server's order (after a message was sent).
    QCoro::Task<> refreshDEOrder();
    void startPoll();
    // Stops the poll; once the state is no longer mounted, also a quiet refresh waiting for its
    // turn (whoever awaits one returns).
    void stopPoll();
    // A quiet refresh runs, or one that was asked for waits for its turn.
    bool quietRefreshPending() const;

    // ---- rows, search, keyboard (workbench_lists.cpp) -------------------------------------------
    // The rows of the pane being shown; also records them in `rows`.
    QList<ListRow> buildRows();
    const QList<ListRow>& rows() const { return m_rows; }
    // The keyboard walk's row in `rows` (-1: none; the selected row stands in for it). The cursor
    // stays on the conversation it was put on: each build finds that row again wherever it
    // moved, and drops the cursor when the row is gone.
    int rowCursor() const { return m_rowCursor; }
    // Every change of the search field's text: the rows filter by it and the directory is asked.
    QCoro::Task<> onSearch(QString text);
    // Why the directory could not be searched for the search text, while the pane shown would
    // list its hits; the local matches show all the same.
    std::optional<QString> searchFailure() const;
    // The rows filter by `text` (trimmed); the directory's hits of an older text go.
    void setSearchText(const QString& text);
    // Up (-1) or Down (+1) in the list; returns whether the key was handled.
    bool onListKey(int direction);
    bool featureEnabled(const QString& key) const;
    bool deMatchesGrade(const api::DigitalEmployee& employee) const;
    bool isDeStreaming(qint64 deId) const;
    // A click (or Enter) on row `index` of `rows`: runs its action, puts the cursor there (-1 for
    // an entry row), then asks for the list's focus.
    void tapRow(int index);
    // A conversation was opened (by the sidebar, a task, the inbox…): the cursor goes to its row.
    // When the pane shown does not list it, the next build drops the cursor, and the row of the
    // open conversation (marked selected) is highlighted wherever it is listed.
    void putCursorOnOpenConversation();
    // The pane's text when it has no rows, and the search field's hint.
    QString emptyListText() const;
    QString searchHint() const;
    // What the rows' view needs of the screen.
    bool isEduEdition() const;
    QDateTime clockNow() const;

signals:
    // The lists, the pane, the search or the counters changed.
    void listsChanged();
    // One DE's busy mark changed.
    void busyMarkChanged(qint64 deId);
    // The sidebar list takes the keyboard focus.
    void listFocusRequested();
    // The sidebar scrolls row `index` into view (after the next frame).
    void rowIntoViewRequested(int index);

private:
    QList<ListRow> mainPaneRows();
    QList<ListRow> colleaguesPaneRows();
    QList<ListRow> groupsPaneRows();
    ListRow groupRow(const api::Group& group);
    ListRow memberRow(const api::Json& entry);
    std::optional<int> navPosition() const;
    // Whether the pane shown lists the directory's hits of a search.
    bool showsSearchHits() const;
    // Puts the cursor on the row of `rows` that stands for `key` (none: -1). The key is a copy:
    // buildRows passes the cursor's own key, which this resets first.
    void placeCursor(QString key);
    // One load of the lists and counters (loadLists runs it).
    QCoro::Task<> loadListsOnce(bool quiet);
    // Starts the quiet run that serves the requests asked so far, now or when its gap has passed.
    void startQuietRunWhenDue();
    QCoro::Task<> runQuietRefresh();

    WorkbenchScreenState& m_state;
    QList<api::DigitalEmployee> m_employees;
    QList<api::Peer> m_peers;
    QList<api::Group> m_groups;
    QList<api::Json> m_searchHits;
    QList<api::Json> m_directory;
    bool m_directoryLoaded = false;
    bool m_listsLoading = true;
    bool m_listsLoaded = false; // a load has given the lists
    std::optional<QString> m_loadFailure;
    PaneMode m_pane = PaneMode::Main;
    QString m_searchText;
    std::optional<QString> m_searchFailure; // of the directory search for m_searchText
    TextInput* m_searchInput;
    QTimer* m_pollTimer = nullptr;
    QList<ListRow> m_rows;
    int m_rowCursor = -1;
    QString m_cursorKey; // the key of the cursor's row; "" without a cursor
    bool m_isReceptionist = false;
    bool m_receptionFailed = false; // the last read of the queue failed: the poll tries again
    qint64 m_receptionWaiting = 0;
    QString m_receptionLatest;
    QString m_intelLatestAt;
    bool m_intelUnseen = false;

    // The quiet list refresh: one run at a time, started at most once per gap.
    struct QuietRefresh {
        bool running = false;
        bool asked = false;                                       // asked since the last run started
        quint64 started = 0;                                      // runs started so far
        quint64 finished = 0;                                     // runs ended so far
        std::optional<QDateTime> lastStart;                       // on the state's clock
        QTimer* due = nullptr;                                    // the next run's start, when it waits
        std::shared_ptr<Latch> ended = std::make_shared<Latch>(); // opened when the current run ends
    };
    QuietRefresh m_quietRefresh;
};

} // namespace vantrel::workbench
