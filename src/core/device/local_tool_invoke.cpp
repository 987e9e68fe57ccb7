#include "core/device/local_tool_invoke.h"

#include "api/json_read.h"

namespace vantrel::device {

namespace read = api::read;

LocalToolInvoke LocalToolInvoke::fromJson(const api::Json& json) {
    LocalToolInvoke invoke;
    if (!json.is_object())
        return invoke;
    invoke.toolCallId = read::text(json, "toolCallId");
    invoke.action = read::text(json, "action", QStringLiteral("shell"));
    invoke.command = read::optText(json, "command");
    invoke.display = read::optText(json, "display");
    invoke.rationale = read::optText(json, "rationale");
    return invoke;
}

QString LocalToolInvoke::script() const {
    return isCleanDisk() ? diskCleanScript() : command.value_or(QString());
}

QString LocalToolInvoke::title() const {
    if (display && !display->isEmpty())
        return *display;
    if (titleIsCommand())
        return kCommandTitle + *command;
    return QStringLiteral("本机操作");
}

bool LocalToolInvoke::titleIsCommand() const {
    return (!display || display->isEmpty()) && !isCleanDisk() && command && !command->isEmpty();
}

QString LocalToolInvoke::diskCleanScript() {
    // Output goes through a pipe: make PowerShell write UTF-8 so the message reads right.
    return QStringLiteral(
        "try { [Console]::OutputEncoding = [System.Text.Encoding]::UTF8 } catch {}\n"
        "$shell = New-Object -ComObject Shell.Application\n"
        "$recycleBin = $shell.Namespace(10)\n"
        "$folders = @($env:TEMP)\n"
        "if ($env:LOCALAPPDATA) { $folders += (Join-Path $env:LOCALAPPDATA 'Temp') }\n"
        "foreach ($folder in $folders) {\n"
        "  if ($folder -and (Test-Path -LiteralPath $folder)) {\n"
        "    Get-ChildItem -LiteralPath $folder -Force -ErrorAction SilentlyContinue | ForEach-Object {\n"
        "      $recycleBin.MoveHere($_.FullName)\n"
        "    }\n"
        "  }\n"
        "}\n"
        "Write-Output '已安全移入回收站（可恢复，未永久删除）'\n");
}

} // namespace vantrel::device
