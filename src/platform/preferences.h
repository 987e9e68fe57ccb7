#pragma once

#include <QString>
#include <optional>

namespace vantrel::platform {

// The key-value preference store of strings. Backed by a file in the application-support
// directory that only its owner may read (mode 0600); tests point it at their own file.
class Preferences {
public:
    static std::optional<QString> get(const QString& key);
    static bool contains(const QString& key);
    // Both give false when the store could not be written.
    static bool set(const QString& key, const QString& value);
    static bool remove(const QString& key);

    // Reads the file again, with whatever other processes wrote to it meanwhile.
    static void reload();

    static QString filePath();
    static void useFile(const QString& path); // tests: a store of their own
    static void setWritable(bool writable);   // tests: simulate a store that cannot be written
};

} // namespace vantrel::platform
