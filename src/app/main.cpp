// The program's entry: hands a file to an instance of the same profile already running (or asks
// it to show its window), or starts the user interface and then registers the "vantrel/openFile"
// handler.
#include "app/open_file.h"
#include "app/open_file_handler.h"
#include "app/vantrel_desktop_app.h"
#include "platform/heap_trim.h"
#include "ui/theme.h"

#include <QApplication>
#include <QFileInfo>
#include <memory>

using namespace vantrel::app;

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("VantrelDesktop"));

    // The path to open: the first argument that is not an option.
    QString path;
    for (const QString& arg : QApplication::arguments().mid(1)) {
        if (!arg.startsWith(QLatin1Char('-'))) {
            path = QFileInfo(arg).absoluteFilePath();
            break;
        }
    }
    // One window per profile: the channel is taken before any window is built. When another
    // instance holds it, this start hands its file over (or, without one, brings that instance's
    // window to the front) and ends without a window of its own.
    const QString channelName = OpenFileChannel::defaultName();
    auto channel = std::make_unique<OpenFileChannel>();
    if (!channel->listen(channelName) &&
        OpenFileChannel::sendToRunning(
            channelName, path.isEmpty() ? OpenFileChannel::kShow : OpenFileChannel::kOpenFile, path))
        return 0;

    vantrel::ui::theme::apply(app);
    VantrelDesktopApp root;
    new vantrel::platform::HeapTrim(&root); // the buffers of each screen's first paint go back
    root.show();
    registerOpenFileHandler(root, channel.release());
    if (!path.isEmpty())
        root.openFileHandler().handle(OpenFileChannel::kOpenFile, path);
    return app.exec();
}
