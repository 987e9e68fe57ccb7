#pragma once

// Starting the demo tenant program (named by VANTREL_DEMO_TENANT) from a test.

#include <httplib.h>

#include <QElapsedTimer>
#include <QProcess>
#include <QRegularExpression>
#include <QStringList>
#include <csignal>
#include <sys/prctl.h>
#include <unistd.h>

namespace vantrel::test {

// Starts the demo tenant with `arguments`: the test reads what it prints, its errors go to the
// test's own. It is killed with the test process however that ends (a failed assertion aborts
// it): a tenant left running would hold the test runner's output open, and the run would hang.
inline void startDemoTenant(QProcess& process, const QStringList& arguments) {
    process.setProgram(qEnvironmentVariable("VANTREL_DEMO_TENANT"));
    process.setArguments(arguments);
    process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    const pid_t parent = getpid();
    process.setChildProcessModifier([parent] {
        ::prctl(PR_SET_PDEATHSIG, SIGKILL);
        if (getppid() != parent) // the test ended before the line above
            _exit(1);
    });
    process.start();
}

// One run of the demo tenant, started with `arguments`: what it printed until it said it serves
// its port, and plain HTTP clients of it.
class DemoRun {
public:
    explicit DemoRun(const QStringList& arguments) { startDemoTenant(m_process, arguments); }
    ~DemoRun() {
        m_process.kill();
        m_process.waitForFinished();
    }
    // Reads its output until it serves its port (true) or has ended or `waitMs` have passed
    // (false).
    bool ready(int waitMs = 60000) {
        static const QRegularExpression listening(
            QStringLiteral(R"(^demo tenant on http://127\.0\.0\.1:(\d+)/vantrel$)"));
        QElapsedTimer clock;
        clock.start();
        while (clock.elapsed() < waitMs) {
            while (m_process.canReadLine()) {
                const QString line = QString::fromUtf8(m_process.readLine()).trimmed();
                m_lines << line;
                if (const QRegularExpressionMatch m = listening.match(line); m.hasMatch()) {
                    m_port = m.captured(1).toInt();
                    return true;
                }
            }
            if (m_process.state() == QProcess::NotRunning)
                return false;
            m_process.waitForReadyRead(100);
        }
        return false;
    }
    // What followed "<prefix>: " on a line it printed.
    QString printed(const QString& prefix) const {
        for (const QString& line : m_lines)
            if (line.startsWith(prefix + QStringLiteral(": ")))
                return line.mid(prefix.size() + 2);
        return {};
    }
    QStringList lines() const { return m_lines; }
    int port() const { return m_port; }
    QProcess& process() { return m_process; }
    httplib::Client client() const {
        httplib::Client c("127.0.0.1", m_port);
        c.set_keep_alive(true);
        c.set_read_timeout(20, 0);
        c.set_write_timeout(20, 0);
        return c;
    }

private:
    QProcess m_process;
    QStringList m_lines;
    int m_port = 0;
};

} // namespace vantrel::test
