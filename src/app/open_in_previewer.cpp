/*
 * Builds a previewer screen for a local file or for a server address and pushes it on the
 * navigator. The shared helper ties each screen's back button to a pop.
 */
#include "app/open_in_previewer.h"

#include "app/navigator.h"
#include "platform/launcher.h"
#include "preview/file_previewer.h"
#include "ui/notice.h"

#include <QFileInfo>
#include <QPointer>

namespace vantrel::app {

namespace {
void show(Navigator& navigator, const QString& title, const preview::PreviewSource& source) {
    auto* screen = new preview::FilePreviewerScreen(title, source);
    QPointer<Navigator> nav = &navigator;
    QPointer<QWidget> shown = screen;
    // The previewer's back button takes it off the stack when it is the top screen.
    QObject::connect(screen, &preview::FilePreviewerScreen::closeRequested, &navigator, [nav, shown] {
        // Skips the pop when the navigator or the screen is already deleted, or when another
        // screen was pushed on top later, so the back button never pops a different screen.
        if (nav && shown && nav->current() == shown)
            nav->pop();
    });
    navigator.push(screen);
}
} // namespace

void openFileInPreviewer(const QString& path, Navigator& navigator) {
    show(navigator, QFileInfo(path).fileName(), preview::PreviewSource::chosenByUser(path));
}

void openServerFileInPreviewer(const QString& title, const QString& address, Navigator& navigator) {
    // An address that fromServer rejects gets a notice on the window instead, and no notice at all
    // when the navigator has no window.
    if (const std::optional<preview::PreviewSource> source = preview::PreviewSource::fromServer(address)) {
        show(navigator, title, *source);
        return;
    }
    if (QWidget* window = navigator.window())
        ui::Notice::show(window, platform::Launcher::refusalNotice(QUrl(address), title));
}

} // namespace vantrel::app
