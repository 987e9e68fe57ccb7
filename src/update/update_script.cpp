#include "update/update_script.h"

#include <QDir>

namespace vantrel::update {

namespace {

// Windows PowerShell. Paths are used only through -LiteralPath and .NET calls, never as
// wildcard patterns or as code.
const char kPowershell[] = R"PS(param(
    [string]$Stage,
    [string]$Install,
    [string]$ExeName,
    [int]$ParentPid = 0
)
$ErrorActionPreference = 'SilentlyContinue'
$LogFile = [System.IO.Path]::Combine($env:TEMP, 'vantrel_updater_' + $ParentPid + '.log')
$Utf8 = New-Object System.Text.UTF8Encoding($false)

function Write-Log([string]$Message) {
    try {
        $line = (Get-Date -Format 'yyyy-MM-dd HH:mm:ss') + ' ' + $Message + "`r`n"
        [System.IO.File]::AppendAllText($LogFile, $line, $Utf8)
    } catch {}
}

function Start-Program([string]$Path) {
    $psi = New-Object System.Diagnostics.ProcessStartInfo
    $psi.FileName = $Path
    $psi.WorkingDirectory = $Install
    $psi.UseShellExecute = $false
    [void][System.Diagnostics.Process]::Start($psi)
}

try {
    Write-Log ('=== start: Stage=' + $Stage + ' Install=' + $Install + ' ExeName=' + $ExeName + ' ParentPid=' + $ParentPid)
    if (-not $Stage -or -not $Install -or -not $ExeName) { throw '参数不完整' }

    # Wait until the program has ended so that its files are unlocked.
    $waited = 0
    if ($ParentPid -gt 0) {
        while (Get-Process -Id $ParentPid -ErrorAction SilentlyContinue) {
            if ($waited -gt @WAIT_LIMIT_MS@) { Write-Log 'WARN: 等待父进程超时60s，强制继续'; break }
            Start-Sleep -Milliseconds @POLL_MS@
            $waited += @POLL_MS@
        }
    } else {
        while (Get-Process -Name $ExeName -ErrorAction SilentlyContinue) {
            if ($waited -gt @WAIT_LIMIT_MS@) { Write-Log 'WARN: 等待进程超时60s，强制继续'; break }
            Start-Sleep -Milliseconds @POLL_MS@
            $waited += @POLL_MS@
        }
    }
    Start-Sleep -Milliseconds @SETTLE_MS@
    Write-Log '父进程已退出，开始备份'

    $Backup = $Install.TrimEnd('\', '/') + '.bak'
    $backupOk = $true
    if (Test-Path -LiteralPath $Backup) {
        Remove-Item -LiteralPath $Backup -Recurse -Force
        Write-Log '清理旧备份'
        if (Test-Path -LiteralPath $Backup) { $backupOk = $false }
    }
    if ($backupOk -and (Test-Path -LiteralPath $Install)) {
        Write-Log ('备份 ' + $Install + ' -> ' + $Backup)
        & robocopy $Install $Backup /E /R:3 /W:1 /NP /NFL /NDL | Out-Null
        $backupCode = $LASTEXITCODE
        Write-Log ('robocopy 备份退出码=' + $backupCode)
        if ($backupCode -ge 8) { $backupOk = $false }
    }
    $newExe = [System.IO.Path]::Combine($Install, $ExeName + '.exe')
    # Without a complete backup the installation is left as it is.
    if (-not $backupOk) {
        Write-Log '备份失败，保留原安装并重拉旧版本'
        try { Start-Program $newExe } catch {}
        Write-Log '=== done ==='
        exit
    }

    Write-Log ('覆盖 ' + $Stage + ' -> ' + $Install)
    & robocopy $Stage $Install /E /PURGE /R:8 /W:1 /NP /NFL /NDL | Out-Null
    $code = $LASTEXITCODE
    Write-Log ('robocopy 覆盖退出码=' + $code)
    $ok = ($code -ge 0 -and $code -le 7)
    $exists = Test-Path -LiteralPath $newExe -PathType Leaf
    if ($ok -and $exists) {
        Write-Log ('覆盖成功，拉起新版本: ' + $newExe)
        Start-Program $newExe
    } else {
        Write-Log ('覆盖失败(ok=' + $ok + ', exe存在=' + $exists + ')，回滚并重拉')
        if (Test-Path -LiteralPath $Backup) {
            if (Test-Path -LiteralPath $Install) { Remove-Item -LiteralPath $Install -Recurse -Force }
            & robocopy $Backup $Install /E /R:3 /W:1 /NP /NFL /NDL | Out-Null
        }
        try { Start-Program $newExe } catch {}
    }
    Write-Log '=== done ==='
} catch {
    Write-Log ('EXCEPTION: ' + $_.Exception.Message)
}
)PS";

// The POSIX stand-in: the same parameters, log file and log lines; cp and find in place of
// robocopy, with robocopy's exit codes (0 to 7 success, 8 a failed copy, 16 no source).
const char kShell[] = R"SH(#!/bin/sh
Stage=''
Install=''
ExeName=''
ParentPid=0
while [ $# -ge 2 ]; do
    case "$1" in
        -Stage) Stage=$2 ;;
        -Install) Install=$2 ;;
        -ExeName) ExeName=$2 ;;
        -ParentPid) ParentPid=$2 ;;
    esac
    shift 2
done
case $ParentPid in ''|*[!0-9]*) ParentPid=0 ;; esac
while [ "${Install%/}" != "$Install" ]; do Install=${Install%/}; done
exec </dev/null >/dev/null 2>&1

LogFile="${TMPDIR:-/tmp}/vantrel_updater_${ParentPid}.log"
log() {
    printf '%s %s\n' "$(date '+%Y-%m-%d %H:%M:%S')" "$1" 2>/dev/null >>"$LogFile"
}

# Whether a process with this name runs (the kernel keeps the first 15 bytes of a name).
running_named() {
    want=$(printf '%s' "$1" | cut -b 1-15)
    if [ -d /proc/self ]; then
        for f in /proc/[0-9]*/comm; do
            IFS= read -r c 2>/dev/null <"$f" || continue
            [ "$c" = "$want" ] && return 0
        done
        return 1
    fi
    ps -A -o comm= 2>/dev/null | grep -Fx -- "$1" >/dev/null
}

# Copies folder $1 to the new folder $2.
copy_tree() {
    [ -d "$1" ] || return 16
    cp -Rp -- "$1" "$2" || return 8
    return 0
}

# Makes folder $2 a copy of folder $1, removing what $1 lacks.
mirror_tree() {
    [ -d "$1" ] || return 16
    mkdir -p -- "$2" || return 16
    find "$2" -mindepth 1 -maxdepth 1 -exec rm -rf -- {} + || return 8
    cp -Rp -- "$1/." "$2/" || return 8
    return 0
}

start_program() {
    (
        cd -- "$Install" || exit 1
        if command -v setsid >/dev/null 2>&1; then
            exec setsid "$1" </dev/null >/dev/null 2>&1
        fi
        exec "$1" </dev/null >/dev/null 2>&1
    ) &
}

log "=== start: Stage=$Stage Install=$Install ExeName=$ExeName ParentPid=$ParentPid"
if [ -z "$Stage" ] || [ -z "$Install" ] || [ -z "$ExeName" ]; then
    log "EXCEPTION: 参数不完整"
    exit 1
fi

# Wait until the program has ended so that its files are unlocked.
waited=0
if [ "$ParentPid" -gt 0 ]; then
    while kill -0 "$ParentPid" 2>/dev/null; do
        if [ "$waited" -gt @WAIT_LIMIT_MS@ ]; then log "WARN: 等待父进程超时60s，强制继续"; break; fi
        sleep @POLL_S@
        waited=$((waited + @POLL_MS@))
    done
else
    while running_named "$ExeName"; do
        if [ "$waited" -gt @WAIT_LIMIT_MS@ ]; then log "WARN: 等待进程超时60s，强制继续"; break; fi
        sleep @POLL_S@
        waited=$((waited + @POLL_MS@))
    done
fi
sleep @SETTLE_S@
log "父进程已退出，开始备份"

Backup="$Install.bak"
backupOk=1
if [ -e "$Backup" ] || [ -L "$Backup" ]; then
    rm -rf -- "$Backup"
    log "清理旧备份"
    if [ -e "$Backup" ] || [ -L "$Backup" ]; then backupOk=0; fi
fi
if [ "$backupOk" = 1 ] && [ -d "$Install" ]; then
    log "备份 $Install -> $Backup"
    copy_tree "$Install" "$Backup"
    backupCode=$?
    log "robocopy 备份退出码=$backupCode"
    if [ "$backupCode" -ge 8 ]; then backupOk=0; fi
fi
NewExe="$Install/$ExeName"
# Without a complete backup the installation is left as it is.
if [ "$backupOk" != 1 ]; then
    rm -rf -- "$Backup"
    log "备份失败，保留原安装并重拉旧版本"
    start_program "$NewExe"
    log "=== done ==="
    exit 0
fi

log "覆盖 $Stage -> $Install"
mirror_tree "$Stage" "$Install"
code=$?
log "robocopy 覆盖退出码=$code"
ok=False
[ "$code" -le 7 ] && ok=True
exists=False
[ -f "$NewExe" ] && exists=True
if [ "$ok" = True ] && [ "$exists" = True ]; then
    log "覆盖成功，拉起新版本: $NewExe"
    start_program "$NewExe"
else
    log "覆盖失败(ok=$ok, exe存在=$exists)，回滚并重拉"
    if [ -d "$Backup" ]; then
        rm -rf -- "$Install"
        copy_tree "$Backup" "$Install"
    fi
    start_program "$NewExe"
fi
log "=== done ==="
)SH";

QString seconds(std::chrono::milliseconds ms) { return QString::number(ms.count() / 1000.0, 'f', 3); }

QString withTimings(const char* text, const UpdateScriptTimings& t) {
    QString s = QString::fromUtf8(text);
    s.replace(QLatin1String("@WAIT_LIMIT_MS@"), QString::number(t.waitLimit.count()));
    s.replace(QLatin1String("@POLL_MS@"), QString::number(t.poll.count()));
    s.replace(QLatin1String("@SETTLE_MS@"), QString::number(t.settle.count()));
    s.replace(QLatin1String("@POLL_S@"), seconds(t.poll));
    s.replace(QLatin1String("@SETTLE_S@"), seconds(t.settle));
    return s;
}

QStringList scriptArguments(const UpdateScriptParams& p) {
    return {QStringLiteral("-Stage"),   p.stage,   QStringLiteral("-Install"),   p.install,
            QStringLiteral("-ExeName"), p.exeName, QStringLiteral("-ParentPid"), QString::number(p.parentPid)};
}

} // namespace

QString powershellScript(const UpdateScriptTimings& timings) { return withTimings(kPowershell, timings); }
QString shellScript(const UpdateScriptTimings& timings) { return withTimings(kShell, timings); }

ScriptLaunch powershellLaunch(const QString& scriptPath, const UpdateScriptParams& params) {
    // The system's own PowerShell, not whatever a folder on PATH offers under that name.
    const QString systemRoot = qEnvironmentVariable("SystemRoot");
    ScriptLaunch launch;
    launch.program = systemRoot.isEmpty()
                         ? QStringLiteral("powershell.exe")
                         : QDir::toNativeSeparators(systemRoot + QStringLiteral(
                                                                     "/System32/WindowsPowerShell/v1.0/powershell.exe"));
    launch.arguments = QStringList{QStringLiteral("-ExecutionPolicy"), QStringLiteral("Bypass"),
                                   QStringLiteral("-File"), scriptPath} +
                       scriptArguments(params);
    return launch;
}

ScriptLaunch shellLaunch(const QString& scriptPath, const UpdateScriptParams& params) {
    return {QStringLiteral("/bin/sh"), QStringList{scriptPath} + scriptArguments(params)};
}

QString scriptLogName(qint64 parentPid) {
    return QStringLiteral("vantrel_updater_") + QString::number(parentPid) + QStringLiteral(".log");
}

} // namespace vantrel::update
