#pragma once

#include <QByteArray>
#include <QMap>
#include <QObject>
#include <QProcess>
#include <QString>
#include <QStringList>
#include <chrono>
#include <qcoro/qcorotask.h>

namespace vantrel::platform {

// A started program whose standard output and error are read as they come. The program is
// started directly (never through a shell) with its standard input closed at once. Emits
// stdoutData / stderrData as bytes arrive, then exactly one of finished or failedToStart.
// cancel() or destroying it kills the program and emits nothing further.
class ProcessStream : public QObject {
    Q_OBJECT
public:
    ProcessStream(QString program, QStringList arguments, QObject* parent = nullptr);
    ~ProcessStream() override;

    void start();
    void cancel();
    // After finished: whether the program ended abnormally (killed or crashed; the code is -1).
    bool crashed() const { return m_crashed; }

signals:
    void stdoutData(const QByteArray& bytes);
    void stderrData(const QByteArray& bytes);
    void finished(int exitCode);
    void failedToStart(const QString& error);

private:
    QString m_program;
    QStringList m_arguments;
    QProcess* m_process = nullptr;
    bool m_done = false;
    bool m_crashed = false;
};

struct RunOptions {
    QMap<QString, QString> extraEnvironment;
    std::chrono::milliseconds timeout{0}; // 0: none; at the limit the whole process group is killed
    QString workingDirectory;
};

struct RunResult {
    bool started = false;
    bool timedOut = false;
    int exitCode = -1;
    QByteArray standardOutput;
    QByteArray standardError;
    QString error; // why it did not start
};

// Runs a program to completion in its own process group and captures what it wrote.
QCoro::Task<RunResult> runToCompletion(QString program, QStringList arguments, RunOptions options = {});

// Starts a program detached from this process (it outlives us). Gives false when it cannot start.
bool startDetached(const QString& program, const QStringList& arguments,
                   const QString& workingDirectory = {});

} // namespace vantrel::platform
