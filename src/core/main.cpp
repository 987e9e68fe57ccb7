// The program's entry: starts the user interface.
#include <QApplication>
#include <QLabel>

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("VantrelDesktop"));
    QLabel window(QStringLiteral("岚序"));
    window.setWindowTitle(QStringLiteral("岚序 · 企业数字员工"));
    window.resize(1200, 800);
    window.show();
    return app.exec();
}
