// The program's entry: hands a file to an instance already running, or starts the user interface
// and then registers the "vantrel/openFile" handler.
#include "app/open_file.h"
#include "app/open_file_handler.h"
#include "app/vantrel_desktop_app.h"
#include "platform/heap_trim.h"
#include "ui/theme.h"

#include <QApplication>
#include <QFileInfo>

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
    if (!path.isEmpty() &&
        OpenFileChannel::sendToRunning(OpenFileChannel::defaultName(), QStringLiteral("openFile"), path))
        return 0;

    vantrel::ui::theme::apply(app);
    VantrelDesktopApp root;
    new vantrel::platform::HeapTrim(&root); // the buffers of each screen's first paint go back
    root.show();
    registerOpenFileHandler(root);
    if (!path.isEmpty())
        root.openFileHandler().handle(QStringLiteral("openFile"), path);
    return app.exec();
}
