// Each account of the demo tenant keeps its own conversations, as a tenant does: the real demo
// server and real clients signed in to it. An account never sees another's DE conversation (not
// in its lists, its history, the generation check, the stop, the resume stream or the agent
// questions), nor another team's colleagues, groups or direct conversations; a direct message
// between two accounts reaches each from its own side. Its device channel, its team's approvals,
// tasks, inbox, intelligence, reception and help conversations, and its learning records are its
// own too.

#include "demo_tenant/demo_client.h"

#include "api/feedback_records.h"
#include "api/intel_records.h"
#include "api/reception_records.h"
#include "api/workflow_records.h"
#include "education_api/exercise_api.h"
#include "platform/powershell_runner.h"

#include <nlohmann/json.hpp>

#include <QSignalSpy>
#include <functional>

using namespace vantrel;
using test::DemoClient;
using vantrel::test::fetch;

namespace {

bool hasText(const QList<api::Message>& messages, const QString& text) {
    return std::any_of(messages.begin(), messages.end(),
                       [&](const api::Message& m) { return m.content == text; });
}

// The contents, for failure messages.
QString contents(const QList<api::Message>& messages) {
    QStringList out;
    for (const api::Message& m : messages)
        out << m.content;
    return out.join(QStringLiteral(" | "));
}

// The results posted back for the account's calls, as GET /demo/tool-results gives them.
nlohmann::json toolResults(const test::DemoTenant& demo, DemoClient& client) {
    httplib::Client plain = demo.plain();
    const auto res = plain.Get("/vantrel/demo/tool-results", client.bearer());
    return res && res->status == 200 ? nlohmann::json::parse(res->body, nullptr, false) : nlohmann::json();
}

// The results for the call `toolCallId` among `results`.
QStringList outputsOf(const nlohmann::json& results, const std::string& toolCallId) {
    QStringList out;
    for (const auto& r : results)
        if (r.is_object() && r.value("toolCallId", "") == toolCallId)
            out << QString::fromStdString(r.value("stdout", ""));
    return out;
}

// What an account's client is given by one of the team's routes, as texts that tell the items
// apart; a refusal gives nothing.
using Listing = std::function<QStringList(DemoClient&)>;

template <typename T>
QStringList listed(QCoro::Task<T> task, const std::function<QStringList(const T&)>& texts) {
    auto outcome = test::runTask(std::move(task));
    return outcome.ok() ? texts(*outcome.value) : QStringList();
}

} // namespace

Q_DECLARE_METATYPE(Listing)

class TstDemoAccounts : public QObject {
    Q_OBJECT
    test::DemoTenant m_demo;
    std::unique_ptr<QTemporaryDir> m_profile;

private slots:
    void initTestCase() {
        if (qEnvironmentVariableIsEmpty("VANTREL_DEMO_TENANT"))
            QSKIP("VANTREL_DEMO_TENANT names no demo tenant program");
        m_profile = test::privateProfile();
        QVERIFY(m_demo.start());
    }

    // The student writes to the math tutor and signs out; the teacher signs in on the same client
    // and opens the same tutor: an empty conversation of the teacher's own, and what the teacher
    // writes there stays out of the student's.
    void theTeacherDoesNotSeeTheStudentsTutorConversation() {
        DemoClient client(m_demo);
        QVERIFY(client.signIn(QStringLiteral("school"), QStringLiteral("student")));
        const QString tutor = QStringLiteral("王老师 · 数学");
        std::optional<api::DigitalEmployee> math = client.de(tutor);
        QVERIFY(math);
        QVERIFY(client.open(*math));
        const QList<api::Message> before = client.timeline();
        QVERIFY(!before.isEmpty());
        const QString question = QStringLiteral("老师，等比数列求和这道题我不会");
        QVERIFY(client.sendAndWait(question));

        QVERIFY(client.signIn(QStringLiteral("school"), QStringLiteral("teacher")));
        math = client.de(tutor);
        QVERIFY(math);
        // Its row does not show the student's last message either: the teacher has none there.
        QVERIFY2(!math->lastContent || math->lastContent->isEmpty(), qPrintable(*math->lastContent));
        QVERIFY(client.open(*math));
        QVERIFY2(client.timeline().isEmpty(), qPrintable(contents(client.timeline())));
        const QString own = QStringLiteral("请帮我出一份函数单调性的模拟卷");
        QVERIFY(client.sendAndWait(own));
        QVERIFY(client.open(*math)); // read again from the server
        const QList<api::Message> teachers = client.timeline();
        QCOMPARE(teachers.size(), 2);
        QCOMPARE(teachers.first().content, own);
        QVERIFY(client.state().isMine(teachers.first()));
        QVERIFY(!hasText(teachers, question));

        QVERIFY(client.signIn(QStringLiteral("school"), QStringLiteral("student")));
        math = client.de(tutor);
        QVERIFY(math);
        QVERIFY(client.open(*math));
        const QList<api::Message> students = client.timeline();
        // The row tells the conversation's newest message: the tutor's answer to the question.
        QCOMPARE(math->lastContent.value_or(QString()), students.last().content);
        QVERIFY(hasText(students, question));
        QVERIFY(hasText(students, before.first().content));
        QVERIFY(!hasText(students, own));
    }

    // While the owner's reply is generated, another account asks about the owner's session by its
    // id: it reads as a session that is not there, and its stop changes nothing.
    void anotherAccountsSessionIsNotTheirs_data() {
        QTest::addColumn<QString>("ownerTeam");
        QTest::addColumn<QString>("owner");
        QTest::addColumn<QString>("otherTeam");
        QTest::addColumn<QString>("other");
        QTest::addColumn<QString>("de");
        QTest::addColumn<QString>("question"); // to 小岚, a meeting brings an agent question
        QTest::addColumn<QString>("replyEnd"); // how the whole reply ends
        QTest::newRow("the student's, asked by the teacher") << "school"
                                                             << "student"
                                                             << "school"
                                                             << "teacher"
                                                             << "王老师 · 数学"
                                                             << "再出 3 道题"
                                                             << "哪里不懂就点「问老师讲解」。";
        QTest::newRow("the demo account's, asked by the student") << "demo"
                                                                  << "demo"
                                                                  << "school"
                                                                  << "student"
                                                                  << "小岚"
                                                                  << "下周的会议帮我安排一下"
                                                                  << "还有什么可以帮您的吗？";
    }
    void anotherAccountsSessionIsNotTheirs() {
        QFETCH(QString, ownerTeam);
        QFETCH(QString, owner);
        QFETCH(QString, otherTeam);
        QFETCH(QString, other);
        QFETCH(QString, de);
        QFETCH(QString, question);
        QFETCH(QString, replyEnd);
        DemoClient mine(m_demo);
        DemoClient theirs(m_demo);
        QVERIFY(mine.signIn(ownerTeam, owner));
        QVERIFY(theirs.signIn(otherTeam, other));
        const std::optional<api::DigitalEmployee> target = mine.de(de);
        QVERIFY(target);
        QVERIFY(mine.open(*target));
        const std::optional<QString> session = mine.state().conversation().deSessionId();
        QVERIFY(session);
        const qint64 sid = session->toLongLong();

        mine.state().composer().setText(question);
        mine.state().send();
        QVERIFY(QTest::qWaitFor(
            [&] {
                const workbench::ChatEntryRef& reply = mine.state().conversation().streamingEntry();
                return reply && reply->message && !reply->message->content.isEmpty();
            },
            10000));
        fetch(theirs.api().cancelStream(QStringLiteral("de"), *session));
        QVERIFY(!fetch(theirs.api().isGenerating(*session)));
        const QList<api::Session> listed = fetch(theirs.api().sessions());
        QVERIFY(
            std::none_of(listed.begin(), listed.end(), [sid](const api::Session& s) { return s.id == sid; }));
        QVERIFY(fetch(theirs.api().messages(QStringLiteral("de"), sid)).messages.isEmpty());
        api::SseStream* resumed = theirs.api().resume(*session, this);
        QSignalSpy tokens(resumed, &api::SseStream::event);
        QSignalSpy failed(resumed, &api::SseStream::failed);
        resumed->start();
        QVERIFY(failed.wait(10000));
        QVERIFY2(failed.first().first().toString().startsWith(QStringLiteral("HTTP 404")),
                 qPrintable(failed.first().first().toString()));
        QCOMPARE(tokens.count(), 0);
        delete resumed;

        // The owner's reply runs to its end, whole.
        QVERIFY(QTest::qWaitFor([&] { return !mine.state().composer().busy(); }, 30000));
        const QList<api::Message> shown = mine.timeline();
        QVERIFY2(!shown.isEmpty() && shown.last().content.endsWith(replyEnd), qPrintable(contents(shown)));

        // An agent question of the owner's session is the owner's alone.
        if (de == u"小岚") {
            QVERIFY(QTest::qWaitFor([&] { return !fetch(mine.api().pendingQuestions(sid)).empty(); }, 10000));
            QVERIFY(fetch(theirs.api().pendingQuestions(sid)).empty());
        }
    }

    // Signed in as the student, a push of a local command reaches the student's own device and no
    // other account's; its result is the student's to post and to read: the company's account can
    // neither read it nor post one under its call.
    void aPushAndItsResultStayWithTheAccount() {
        DemoClient company(m_demo);
        DemoClient student(m_demo);
        QVERIFY(company.signIn(QStringLiteral("demo"), QStringLiteral("demo")));
        QVERIFY(student.signIn(QStringLiteral("school"), QStringLiteral("student")));
        QList<device::LocalToolInvoke> toCompany;
        QList<device::LocalToolInvoke> toStudent;
        company.session().device().setLocalToolHandler(
            [&](const device::LocalToolInvoke& invoke) { toCompany << invoke; });
        student.session().device().setLocalToolHandler(
            [&](const device::LocalToolInvoke& invoke) { toStudent << invoke; });
        student.session().device().setPowerShellRunner(platform::PowerShellRunner(
            qEnvironmentVariable("VANTREL_TEST_PROGRAMS") + QStringLiteral("/fake-powershell")));
        company.session().connectDevice();
        student.session().connectDevice();
        QTRY_VERIFY_WITH_TIMEOUT(company.session().device().isDeviceConnected() &&
                                     student.session().device().isDeviceConnected(),
                                 20000);

        httplib::Client plain = m_demo.plain();
        const auto pushed = plain.Post(
            "/vantrel/demo/push-local-tool", student.bearer(),
            nlohmann::json{{"command", "Write-Output 成绩单"}, {"display", "学生自拟的标题"}}.dump(),
            "application/json");
        QVERIFY(pushed && pushed->status == 200);
        const std::string call = nlohmann::json::parse(pushed->body, nullptr, false).value("toolCallId", "");
        QTRY_COMPARE_WITH_TIMEOUT(toStudent.size(), 1, 10000);
        QCOMPARE(toStudent.first().display.value_or(QString()), QStringLiteral("学生自拟的标题"));
        QCOMPARE(toStudent.first().toolCallId.toStdString(), call);
        QTest::qWait(500); // as long again as the student's took
        QVERIFY2(toCompany.isEmpty(), qPrintable(toCompany.value(0).title()));

        qputenv("VANTREL_FAKE_POWERSHELL_PLAY", "out 学生的输出\nexit 0");
        test::runTask(student.session().device().executeLocalCommand(toStudent.first()));
        qunsetenv("VANTREL_FAKE_POWERSHELL_PLAY");
        QTRY_COMPARE_WITH_TIMEOUT(outputsOf(toolResults(m_demo, student), call), QStringList{"学生的输出"},
                                  10000);
        QVERIFY(outputsOf(toolResults(m_demo, company), call).isEmpty());

        // The company's account posts under the student's call: refused, and nothing changes.
        for (const char* route :
             {"/vantrel/api/agent/client/tool-stream", "/vantrel/api/agent/client/tool-result"}) {
            const auto posted = plain.Post(route, company.bearer(),
                                           nlohmann::json{{"toolCallId", call},
                                                          {"chunk", "冒充"},
                                                          {"stream", "stdout"},
                                                          {"code", 0},
                                                          {"stdout", "冒充"}}
                                               .dump(),
                                           "application/json");
            QVERIFY(posted);
            QVERIFY2(posted->status >= 400, route);
        }
        QCOMPARE(outputsOf(toolResults(m_demo, student), call), QStringList{"学生的输出"});
        QVERIFY(outputsOf(toolResults(m_demo, company), call).isEmpty());
    }

    // The team's routes answer each account for its own team: the school is given none of the
    // demo company's approvals, tasks, notices, intelligence, visitors or help conversations.
    void eachTeamHasItsOwn_data() {
        QTest::addColumn<Listing>("listing");
        QTest::addColumn<bool>("schoolHasSome"); // the school has some of its own
        const auto ids = [](const auto& list) {
            QStringList out;
            for (const auto& item : list)
                out << QString::number(item.id);
            return out;
        };
        QTest::newRow("approvals") << Listing([ids](DemoClient& c) {
            return listed<QList<api::Approval>>(c.api().approvals(QString()), ids);
        }) << false;
        QTest::newRow("tasks") << Listing([ids](DemoClient& c) {
            return listed<api::TaskListResult>(c.api().tasks(QString()),
                                               [ids](const api::TaskListResult& r) { return ids(r.cards); });
        }) << false;
        QTest::newRow("notifications") << Listing([ids](DemoClient& c) {
            return listed<QList<api::AppNotification>>(c.api().notifications(), ids);
        }) << true;
        QTest::newRow("intelligence") << Listing([ids](DemoClient& c) {
            return listed<api::IntelCardList>(c.api().intelCards(QString()),
                                              [ids](const api::IntelCardList& r) { return ids(r.items); });
        }) << false;
        QTest::newRow("intelligence consultations") << Listing([ids](DemoClient& c) {
            return listed<QList<api::IntelConsultation>>(c.api().intelConsultations(), ids);
        }) << false;
        QTest::newRow("reception queue") << Listing([](DemoClient& c) {
            return listed<api::ReceptionQueue>(c.api().receptionQueue(QStringLiteral("all")),
                                               [](const api::ReceptionQueue& q) {
                                                   QStringList out;
                                                   for (const api::ReceptionSession& item : q.items)
                                                       out << item.sessionId;
                                                   return out;
                                               });
        }) << false;
        QTest::newRow("a visitor's conversation") << Listing([](DemoClient& c) {
            return listed<QList<api::ReceptionMessage>>(
                c.api().receptionSessionMessages(QStringLiteral("v-8f21")),
                [](const QList<api::ReceptionMessage>& list) {
                    QStringList out;
                    for (const api::ReceptionMessage& m : list)
                        out << m.content;
                    return out;
                });
        }) << false;
    }
    void eachTeamHasItsOwn() {
        QFETCH(Listing, listing);
        QFETCH(bool, schoolHasSome);
        DemoClient company(m_demo);
        DemoClient student(m_demo);
        QVERIFY(company.signIn(QStringLiteral("demo"), QStringLiteral("demo")));
        QVERIFY(student.signIn(QStringLiteral("school"), QStringLiteral("student")));
        const QStringList companys = listing(company);
        const QStringList schools = listing(student);
        QVERIFY(!companys.isEmpty());
        QCOMPARE(!schools.isEmpty(), schoolHasSome);
        for (const QString& item : schools)
            QVERIFY2(!companys.contains(item), qPrintable(item));
    }

    // A help conversation is the account's that opened it: another account reads none of it.
    void aHelpConversationIsTheAccountsOwn() {
        DemoClient company(m_demo);
        DemoClient student(m_demo);
        QVERIFY(company.signIn(QStringLiteral("demo"), QStringLiteral("demo")));
        QVERIFY(student.signIn(QStringLiteral("school"), QStringLiteral("student")));
        const api::FeedbackSession session = fetch(company.api().feedbackSession());
        fetch(company.api().feedbackSend(session.sessionId, session.token, QStringLiteral("发票导出失败")));
        QVERIFY(!fetch(company.api().feedbackMessages(session.sessionId)).empty());
        const api::Json seen = fetch(student.api().feedbackMessages(session.sessionId));
        QVERIFY2(seen.empty(), seen.dump().c_str());
    }

    // Each school account learns on its own records: what the student answers, the exam it
    // starts and its wrong-answer book are not the teacher's, whose records begin empty.
    void eachLearnerHasItsOwnRecords() {
        DemoClient student(m_demo);
        DemoClient teacher(m_demo);
        QVERIFY(student.signIn(QStringLiteral("school"), QStringLiteral("student")));
        QVERIFY(teacher.signIn(QStringLiteral("school"), QStringLiteral("teacher")));
        using education::ExerciseApi;
        const auto total = [](DemoClient& c) {
            return fetch(ExerciseApi::history(c.api().with(nullptr), QStringLiteral("高一"), 0, false)).total;
        };
        const qint64 teachersBefore = total(teacher);
        const qint64 studentsBefore = total(student);
        QVERIFY(studentsBefore > 0);
        fetch(ExerciseApi::submit(student.api().with(nullptr), 101, api::Json("B"))); // a wrong answer
        fetch(ExerciseApi::startExam(student.api().with(nullptr), 8));
        QCOMPARE(total(student), studentsBefore + 1);
        QCOMPARE(total(teacher), teachersBefore);
        QCOMPARE(teachersBefore, 0);
        for (const education::WrongQuestion& w :
             fetch(ExerciseApi::wrongQuestions(teacher.api().with(nullptr))))
            QVERIFY2(w.exerciseId != 101, "the student's wrong answer is in the teacher's book");
        const std::optional<api::Json> paper = fetch(ExerciseApi::paper(teacher.api().with(nullptr), 8));
        QVERIFY(paper);
        QVERIFY2(!paper->contains("exam"), paper->dump().c_str()); // the teacher has not started it
    }

    // A school account's colleagues, groups and direct conversations are the school's; a direct
    // message from the student to the teacher is the student's on one side and the teacher's
    // conversation with the student on the other.
    void colleaguesAndDirectMessagesAreTheTeamsAndTheAccounts() {
        DemoClient student(m_demo);
        DemoClient teacher(m_demo);
        DemoClient company(m_demo);
        QVERIFY(student.signIn(QStringLiteral("school"), QStringLiteral("student")));
        QVERIFY(teacher.signIn(QStringLiteral("school"), QStringLiteral("teacher")));
        QVERIFY(company.signIn(QStringLiteral("demo"), QStringLiteral("demo")));

        // Nothing of the demo company reaches the school.
        const auto namesIn = [](const api::Json& directory) {
            QStringList out;
            for (const api::Json& entry : directory)
                out << QString::fromStdString(entry.value("display_name", std::string()));
            return out;
        };
        const QStringList schoolmates = namesIn(fetch(student.api().directory(QString())));
        QVERIFY(schoolmates.contains(QStringLiteral("陈老师")));
        QVERIFY(!schoolmates.contains(QStringLiteral("林小雨"))); // not the account itself
        QVERIFY(!schoolmates.contains(QStringLiteral("王敏")));
        const QList<api::Group> companyGroups = fetch(company.api().groups());
        for (const api::Group& g : fetch(student.api().groups()))
            QVERIFY2(std::none_of(companyGroups.begin(), companyGroups.end(),
                                  [&](const api::Group& c) { return c.id == g.id; }),
                     qPrintable(g.name));
        const QList<api::Peer> companyPeers = fetch(company.api().peers());

        const QString text = QStringLiteral("陈老师，明天的测验考到第几章？");
        const std::optional<qint64> sent = fetch(student.api().sendPeerMessage(teacher.user().id, text));
        QVERIFY(sent);
        const auto conversationWith = [&](DemoClient& client, qint64 peerId) -> std::optional<api::Peer> {
            for (const api::Peer& p : fetch(client.api().peers()))
                if (p.peerId == peerId)
                    return p;
            return std::nullopt;
        };
        const std::optional<api::Peer> fromStudent = conversationWith(student, teacher.user().id);
        const std::optional<api::Peer> fromTeacher = conversationWith(teacher, student.user().id);
        QVERIFY(fromStudent && fromTeacher);
        QCOMPARE(fromStudent->conversationId, *sent);
        QCOMPARE(fromTeacher->conversationId, *sent);
        QCOMPARE(fromTeacher->name, student.user().displayName);
        QCOMPARE(fromTeacher->lastContent.value_or(QString()), text);
        QVERIFY(fromTeacher->unread > 0);

        teacher.state().selectPeer(*fromTeacher);
        QVERIFY(QTest::qWaitFor([&] { return !teacher.timeline().isEmpty(); }, 20000));
        const api::Message last = teacher.timeline().last();
        QCOMPARE(last.content, text);
        QCOMPARE(last.senderName.value_or(QString()), student.user().displayName);
        QVERIFY(!teacher.state().isMine(last));

        // The demo company's direct conversations are as they were.
        const QList<api::Peer> companyAfter = fetch(company.api().peers());
        QCOMPARE(companyAfter.size(), companyPeers.size());
        for (const api::Peer& p : companyAfter)
            QVERIFY2(p.lastContent != text, qPrintable(p.name));
    }

    // A decision the demo refuses says why in words the user reads (the client shows the
    // server's own text): an approval decided already, one that is not there.
    void aRefusedDecisionSaysWhyInWords() {
        DemoClient client(m_demo);
        QVERIFY(client.signIn(QStringLiteral("demo"), QStringLiteral("demo")));
        const QList<api::Approval> pending = fetch(client.api().approvals(QStringLiteral("pending")));
        QVERIFY(!pending.isEmpty());
        const qint64 id = pending.last().id;
        fetch(client.api().resolveApproval(id, api::Decision::Approved));
        const auto again = test::runTask(client.api().resolveApproval(id, api::Decision::Rejected));
        QVERIFY(!again.ok());
        QCOMPARE(again.errorText(), QStringLiteral("该审批已通过，无需再次处理"));
        const auto missing = test::runTask(client.api().resolveApproval(987654, api::Decision::Approved));
        QVERIFY(!missing.ok());
        QCOMPARE(missing.errorText(), QStringLiteral("该审批不存在或已删除"));
    }
};

QTEST_GUILESS_MAIN(TstDemoAccounts)
#include "tst_demo_accounts.moc"
