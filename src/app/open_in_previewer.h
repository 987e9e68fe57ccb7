#pragma once

#include <QString>

namespace vantrel::app {

class Navigator;

// The ways into the file previewer, one per origin of the file; each shows it on top of the
// navigator's current screen, and its back button takes it off again.

// A local file of the user's own choosing (one handed to the program), titled with its base name.
void openFileInPreviewer(const QString& path, Navigator& navigator);

// A file that a server gave by its address. Only a web address opens (downloaded, with the
// address as its download link); anything else is refused with the launcher's refusal notice,
// never taken for a local path.
void openServerFileInPreviewer(const QString& title, const QString& address, Navigator& navigator);

} // namespace vantrel::app
