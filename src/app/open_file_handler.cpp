/*
 * Turns the channel's method calls into actions: "show" becomes showRequested, and "openFile" with
 * an existing file opens the previewer through the navigator. Before the navigator exists, the
 * path is held in m_pending until setNavigator supplies one, and a later path overwrites an
 * earlier one.
 */
#include "app/open_file_handler.h"

#include "app/navigator.h"
#include "app/open_file.h"
#include "app/open_in_previewer.h"
#include "app/vantrel_desktop_app.h"

#include <QFileInfo>

namespace vantrel::app {

OpenFileHandler::OpenFileHandler(QObject* parent) : QObject(parent) {}

void OpenFileHandler::handle(const QString& method, const QString& argument) {
    if (method == OpenFileChannel::kShow) {
        emit showRequested();
        return;
    }
    if (method != OpenFileChannel::kOpenFile)
        return;
    // An empty path, or one naming a folder or nothing, is dropped here and never waits.
    if (argument.isEmpty() || !QFileInfo(argument).isFile())
        return;
    if (m_navigator) {
        openNow(argument);
        return;
    }
    m_pending = argument; // before the first screen: the latest path waits for it
}

void OpenFileHandler::setNavigator(Navigator* navigator) {
    m_navigator = navigator;
    if (!navigator)
        return;
    // The path is checked again because the file may have gone while start-up ran, and the pending
    // slot is emptied either way.
    const QString path = std::exchange(m_pending, QString());
    if (!path.isEmpty() && QFileInfo(path).isFile())
        openNow(path);
}

void OpenFileHandler::openNow(const QString& path) {
    openFileInPreviewer(path, *m_navigator);
    emit opened(path);
}

void registerOpenFileHandler(VantrelDesktopApp& root, OpenFileChannel* channel) {
    if (!channel)
        channel = new OpenFileChannel;
    // Parented to the root so the channel and its listener last as long as the window.
    channel->setParent(&root);
    QObject::connect(channel, &OpenFileChannel::methodCall, &root.openFileHandler(),
                     &OpenFileHandler::handle);
    if (!channel->listen(OpenFileChannel::defaultName()))
        qWarning("[openFile] another instance already receives files");
}

} // namespace vantrel::app
