// The education edition's screens, driven as a learner drives them in the math tutor's
// conversation: the strip's sheet and an answered card, the practice paper handed in with its
// report, the timed exam started and handed in, the paper's learning dialogs, the learning panel
// with the practice history, and the administrator's review queue.
#include "shooter.h"

#include "workbench/timeline_view.h"
#include "workbench/workbench_screen.h"

#include <QAbstractButton>
#include <QPushButton>

namespace vantrel::screenshots {

using namespace std::chrono_literals;

namespace {

template <typename T = QWidget> T* childOf(QWidget* parent, const QString& name) {
    if (!parent)
        return nullptr;
    for (T* w : parent->findChildren<T*>(name))
        if (w->isVisible())
            return w;
    return nullptr;
}

// The paper views of the open timeline: the practice paper shows the continue bar, the exam not.
QWidget* paperView(QWidget* window, bool exam) {
    for (QWidget* w : window->findChildren<QWidget*>(QStringLiteral("paperView")))
        if (w->isVisible() && (childOf(w, QStringLiteral("continueBar")) != nullptr) != exam)
            return w;
    return nullptr;
}

} // namespace

QCoro::Task<> Shooter::educationScreens() {
    co_await scene(QStringLiteral("workbench-education"), {});
    if (!co_await openRow(QStringLiteral("王老师 · 数学")))
        co_return;
    co_await waitFor([this] { return !workbench()->state().conversation().historyLoading(); });
    co_await expect([this] { return childOf(paperView(m_window, true), QStringLiteral("startExamButton")); },
                    "the exam at the end of the tutor's conversation");
    co_await settle(800ms);

    // The strip's chip opens the sheet of the message's exercises.
    const auto chip = [this]() -> QCoro::Task<> {
        co_await scrollIntoView([this] { return find(QStringLiteral("exerciseChip")); }, 160);
        clickNamed(QStringLiteral("exerciseChip"));
    };
    const Step closeSheet = [this]() -> QCoro::Task<> {
        clickNamed(QStringLiteral("sheetClose"));
        co_await settle(300ms);
    };
    co_await scene(
        QStringLiteral("exercise-sheet"),
        [this, chip]() -> QCoro::Task<> {
            co_await chip();
            co_await await<QWidget>(QStringLiteral("exerciseSheet"), "the exercise sheet");
        },
        closeSheet);
    // A card answered in the sheet, with its verdict.
    co_await scene(
        QStringLiteral("exercise-card"),
        [this, chip]() -> QCoro::Task<> {
            co_await chip();
            QWidget* sheet = co_await await<QWidget>(QStringLiteral("exerciseSheet"), "the exercise sheet");
            QWidget* card = childOf(sheet, QStringLiteral("exerciseCard"));
            click(childOf(card, QStringLiteral("option_B")));
            click(childOf(card, QStringLiteral("submitButton")));
            co_await waitFor([card] { return childOf(card, QStringLiteral("resultBox")) != nullptr; });
        },
        closeSheet);

    // The practice paper: two answers, then handed in; the report under the cards. The paper
    // views are found again after every wait (the timeline may have built their rows anew).
    const auto practice = [this] { return paperView(m_window, false); };
    const auto exam = [this] { return paperView(m_window, true); };
    const auto cardOf = [](QWidget* paper, int index) -> QWidget* {
        const QList<QWidget*> cards =
            paper ? paper->findChildren<QWidget*>(QStringLiteral("exerciseCard")) : QList<QWidget*>{};
        return index < cards.size() ? cards[index] : nullptr;
    };
    co_await scrollIntoView(practice);
    click(childOf(cardOf(practice(), 0), QStringLiteral("option_A")));
    click(childOf(cardOf(practice(), 0), QStringLiteral("submitButton")));
    click(childOf(cardOf(practice(), 3), QStringLiteral("judgeTrue")));
    click(childOf(cardOf(practice(), 3), QStringLiteral("submitButton")));
    co_await waitFor([&] { return childOf(cardOf(practice(), 3), QStringLiteral("resultBox")) != nullptr; });
    // Hands a paper in; its report, under the cards, is shot as `name`.
    const auto handIn = [this](std::function<QWidget*()> paper, QString name) -> QCoro::Task<> {
        click(childOf(paper(), QStringLiteral("handInButton")));
        const std::function<QWidget*()> report = [paper] {
            return childOf(paper(), QStringLiteral("paperReport"));
        };
        co_await expect([&] { return report() != nullptr; }, "a paper's report");
        const Step show = [this, report]() -> QCoro::Task<> { co_await scrollIntoView(report, 240); };
        co_await scene(name, show);
    };
    co_await handIn(practice, QStringLiteral("paper-report"));

    // The exam: started, an answer recorded while the countdown runs, then handed in.
    const auto startButton = [exam] { return childOf(exam(), QStringLiteral("startExamButton")); };
    co_await scrollIntoView(startButton, 160);
    click(startButton());
    co_await expect([&] { return childOf(exam(), QStringLiteral("handInButton")) && !startButton(); },
                    "the exam's start");
    co_await settle();
    click(childOf(cardOf(exam(), 0), QStringLiteral("option_B")));
    click(childOf(cardOf(exam(), 0), QStringLiteral("submitButton")));
    co_await expect([&] { return childOf(cardOf(exam(), 0), QStringLiteral("recordedLine")) != nullptr; },
                    "the exam's recorded answer");
    const Step showExam = [this, exam]() -> QCoro::Task<> { co_await scrollIntoView(exam); };
    co_await scene(QStringLiteral("exam"), showExam);
    co_await handIn(exam, QStringLiteral("exam-report"));

    // The paper's header opens the wrong-answer book, bank compose and the diagnosis.
    const Step close = [this]() -> QCoro::Task<> { co_await closeAll(); };
    const auto fromPaper = [this, practice](QString button, QString dialog, QString ready) -> Step {
        return [this, practice, button, dialog, ready]() -> QCoro::Task<> {
            co_await scrollIntoView(practice);
            click(childOf(practice(), button));
            co_await filled(dialog, ready, "a learning dialog of the paper");
        };
    };
    const Step wrongBook = fromPaper(QStringLiteral("wrongBookButton"), QStringLiteral("wrongBookDialog"),
                                     QStringLiteral("wrongEntry"));
    co_await scene(QStringLiteral("wrong-book"), wrongBook, close);
    const Step openBank = fromPaper(QStringLiteral("bankComposeButton"), QStringLiteral("bankComposeDialog"),
                                    QStringLiteral("bankRow"));
    const Step bank = [this, openBank]() -> QCoro::Task<> {
        co_await openBank();
        QWidget* dialog = find(QStringLiteral("bankComposeDialog"));
        const QList<QAbstractButton*> checks =
            dialog ? dialog->findChildren<QAbstractButton*>(QStringLiteral("bankCheck"))
                   : QList<QAbstractButton*>{};
        for (int i : {1, 3})
            if (i < checks.size())
                click(checks[i]);
    };
    co_await scene(QStringLiteral("bank-compose"), bank, close);
    const Step diagnosis = fromPaper(QStringLiteral("diagnosisButton"), QStringLiteral("diagnosisDialog"),
                                     QStringLiteral("focusChip"));
    co_await scene(QStringLiteral("diagnosis"), diagnosis, close);

    // The learning panel of the top bar, and the whole practice history from it.
    const Step openPanel = [this]() -> QCoro::Task<> {
        clickNamed(QStringLiteral("learningOverviewButton"));
        co_await filled(QStringLiteral("learningPanel"), QStringLiteral("subjectTile"), "the learning panel");
    };
    const Step history = [this, openPanel]() -> QCoro::Task<> {
        co_await openPanel();
        clickNamed(QStringLiteral("allHistoryButton"));
        co_await filled(QStringLiteral("historyDialog"), QStringLiteral("historyRow"),
                        "the practice history");
    };
    co_await scene(QStringLiteral("learning-panel"), openPanel, close);
    co_await scene(QStringLiteral("practice-history"), history, close);
}

QCoro::Task<> Shooter::reviewQueue() {
    co_await scene(
        QStringLiteral("review-queue"),
        [this]() -> QCoro::Task<> {
            clickNamed(QStringLiteral("learningOverviewButton"));
            co_await filled(QStringLiteral("learningPanel"), QStringLiteral("flagReviewButton"),
                            "the review button");
            clickNamed(QStringLiteral("flagReviewButton"));
            co_await filled(QStringLiteral("flagReviewDialog"), QStringLiteral("flagCard"),
                            "the review queue");
        },
        [this]() -> QCoro::Task<> { co_await closeAll(); });
}

} // namespace vantrel::screenshots
