/*
 * Fills in the two update scripts and builds the command lines that start them. Each script is a
 * raw string with @NAME@ placeholders; withTimings swaps in the timing numbers and the list and
 * marker file names, so one UpdateScriptTimings and one pair of names serve both the PowerShell
 * and the POSIX text. powershellLaunch and shellLaunch pair a script path that the caller supplies
 * with the same four named parameters from scriptArguments. scriptLogName repeats the log name
 * both scripts build from their ParentPid parameter, so the program can find that log afterwards.
 */
#include "update/update_script.h"

#include "platform/powershell_runner.h"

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
# The log lies beside this script, in the user's private temporary folder.
$LogFile = [System.IO.Path]::Combine($PSScriptRoot, 'vantrel_updater_' + $ParentPid + '.log')
$Utf8 = New-Object System.Text.UTF8Encoding($false)
$ListName = '@LIST_NAME@'
$MarkName = '@MARK_NAME@'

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

# A path from a list that stays inside its folder: relative, no drive, no "." or ".." steps.
function Test-SafeRel([string]$Rel) {
    if (-not $Rel) { return $false }
    if ($Rel.StartsWith('/') -or $Rel.StartsWith('\') -or $Rel -match '^[A-Za-z]:') { return $false }
    foreach ($step in ($Rel -split '[\\/]')) {
        if ($step -eq '' -or $step -eq '.' -or $step -eq '..') { return $false }
    }
    return $true
}

function Join-Rel([string]$Root, [string]$Rel) { [System.IO.Path]::Combine($Root, $Rel.Replace('/', '\')) }

# The files under a folder, relative, with "/" separators.
function Get-RelFiles([string]$Root) {
    if (-not (Test-Path -LiteralPath $Root -PathType Container)) { return @() }
    $prefix = [System.IO.Path]::GetFullPath($Root).TrimEnd('\', '/') + '\'
    @(Get-ChildItem -LiteralPath $Root -Recurse -Force -File | ForEach-Object {
        $_.FullName.Substring($prefix.Length).Replace('\', '/')
    })
}

function Read-List([string]$Path) {
    if (-not (Test-Path -LiteralPath $Path -PathType Leaf)) { return @() }
    @([System.IO.File]::ReadAllLines($Path, $Utf8) | Where-Object { Test-SafeRel $_ })
}

# Removes one file (never a folder), then its folders up to the root while they are empty.
function Remove-Listed([string]$Root, [string]$Rel) {
    $target = Join-Rel $Root $Rel
    if (-not (Test-Path -LiteralPath $target -PathType Leaf)) { return }
    Remove-Item -LiteralPath $target -Force
    $dir = [System.IO.Path]::GetDirectoryName($Rel.Replace('/', '\'))
    while ($dir) {
        $full = Join-Rel $Root $dir
        if (-not (Test-Path -LiteralPath $full -PathType Container)) { break }
        if (Get-ChildItem -LiteralPath $full -Force | Select-Object -First 1) { break }
        Remove-Item -LiteralPath $full -Force
        $dir = [System.IO.Path]::GetDirectoryName($dir)
    }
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

    # The files of the installed release (its list) and those of the new one.
    $oldFiles = @(Read-List (Join-Rel $Install $ListName))
    $newFiles = @(Get-RelFiles $Stage)

    $Backup = $Install.TrimEnd('\', '/') + '.bak'
    $backupOk = $true
    if (Test-Path -LiteralPath $Backup) {
        if (Test-Path -LiteralPath (Join-Rel $Backup $MarkName) -PathType Leaf) {
            Remove-Item -LiteralPath $Backup -Recurse -Force
            Write-Log '清理旧备份'
        } else {
            # Not a backup of this program's: kept, under another name.
            $aside = $Backup + '.' + (Get-Date -Format 'yyyyMMddHHmmss')
            try {
                Move-Item -LiteralPath $Backup -Destination $aside
                Write-Log ('保留非本程序创建的备份 ' + $Backup + ' -> ' + $aside)
            } catch {}
        }
        if (Test-Path -LiteralPath $Backup) { $backupOk = $false }
    }
    if ($backupOk -and (Test-Path -LiteralPath $Install)) {
        Write-Log ('备份 ' + $Install + ' -> ' + $Backup)
        # Only what this update may change: the installed release's files and the namesakes of
        # the new release's files.
        $backupCode = 0
        try {
            [void][System.IO.Directory]::CreateDirectory($Backup)
            [System.IO.File]::WriteAllText((Join-Rel $Backup $MarkName), '', $Utf8)
            foreach ($rel in (@($oldFiles) + @($newFiles) | Sort-Object -Unique)) {
                if ($rel -eq $MarkName) { continue }
                $src = Join-Rel $Install $rel
                if (Test-Path -LiteralPath $src -PathType Leaf) {
                    $dst = Join-Rel $Backup $rel
                    [void][System.IO.Directory]::CreateDirectory([System.IO.Path]::GetDirectoryName($dst))
                    [System.IO.File]::Copy($src, $dst, $true)
                }
            }
        } catch { $backupCode = 8 }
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
    # Files of the installed release that the new one lacks go; nothing else is removed.
    if (Test-Path -LiteralPath $Stage -PathType Container) {
        foreach ($rel in $oldFiles) {
            if (-not (Test-Path -LiteralPath (Join-Rel $Stage $rel))) { Remove-Listed $Install $rel }
        }
    }
    & robocopy $Stage $Install /E /R:8 /W:1 /NP /NFL /NDL | Out-Null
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
            # The new release's files that were not there before go; the backed-up ones return.
            foreach ($rel in $newFiles) {
                if (-not (Test-Path -LiteralPath (Join-Rel $Backup $rel))) { Remove-Listed $Install $rel }
            }
            & robocopy $Backup $Install /E /R:3 /W:1 /NP /NFL /NDL /XF $MarkName | Out-Null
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

# The log lies beside this script, in the user's private temporary folder.
LogFile="$(dirname -- "$0")/vantrel_updater_${ParentPid}.log"
ListName='@LIST_NAME@'
MarkName='@MARK_NAME@'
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

# A path from a list that stays inside its folder: relative, no "." or ".." steps.
safe_rel() {
    case "$1" in
        ''|/*|.|..|./*|../*|*/.|*/..|*/./*|*/../*|*//*) return 1 ;;
    esac
    return 0
}

# The files (and links) under folder $1, relative, one per line.
rel_files() {
    [ -d "$1" ] || return 0
    (cd -- "$1" && find . \( -type f -o -type l \) -print) | sed 's|^\./||'
}

# The installed release's list, its safe lines only.
old_list() {
    [ -f "$Install/$ListName" ] || return 0
    while IFS= read -r rel || [ -n "$rel" ]; do
        safe_rel "$rel" && printf '%s\n' "$rel"
    done <"$Install/$ListName"
}

# Removes the file (never a folder) $2 under $1, then its folders while they are empty.
remove_listed() {
    [ -f "$1/$2" ] || [ -L "$1/$2" ] || return 0
    rm -f -- "$1/$2"
    d=$(dirname -- "$2")
    while [ "$d" != "." ] && [ "$d" != "/" ]; do
        rmdir -- "$1/$d" 2>/dev/null || break
        d=$(dirname -- "$d")
    done
}

# Copies what this update may change into the new backup folder: the installed release's files
# and the namesakes of the new release's files.
backup_files() {
    mkdir -p -- "$Backup" || return 8
    : >"$Backup/$MarkName" || return 8
    { old_list; rel_files "$Stage"; } | sort -u | while IFS= read -r rel; do
        [ "$rel" = "$MarkName" ] && continue
        if [ -f "$Install/$rel" ] || [ -L "$Install/$rel" ]; then
            mkdir -p -- "$(dirname -- "$Backup/$rel")" || exit 8
            cp -Pp -- "$Install/$rel" "$Backup/$rel" || exit 8
        fi
    done || return 8
    return 0
}

# Copies the release over the installation. Files of the installed release that the new one
# lacks go; nothing else is removed. A link in the way is replaced, never written through.
apply_release() {
    [ -d "$Stage" ] || return 16
    mkdir -p -- "$Install" || return 16
    old_list | while IFS= read -r rel; do
        [ -e "$Stage/$rel" ] || [ -L "$Stage/$rel" ] || remove_listed "$Install" "$rel"
    done
    rel_files "$Stage" | while IFS= read -r rel; do
        mkdir -p -- "$(dirname -- "$Install/$rel")" || exit 8
        if [ -L "$Install/$rel" ] || [ -f "$Install/$rel" ]; then rm -f -- "$Install/$rel" || exit 8; fi
        cp -Pp -- "$Stage/$rel" "$Install/$rel" || exit 8
    done || return 8
    return 0
}

# Puts the backed-up files back; the new release's files that were not there before go.
restore_backup() {
    rel_files "$Stage" | while IFS= read -r rel; do
        [ -e "$Backup/$rel" ] || [ -L "$Backup/$rel" ] || remove_listed "$Install" "$rel"
    done
    rel_files "$Backup" | while IFS= read -r rel; do
        [ "$rel" = "$MarkName" ] && continue
        mkdir -p -- "$(dirname -- "$Install/$rel")"
        if [ -L "$Install/$rel" ] || [ -f "$Install/$rel" ]; then rm -f -- "$Install/$rel"; fi
        cp -Pp -- "$Backup/$rel" "$Install/$rel"
    done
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
    if [ ! -L "$Backup" ] && [ -f "$Backup/$MarkName" ]; then
        rm -rf -- "$Backup"
        log "清理旧备份"
    else
        # Not a backup of this program's: kept, under another name.
        Aside="$Backup.$(date '+%Y%m%d%H%M%S')"
        if mv -- "$Backup" "$Aside"; then log "保留非本程序创建的备份 $Backup -> $Aside"; fi
    fi
    if [ -e "$Backup" ] || [ -L "$Backup" ]; then backupOk=0; fi
fi
if [ "$backupOk" = 1 ] && [ -d "$Install" ]; then
    log "备份 $Install -> $Backup"
    backup_files
    backupCode=$?
    log "robocopy 备份退出码=$backupCode"
    if [ "$backupCode" -ge 8 ]; then backupOk=0; fi
fi
NewExe="$Install/$ExeName"
# Without a complete backup the installation is left as it is.
if [ "$backupOk" != 1 ]; then
    [ -f "$Backup/$MarkName" ] && rm -rf -- "$Backup"
    log "备份失败，保留原安装并重拉旧版本"
    start_program "$NewExe"
    log "=== done ==="
    exit 0
fi

log "覆盖 $Stage -> $Install"
apply_release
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
    if [ -d "$Backup" ]; then restore_backup; fi
    start_program "$NewExe"
fi
log "=== done ==="
)SH";

// Formats a duration as seconds with three decimals for the shell script's sleep, which takes
// seconds: 1000 ms gives "1.000", 250 ms gives "0.250".
QString seconds(std::chrono::milliseconds ms) {
    return QString::number(ms.count() / 1000.0, 'f', 3);
}

// Each placeholder is replaced wherever it occurs in the text; one without a matching replace call
// would stay in the script as literal text. The text is decoded as UTF-8 because both scripts
// carry non-ASCII log messages.
QString withTimings(const char* text, const UpdateScriptTimings& t) {
    QString s = QString::fromUtf8(text);
    // Both waiting loops compare the time waited so far with this limit and, once it is exceeded,
    // log a warning and go on with the update. With the defaults (poll 1000, limit 60000) the
    // counter reaches 61000 after 61 sleeps, so the loop gives up after about 61 s.
    s.replace(QLatin1String("@WAIT_LIMIT_MS@"), QString::number(t.waitLimit.count()));
    // The millisecond poll serves twice: PowerShell sleeps it directly, and both scripts add it to
    // their waited counter, so the shell script's counter stays in milliseconds although it sleeps
    // @POLL_S@ seconds.
    s.replace(QLatin1String("@POLL_MS@"), QString::number(t.poll.count()));
    // Only the PowerShell script sleeps in milliseconds here, once after the wait has ended and
    // before the backup starts.
    s.replace(QLatin1String("@SETTLE_MS@"), QString::number(t.settle.count()));
    // The shell script's sleeps take seconds, so its poll and settle come from the same
    // millisecond values through seconds().
    s.replace(QLatin1String("@POLL_S@"), seconds(t.poll));
    s.replace(QLatin1String("@SETTLE_S@"), seconds(t.settle));
    // The scripts read this list from the installation folder, keeping only lines that are
    // relative paths without "." or ".." steps, and use it to choose both which installed files
    // the backup covers and which files the update may delete; the staged release's own copy
    // becomes the installed list once it is copied over.
    s.replace(QLatin1String("@LIST_NAME@"), QString::fromLatin1(kInstalledFilesName));
    // Each script writes this empty marker first into a new backup folder. A later run deletes an
    // existing "<install>.bak" only when it holds the marker and otherwise moves it aside under a
    // timestamped name; the marker is skipped when copying into the backup and when restoring from
    // it, so it never lands in the installation.
    s.replace(QLatin1String("@MARK_NAME@"), QString::fromLatin1(kBackupMarkerName));
    return s;
}

// Each name and value is its own list entry, so folder names with spaces or quotes arrive whole.
// PowerShell binds them by name to its param block; the shell script reads them in pairs, ignores
// unknown names and resets a ParentPid that is not all digits to 0, which makes it wait for
// processes named ExeName instead. For example parentPid 4242 gives "-ParentPid", "4242".
QStringList scriptArguments(const UpdateScriptParams& p) {
    return {
        QStringLiteral("-Stage"),   p.stage,   QStringLiteral("-Install"),   p.install,
        QStringLiteral("-ExeName"), p.exeName, QStringLiteral("-ParentPid"), QString::number(p.parentPid)};
}

} // namespace

// The filled text still has to be saved to a file, since powershellLaunch runs it with -File.
QString powershellScript(const UpdateScriptTimings& timings) {
    return withTimings(kPowershell, timings);
}
// Filled the same way; shellLaunch runs it through /bin/sh, so the saved file needs no execute
// permission.
QString shellScript(const UpdateScriptTimings& timings) {
    return withTimings(kShell, timings);
}

// The script launched here backs up the affected files into "<install>.bak", copies the stage over
// with robocopy and counts exit codes 0 to 7 with the executable present as success; otherwise it
// removes staged files that had no backed-up namesake, copies the backup back, and starts the
// executable from the installation either way.
ScriptLaunch powershellLaunch(const QString& scriptPath, const UpdateScriptParams& params) {
    // The system's own PowerShell by its full path, not whatever a folder on PATH, the program's
    // folder or the current folder offers under that name.
    ScriptLaunch launch;
    launch.program = platform::PowerShellRunner::systemPowerShell();
    // -ExecutionPolicy Bypass lets the script file run whatever the machine's script policy says;
    // everything after the script path goes to the script's param block rather than to PowerShell
    // itself, which is why the parameters come last.
    launch.arguments = QStringList{QStringLiteral("-ExecutionPolicy"), QStringLiteral("Bypass"),
                                   QStringLiteral("-File"), scriptPath} +
                       scriptArguments(params);
    return launch;
}

ScriptLaunch shellLaunch(const QString& scriptPath, const UpdateScriptParams& params) {
    // The script path is the shell's first argument, so inside the script $0 is that path and the
    // log is written beside it.
    return {QStringLiteral("/bin/sh"), QStringList{scriptPath} + scriptArguments(params)};
}

// Must match how both scripts name their log: "vantrel_updater_" plus ParentPid plus ".log" in the
// script's own folder; parentPid 4242 gives "vantrel_updater_4242.log", and 0, the wait-by-name
// case, gives "vantrel_updater_0.log".
QString scriptLogName(qint64 parentPid) {
    return QStringLiteral("vantrel_updater_") + QString::number(parentPid) + QStringLiteral(".log");
}

} // namespace vantrel::update
