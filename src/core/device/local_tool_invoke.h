#pragma once

#include "api/json.h"

#include <QString>
#include <optional>

namespace vantrel::device {

// One request of the server, on the device-events channel, to run a command on this computer.
struct LocalToolInvoke {
    QString toolCallId;                       // identifies the request in the output and result posts
    QString action = QStringLiteral("shell"); // "clean_disk": the built-in disk-cleaning script
    std::optional<QString> command;           // the PowerShell command text
    std::optional<QString> display;           // a short description for the user
    std::optional<QString> rationale;         // why the digital employee wants to run it

    // Null (or anything that is not an object) reads as an empty object.
    static LocalToolInvoke fromJson(const api::Json& json);

    bool isCleanDisk() const { return action == QStringLiteral("clean_disk"); }
    // What will run: the built-in script for "clean_disk" (its "command" never runs), else the
    // command ("" when absent). The confirmation shows this.
    QString script() const;
    // The confirmation's heading: the display text; else "执行命令：" + the command (never for
    // "clean_disk", whose command does not run); else "本机操作".
    QString title() const;
    // Whether the heading is "执行命令：" + the command (no display text, a command that runs).
    bool titleIsCommand() const;
    static inline const QString kCommandTitle = QStringLiteral("执行命令：");

    // Moves the items of the user's temporary folders into the Recycle Bin (nothing is deleted
    // for good) and says so.
    static QString diskCleanScript();

    bool operator==(const LocalToolInvoke&) const = default;
};

} // namespace vantrel::device
