// The open-file handler's way into the file previewer.
#include "app/open_file_handler.h"

#include "app/navigator.h"
#include "preview/file_previewer.h"

#include <QFileInfo>
#include <QPointer>

namespace vantrel::app {

void openFileInPreviewer(const QString& path, Navigator& navigator) {
    auto* screen = new preview::FilePreviewerScreen(QFileInfo(path).fileName(), path);
    QPointer<Navigator> nav = &navigator;
    QPointer<QWidget> shown = screen;
    // The previewer's back button takes it off the stack when it is the top screen.
    QObject::connect(screen, &preview::FilePreviewerScreen::closeRequested, &navigator, [nav, shown] {
        if (nav && shown && nav->current() == shown)
            nav->pop();
    });
    navigator.push(screen);
}

} // namespace vantrel::app
