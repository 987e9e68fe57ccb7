// The standard edition's screens, driven as a user drives them: the main screen and its menu,
// conversations with a DE, a reply being streamed, a group, the forward and question sheets, the
// full-window panels, the top bar's dialogs, the account dialogs and the file previewer.
#include "shooter.h"

#include "app/navigator.h"
#include "app/vantrel_desktop_app.h"
#include "core/session.h"
#include "platform/powershell_runner.h"
#include "ui/overlay.h"
#include "workbench/local_tool_dialogs.h"
#include "workbench/state/workbench_screen_state.h"
#include "workbench/timeline_rows.h"
#include "workbench/timeline_view.h"
#include "workbench/workbench_screen.h"

#include <QAbstractButton>
#include <QCoreApplication>
#include <QDialog>
#include <QLineEdit>
#include <QListView>
#include <QMenu>
#include <QProcess>
#include <QPushButton>

namespace vantrel::screenshots {

using namespace std::chrono_literals;

namespace {

// The newest message row of the timeline built now whose text holds `part`.
workbench::MessageRow* rowWith(workbench::TimelineView* view, const QString& part) {
    // A null view yields null, the same as no match, so callers need only one check.
    if (!view)
        return nullptr;
    // Walks from the last row back to the first, so the newest matching message wins; rows that
    // are not message rows give null from the cast and are skipped.
    for (int i = view->rowCount() - 1; i >= 0; --i)
        if (auto* row = qobject_cast<workbench::MessageRow*>(view->rowWidget(i)))
            if (row->message().content.contains(part))
                return row;
    return nullptr;
}

} // namespace

// Installed on the session's device before the first scene, so every later step, the local-command
// scene included, runs with this runner built from m_program in place.
QCoro::Task<> Shooter::standardScreens(QNetworkAccessManager& net) {
    workbench()->session()->device().setPowerShellRunner(platform::PowerShellRunner(m_program));
    // With no open or close step, the scene only settles and shoots the main screen as it stands,
    // once per window size.
    co_await scene(QStringLiteral("workbench"), {});
    // An empty entry makes moreMenu return as soon as the menu shows, without picking anything.
    // The close step hides the menu by name because closeAll only closes overlays and dialogs, not
    // menus.
    co_await scene(
        QStringLiteral("more-menu"), [this]() -> QCoro::Task<> { co_await moreMenu(QString()); },
        [this]() -> QCoro::Task<> {
            if (auto* menu = find<QMenu>(QStringLiteral("moreMenu")))
                menu->hide();
            co_return;
        });
    // The groups run one after another on the same window, each starting from whatever state the
    // group before it leaves.
    co_await accountScreens(net);
    co_await conversationScreens();
    co_await panelScreens(net);
    co_await dialogScreens();
}

QCoro::Task<> Shooter::accountScreens(QNetworkAccessManager& net) {
    co_await scene(
        QStringLiteral("account-sheet"),
        [this]() -> QCoro::Task<> {
            // The account sheet is reached through the menu's switchAccount entry. It is awaited
            // by object name so the shot waits for it to appear.
            co_await moreMenu(QStringLiteral("switchAccount"));
            co_await await<QWidget>(QStringLiteral("accountSheet"), "the account sheet");
        },
        [this]() -> QCoro::Task<> { co_await closeAll(); });

    // A DE asks to run a command on this computer: the confirmation, then the output once it ran.
    co_await perSize([this, &net]() -> QCoro::Task<> {
        // Asks the demo server to push a local-command request to this account; the confirmation
        // dialog is then waited for by name. Each window size gets its own push, because the body
        // ends by closing both dialogs.
        co_await post(net, QStringLiteral("/demo/push-local-tool"));
        auto* confirm = co_await await<workbench::LocalToolConfirmDialog>(
            QStringLiteral("localToolConfirmDialog"), "the local-command confirmation");
        // With no confirmation, this size's pass ends without either shot.
        if (!confirm)
            co_return;
        // "执行" takes clicks a moment after the dialog shows.
        auto* run = confirm->findChild<QPushButton*>(QStringLiteral("runButton"));
        // Waits up to 10 s for the run button to enable, then shoots the confirmation before
        // clicking it.
        co_await waitFor([run] { return run->isEnabled(); }, 10s);
        co_await settle();
        snap(QStringLiteral("local-command-confirm"));
        click(run);
        // Completion is recognised only by the progress dialog's title starting with the given
        // text, polled for up to 10 s; the shot is taken after that whether or not it matched.
        co_await waitFor(
            [this] {
                auto* d = find<workbench::LocalToolProgressDialog>(QStringLiteral("localToolProgressDialog"));
                return d && d->title().startsWith(QStringLiteral("本机执行完成"));
            },
            10s);
        co_await settle();
        snap(QStringLiteral("local-command-progress"));
        // Closing both dialogs here leaves the window clear for the next size's push.
        co_await closeAll();
    });

    co_await scene(
        QStringLiteral("profile"),
        [this]() -> QCoro::Task<> {
            co_await moreMenu(QStringLiteral("profile"));
            co_await await<QDialog>(QString(), "the profile dialog");
        },
        [this]() -> QCoro::Task<> { co_await closeAll(); });

    co_await scene(
        QStringLiteral("change-password"),
        [this]() -> QCoro::Task<> {
            co_await moreMenu(QStringLiteral("pwd"));
            // The dialog is only shot if it comes; a null result skips the typing.
            auto* dialog = co_await await<QDialog>(QString(), "the change-password dialog");
            if (!dialog)
                co_return;
            type(dialog->findChild<QLineEdit*>(QStringLiteral("currentPasswordField")),
                 QStringLiteral("demo123"));
            type(dialog->findChild<QLineEdit*>(QStringLiteral("newPasswordField")),
                 QStringLiteral("newpass1"));
            // The confirm field gets a value different from the new-password field. Save is
            // clicked inside the open step, so the shot shows the dialog as it stands after that
            // click.
            type(dialog->findChild<QLineEdit*>(QStringLiteral("confirmPasswordField")),
                 QStringLiteral("newpass2"));
            click(dialog->findChild<QPushButton*>(QStringLiteral("saveButton")));
        },
        [this]() -> QCoro::Task<> { co_await closeAll(); });
}

QCoro::Task<> Shooter::conversationScreens() {
    // A DE conversation with a reply that has finished.
    co_await openRow(QStringLiteral("小岚"));
    // Waits for the history to finish loading before typing, so the question is added after the
    // loaded messages.
    co_await waitFor([this] { return !workbench()->state().conversation().historyLoading(); });
    co_await send(QStringLiteral("下周三下午我想请半天假，帮我写一段请假说明"));
    // First waits up to 5 s for the composer to turn busy, then for it to turn idle again. Without
    // the first wait, the second could pass at once, before the send had taken effect.
    co_await waitFor([this] { return workbench()->state().composer().busy(); }, 5s);
    co_await waitFor([this] { return !workbench()->state().composer().busy(); });
    co_await scene(QStringLiteral("conversation-de"), {});

    // A reply on its way: a new question at each size, shot while the answer streams in.
    co_await perSize([this]() -> QCoro::Task<> {
        // A fresh question per size, since the previous size's reply has finished by the end of
        // the body.
        co_await send(QStringLiteral("帮我整理一下本周要处理的报销和审批事项"));
        // Shoots once the streaming entry holds more than 24 characters of raw text, so the bubble
        // already shows text while the reply is still arriving.
        co_await waitFor([this] {
            const auto& entry = workbench()->state().conversation().streamingEntry();
            return entry && entry->rawText.size() > 24;
        });
        co_await settle(100ms);
        snap(QStringLiteral("conversation-streaming"));
        // Waiting for the reply to end leaves the composer idle for the next size's send.
        co_await waitFor([this] { return !workbench()->state().composer().busy(); });
    });

    // The forward sheet of a message, from its context menu.
    co_await scene(
        QStringLiteral("forward-sheet"),
        [this]() -> QCoro::Task<> {
            // Looks for a built row holding the same words as the first question sent above. Its
            // absence is reported and the open step ends; the scene still shoots.
            workbench::MessageRow* row = rowWith(timeline(), QStringLiteral("请假"));
            if (!row) {
                fail(QStringLiteral("no message to forward"));
                co_return;
            }
            // The context menu is asked for at the row's centre, as a right click there would.
            contextMenu(row, row->rect().center());
            auto* menu = co_await await<QMenu>(QStringLiteral("bubbleMenu"), "the message menu");
            // pick does nothing on a null menu or a missing action; the await that follows reports
            // that the sheet never came.
            pick(menu, QStringLiteral("forwardAction"));
            co_await await<QWidget>(QStringLiteral("forwardSheet"), "the forward sheet");
        },
        [this]() -> QCoro::Task<> { co_await closeAll(); });

    // A question of the DE in the middle of its reply: the sheet opens by itself.
    co_await scene(
        QStringLiteral("question-sheet"),
        [this]() -> QCoro::Task<> {
            co_await send(QStringLiteral("帮我安排一个部门会议，讨论下季度预算"));
            co_await await<QWidget>(QStringLiteral("questionSheet"), "the question sheet");
        },
        [this]() -> QCoro::Task<> {
            // Skipping the question lets the reply run to its end; waiting for the idle composer
            // keeps the next size's send from overlapping it.
            clickNamed(QStringLiteral("questionSkip"));
            co_await waitFor([this] { return !workbench()->state().composer().busy(); });
        });

    // A group with colleagues' and DEs' messages.
    co_await openRow(QStringLiteral("群"));
    // Two rows are opened in turn: the group entry, then the named group inside it.
    co_await openRow(QStringLiteral("华东客户项目组"));
    co_await waitFor([this] { return !workbench()->state().conversation().historyLoading(); });
    co_await scene(QStringLiteral("conversation-group"), {});
    // Returns to the main screen, which the panels group starts from.
    clickNamed(QStringLiteral("backButton"));
    co_await settle();
}

QCoro::Task<> Shooter::panelScreens(QNetworkAccessManager& net) {
    // Help and feedback: a question, the assistant's answer, then a colleague taking over.
    co_await moreMenu(QStringLiteral("feedback"));
    // The whole feedback sequence runs only if the chat's input shows.
    if (auto* input = co_await await<QWidget>(QStringLiteral("feedbackInput"), "the feedback chat")) {
        co_await settle(800ms);
        type(input, QStringLiteral("导出报表时提示文件打不开"));
        clickNamed(QStringLiteral("feedbackSend"));
        // Waits for either a button with that text or the handoff widget, whichever shows first.
        co_await waitFor([this] {
            return findText<QAbstractButton>(QStringLiteral("转人工")) ||
                   find(QStringLiteral("feedbackHandoff"));
        });
        // The fixed sleeps, not a condition, decide how much of the streamed answer and of the
        // colleague's reply is in the shot.
        co_await settle(4s); // the answer streams in
        clickNamed(QStringLiteral("feedbackHandoff"));
        co_await settle(4500ms); // the colleague answers a few seconds later
        co_await scene(QStringLiteral("feedback-chat"), {});
        clickNamed(QStringLiteral("feedbackClose"));
        co_await settle();
    }

    // Intelligence: the cards, one card's detail, the analyst's chat.
    if (co_await openRow(QStringLiteral("行业情报"))) {
        co_await await<QWidget>(QStringLiteral("intelCard"), "the intelligence cards");
        co_await scene(QStringLiteral("intelligence"), {});
        clickNamed(QStringLiteral("intelCard"));
        co_await await<QWidget>(QStringLiteral("intelDetail"), "a card's detail");
        co_await scene(QStringLiteral("intelligence-card"), {});
        clickNamed(QStringLiteral("intelBack")); // from the detail back to the list
        co_await settle();
        clickNamed(QStringLiteral("analystButton"));
        if (auto* input = co_await await<QWidget>(QStringLiteral("analystInput"), "the analyst chat")) {
            type(input, QStringLiteral("竞品 A 的企业版降价对我们华东区的续约有什么影响？"));
            clickNamed(QStringLiteral("analystSend"));
            // The analyst's answer widget must appear; otherwise a failure is counted.
            co_await expect([this] { return find(QStringLiteral("analystAnswer")) != nullptr; },
                            "the analyst's answer");
            // Waits until the answer's preferred height stops changing, which ends once the
            // streamed text stops growing. A missing answer reads as height 0.
            co_await untilStill([this] {
                QWidget* answer = find(QStringLiteral("analystAnswer"));
                return answer ? answer->sizeHint().height() : 0;
            });
            co_await scene(QStringLiteral("analyst-chat"), {});
            clickNamed(QStringLiteral("analystClose"));
        }
        co_await settle();
        // The same back button, pressed again from the list, leaves the intelligence panel.
        clickNamed(QStringLiteral("intelBack"));
        co_await settle();
    }

    // Reception: the visitors waiting and one visitor's transcript.
    if (co_await openRow(QStringLiteral("官网接待"))) {
        if (auto* list = co_await await<QListView>(QStringLiteral("receptionQueue"), "the reception queue")) {
            // Waits until the queue's model has at least one visitor, then clicks the centre of
            // the first row's rectangle in the viewport.
            co_await waitFor([list] { return list->model() && list->model()->rowCount() > 0; });
            clickAt(list->viewport(), list->visualRect(list->model()->index(0, 0)).center());
            co_await await<QWidget>(QStringLiteral("receptionTranscript"), "a visitor's transcript");
            co_await settle(800ms);
        }
        // The reception scene is shot even if the queue or the transcript did not come.
        co_await scene(QStringLiteral("reception"), {});
        clickNamed(QStringLiteral("receptionBack"));
        co_await settle();
    }

    // A PDF handed to the program by a second launch opens in the previewer on top.
    const QString pdf = co_await download(net, QStringLiteral("/demo-files/competitor-a.pdf"),
                                          QStringLiteral("竞品A发布会要点.pdf"));
    // download returns an empty path on failure, and then the previewer section is skipped.
    if (!pdf.isEmpty()) {
        // The second launch runs beside this event loop, which takes its call.
        QProcess launch;
        launch.start(m_program, {QStringLiteral("--open"), pdf});
        // The second launch is only waited on to exit, for up to 10 s; the previewer is then
        // awaited in this process. The QProcess is local, so it is destroyed at the end of this
        // block.
        co_await waitFor([&launch] { return launch.state() == QProcess::NotRunning; }, 10s);
        if (co_await await<QWidget>(QStringLiteral("pdfView"), "the previewer")) {
            co_await settle(1500ms);
            co_await scene(QStringLiteral("file-preview"), {});
        }
        // Back is pressed whether or not the previewer showed.
        clickNamed(QStringLiteral("backButton"));
        co_await settle();
    }
}

QCoro::Task<> Shooter::dialogScreens() {
    // Builds a step that clicks a top-bar button, then waits for the dialog and a card inside it.
    // The strings are captured by value because scene runs the step once per size, after open has
    // returned.
    const auto open = [this](QString button, QString dialog, QString card) -> Step {
        return [this, button, dialog, card]() -> QCoro::Task<> {
            clickNamed(button);
            co_await filled(dialog, card, "a dialog of the top bar");
        };
    };
    const Step close = [this]() -> QCoro::Task<> { co_await closeAll(); };

    const Step approvals = open(QStringLiteral("approvalsButton"), QStringLiteral("approvalsDialog"),
                                QStringLiteral("approvalCard"));
    const Step taskBoard = open(QStringLiteral("taskBoardButton"), QStringLiteral("taskBoardDialog"),
                                QStringLiteral("taskCard"));
    // Opens the approvals dialog through the same step, then clicks the first visible approval
    // card and waits for the thread to show its summary.
    const Step thread = [this, approvals]() -> QCoro::Task<> {
        co_await approvals();
        clickCard(QStringLiteral("approvalCard"));
        co_await filled(QStringLiteral("approvalThreadDialog"), QStringLiteral("summaryTitle"),
                        "the approval thread");
    };
    const Step detail = [this, taskBoard]() -> QCoro::Task<> {
        co_await taskBoard();
        clickCard(QStringLiteral("taskCard"));
        co_await filled(QStringLiteral("taskDetailDialog"), QStringLiteral("summaryCard"), "a task's detail");
    };
    // Each scene closes everything after every size, so each size opens its dialogs afresh from
    // the main screen.
    co_await scene(QStringLiteral("approvals"), approvals, close);
    co_await scene(QStringLiteral("approval-thread"), thread, close);
    co_await scene(QStringLiteral("task-board"), taskBoard, close);
    co_await scene(QStringLiteral("task-detail"), detail, close);
    const Step inbox =
        open(QStringLiteral("inboxButton"), QStringLiteral("inboxDialog"), QStringLiteral("eventCard"));
    co_await scene(QStringLiteral("inbox"), inbox, close);
}

} // namespace vantrel::screenshots
