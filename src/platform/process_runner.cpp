/*
 * Starts external programs directly, each in a process group of its own on Unix, so that killing
 * the group also ends whatever the program started. ProcessStream passes on output as it arrives
 * and ends with a single final signal, guarded by m_done. runToCompletion waits for the program as
 * a coroutine under an optional time limit and returns everything the program wrote. startDetached
 * launches a program that outlives this one.
 */
#include "platform/process_runner.h"

#include <QPointer>
#include <QProcessEnvironment>
#include <QTimer>
#include <qcoro/qcorosignal.h>

#ifdef Q_OS_UNIX
#include <csignal>
#include <unistd.h>
#endif

namespace vantrel::platform {

namespace {
void ownProcessGroup(QProcess& p) {
#ifdef Q_OS_UNIX
    // The modifier runs in the child between fork and exec. setpgid(0, 0) makes the child the
    // leader of a new group whose id equals its pid, which killGroup relies on.
    p.setChildProcessModifier([] { ::setpgid(0, 0); });
#else
    Q_UNUSED(p);
#endif
}

void killGroup(QProcess& p) {
#ifdef Q_OS_UNIX
    const qint64 pid = p.processId();
    // A negative pid sends SIGKILL to every process in the group, including any children the
    // program started.
    if (pid > 0)
        ::kill(-static_cast<pid_t>(pid), SIGKILL);
#endif
    // p.kill() also covers Windows, where no group is killed.
    p.kill();
}
} // namespace

ProcessStream::ProcessStream(QString program, QStringList arguments, QObject* parent)
    : QObject(parent), m_program(std::move(program)), m_arguments(std::move(arguments)) {}

ProcessStream::~ProcessStream() {
    cancel();
}

void ProcessStream::start() {
    // A stream starts at most once, and never after cancel.
    if (m_process || m_done)
        return;
    m_process = new QProcess(this);
    ownProcessGroup(*m_process);
    m_process->setProgram(m_program);
    m_process->setArguments(m_arguments);
    // ReadWrite mode opens an input pipe, which is closed at once so that a program reading input
    // sees end of file instead of waiting.
    connect(m_process, &QProcess::started, this, [this] { m_process->closeWriteChannel(); });
    connect(m_process, &QProcess::readyReadStandardOutput, this, [this] {
        const QByteArray bytes = m_process->readAllStandardOutput();
        // Data that arrives after cancel, or after the end has been reported, is dropped.
        if (!bytes.isEmpty() && !m_done)
            emit stdoutData(bytes);
    });
    connect(m_process, &QProcess::readyReadStandardError, this, [this] {
        const QByteArray bytes = m_process->readAllStandardError();
        if (!bytes.isEmpty() && !m_done)
            emit stderrData(bytes);
    });
    connect(m_process, &QProcess::finished, this, [this](int code, QProcess::ExitStatus status) {
        if (m_done)
            return;
        // Output still buffered when the program ends is drained before finished, so listeners
        // receive every byte first.
        const QByteArray out = m_process->readAllStandardOutput();
        if (!out.isEmpty())
            emit stdoutData(out);
        const QByteArray err = m_process->readAllStandardError();
        if (!err.isEmpty())
            emit stderrData(err);
        m_done = true;
        // A crash or kill reports -1 in place of the exit code.
        m_crashed = status != QProcess::NormalExit;
        emit finished(m_crashed ? -1 : code);
    });
    connect(m_process, &QProcess::errorOccurred, this, [this](QProcess::ProcessError e) {
        // Only a failure to start ends the stream here. A crash ends it through finished, so
        // finished and failedToStart never both fire.
        if (m_done || e != QProcess::FailedToStart)
            return;
        m_done = true;
        emit failedToStart(m_process->errorString());
    });
    m_process->start(QIODevice::ReadWrite);
}

void ProcessStream::cancel() {
    // This is set first, so no handler emits anything once cancel has begun, even when the process
    // is no longer running.
    m_done = true;
    if (m_process && m_process->state() != QProcess::NotRunning) {
        // Disconnecting drops the handlers that the kill would otherwise trigger.
        m_process->disconnect(this);
        killGroup(*m_process);
        // Waits at most one second for the killed program. The QProcess is a child of this stream
        // and is deleted with it.
        m_process->waitForFinished(1000);
    }
}

QCoro::Task<RunResult> runToCompletion(QString program, QStringList arguments, RunOptions options) {
    RunResult result;
    QProcess process;
    ownProcessGroup(process);
    process.setProgram(program);
    process.setArguments(arguments);
    if (!options.workingDirectory.isEmpty())
        process.setWorkingDirectory(options.workingDirectory);
    // Extra variables are added on top of this process's environment. Without any, the child
    // inherits that environment unchanged.
    if (!options.extraEnvironment.isEmpty()) {
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        for (auto it = options.extraEnvironment.cbegin(); it != options.extraEnvironment.cend(); ++it)
            env.insert(it.key(), it.value());
        process.setProcessEnvironment(env);
    }
    process.start(QIODevice::ReadWrite);
    // Starting is a local fork and exec that reports at once; QCoro's wait would miss a failure to
    // start and sit out its whole time-out instead.
    const bool started = process.waitForStarted(10000);
    if (!started) {
        result.error = process.errorString();
        co_return result;
    }
    result.started = true;
    process.closeWriteChannel();

    QTimer limit;
    limit.setSingleShot(true);
    // A zero timeout starts no timer, so the program may run for as long as it likes.
    if (options.timeout.count() > 0) {
        QObject::connect(&limit, &QTimer::timeout, &process, [&] {
            result.timedOut = true;
            killGroup(process);
        });
        limit.start(options.timeout);
    }
    // A program that has already ended would never emit finished again, so the wait is skipped.
    if (process.state() != QProcess::NotRunning)
        co_await qCoro(&process, &QProcess::finished);
    limit.stop();
    result.standardOutput = process.readAllStandardOutput();
    result.standardError = process.readAllStandardError();
    // A timed-out or crashed run gives -1, even when the killed program reported an exit code.
    result.exitCode =
        (process.exitStatus() == QProcess::NormalExit && !result.timedOut) ? process.exitCode() : -1;
#ifdef Q_OS_UNIX
    // Anything the program left running in its group goes with it.
    if (process.processId() > 0)
        ::kill(-static_cast<pid_t>(process.processId()), SIGKILL);
#endif
    co_return result;
}

bool startDetached(const QString& program, const QStringList& arguments, const QString& workingDirectory) {
    QProcess p;
    p.setProgram(program);
    p.setArguments(arguments);
    if (!workingDirectory.isEmpty())
        p.setWorkingDirectory(workingDirectory);
    // Standard input comes from the null device, so the detached program never waits on input.
    p.setStandardInputFile(QProcess::nullDevice());
    return p.startDetached();
}

} // namespace vantrel::platform
