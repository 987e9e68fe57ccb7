#pragma once

// Starting the demo tenant program (named by VANTREL_DEMO_TENANT) from a test.

#include <QProcess>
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

} // namespace vantrel::test
