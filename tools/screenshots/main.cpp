// Signs in to a running demo tenant through the real client and saves every screen as PNG files,
// each at the window's least size and at a large one (see shooter.h).
//
//   vantrel-screenshots --server http://127.0.0.1:8765/vantrel --out docs/screenshots
//                       [--only education|standard]
//
// Started with "-Command <script>" it stands in for PowerShell, so that the progress dialog shows
// a command's output on any system; started with "--open <path>" it is a second launch that hands
// the file over to the running instance.
#include "shooter.h"

#include "app/open_file.h"
#include "app/open_file_handler.h"
#include "app/vantrel_desktop_app.h"
#include "ui/theme.h"

#include <QApplication>
#include <QCursor>
#include <QDir>
#include <cstdio>

using namespace vantrel;

namespace {

int standInPowerShell() {
    std::fputs("    目录: C:\\Users\\demo\n\n", stdout);
    std::fputs("Mode                 LastWriteTime         Length Name\n", stdout);
    std::fputs("----                 -------------         ------ ----\n", stdout);
    std::fputs("d-r---         2025/3/14     9:12                Desktop\n", stdout);
    std::fputs("d-r---         2025/3/14     9:12                Documents\n", stdout);
    std::fflush(stdout);
    std::fputs("警告: 已跳过 1 个无权访问的项目\n", stderr);
    std::fflush(stderr);
    std::fputs("d-r---         2025/3/12    18:40                Downloads\n", stdout);
    std::fputs("-a----         2025/3/10    11:02          24576 季度汇报.pptx\n", stdout);
    return 0;
}

} // namespace

int main(int argc, char** argv) {
    if (argc >= 3 && QByteArray(argv[1]) == "-Command")
        return standInPowerShell();
    if (argc >= 3 && QByteArray(argv[1]) == "--open") {
        QCoreApplication core(argc, argv);
        QCoreApplication::setApplicationName(QStringLiteral("VantrelDesktop"));
        const bool handed = app::OpenFileChannel::sendToRunning(
            app::OpenFileChannel::defaultName(), QStringLiteral("openFile"), QString::fromLocal8Bit(argv[2]));
        return handed ? 0 : 1;
    }
    QApplication application(argc, argv);
    QApplication::setApplicationName(QStringLiteral("VantrelDesktop"));
    QString server = QStringLiteral("http://127.0.0.1:8765/vantrel");
    QString out = QStringLiteral("docs/screenshots");
    QString only;
    const QStringList args = QApplication::arguments();
    for (int i = 1; i + 1 < args.size(); ++i) {
        if (args.at(i) == QStringLiteral("--server"))
            server = args.at(++i);
        else if (args.at(i) == QStringLiteral("--out"))
            out = args.at(++i);
        else if (args.at(i) == QStringLiteral("--only"))
            only = args.at(++i);
    }
    QDir().mkpath(out);
    ui::theme::apply(application);
    app::VantrelDesktopApp root;
    root.resize(1400, 900);
    root.show();
    app::registerOpenFileHandler(root);
    // The pointer away from the window: nothing shows as hovered.
    QCursor::setPos(root.mapToGlobal(QPoint(-1000, -1000)));
    screenshots::Shooter shooter(root, server, out, QCoreApplication::applicationFilePath());
    shooter.setOnly(only);
    int code = 0;
    auto script = [&]() -> QCoro::Task<> {
        co_await shooter.run();
        code = shooter.failures() == 0 ? 0 : 1;
        QApplication::exit(code);
    };
    script();
    application.exec();
    return code;
}
