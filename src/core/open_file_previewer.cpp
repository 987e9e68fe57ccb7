// The open-file handler's way into the file previewer. The previewer fills this in; until then a
// handed-over file is only noted.
#include "core/open_file.h"

#include <QDebug>

namespace vantrel::core {

void openFileInPreviewer(const QString& path, Navigator& navigator) {
    Q_UNUSED(navigator);
    qInfo().noquote() << "[openFile]" << path;
}

} // namespace vantrel::core
