/*
 * Checks, on Windows, that a candidate file and the running program are both validly
 * Authenticode-signed under the same certificate subject. It writes a small PowerShell script to a
 * time-stamped file in workDir, runs it with the system PowerShell, and reads its exit code. The
 * script file is removed on every path after its creation. Other platforms always get false.
 */
#include "platform/update_code_signature.h"

#include "platform/powershell_runner.h"
#include "platform/private_files.h"
#include "platform/process_runner.h"

#include <QDateTime>
#include <QDir>
#include <QFile>

namespace vantrel::platform {

#ifdef Q_OS_WIN
namespace {
// Paths arrive as parameters of -File, so they are never read as code.
const char kCheck[] = R"PS(param([string]$Candidate, [string]$Reference)
$ErrorActionPreference = 'Stop'
try {
    $a = Get-AuthenticodeSignature -LiteralPath $Candidate
    $b = Get-AuthenticodeSignature -LiteralPath $Reference
    if ($a.Status -ne 'Valid' -or $b.Status -ne 'Valid') { exit 2 }
    if ($a.SignerCertificate.Subject -ne $b.SignerCertificate.Subject) { exit 3 }
    exit 0
} catch { exit 4 }
)PS";
} // namespace
#endif

QCoro::Task<bool> sameSignerCodeSignature(QString candidate, QString reference, QString workDir) {
#ifdef Q_OS_WIN
    const QString script = QDir(workDir).filePath(
        QStringLiteral("vantrel_signcheck_%1.ps1").arg(QDateTime::currentMSecsSinceEpoch()));
    {
        QFile f;
        // The braces close the QFile before PowerShell runs, so the whole script is on disk by
        // then.
        if (!createNewFile(f, script))
            co_return false;
        f.write("\xEF\xBB\xBF");
        f.write(kCheck);
    }
    const QString powershell = PowerShellRunner::systemPowerShell();
    if (powershell.isEmpty()) {
        QFile::remove(script);
        co_return false;
    }
    RunOptions options;
    options.timeout = std::chrono::seconds(60);
    const RunResult r = co_await runToCompletion(
        powershell,
        {QStringLiteral("-NoProfile"), QStringLiteral("-NonInteractive"), QStringLiteral("-ExecutionPolicy"),
         QStringLiteral("Bypass"), QStringLiteral("-File"), script, QStringLiteral("-Candidate"),
         QDir::toNativeSeparators(candidate), QStringLiteral("-Reference"),
         QDir::toNativeSeparators(reference)},
        options);
    QFile::remove(script);
    // Script exit codes 2, 3 and 4 (a signature not valid, a different subject, any error) give
    // false, and so do a failed start and the 60-second timeout.
    co_return r.started && !r.timedOut && r.exitCode == 0;
#else
    Q_UNUSED(candidate);
    Q_UNUSED(reference);
    Q_UNUSED(workDir);
    co_return false;
#endif
}

} // namespace vantrel::platform
