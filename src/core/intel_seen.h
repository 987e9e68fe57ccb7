#pragma once

#include <QString>
#include <optional>

namespace vantrel {

// For each user name, the time of the newest intelligence the user has seen, as the server wrote
// it: one small text file per user in the application-support directory. No state in memory.
class IntelSeenStore {
public:
    // The file's text trimmed; none for no file, a blank file or any failure.
    static std::optional<QString> get(const QString& username);
    // Replaces the file's whole content with `text` (no line end added); failures are ignored.
    static void set(const QString& username, const QString& text);

    // "intel_seen_<name>.txt": ordinary names unchanged; "%", path separators, ":" and control
    // characters percent-encoded, and the names "." and ".." spelled out, so that no name from the
    // server can point outside the directory.
    static QString fileName(const QString& username);
    static QString filePath(const QString& username);
};

} // namespace vantrel
