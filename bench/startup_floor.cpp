// The floor that bench_startup measures the program against: a bare Qt Widgets window of the
// program's size that shows the program's title text in one label, and nothing else.
#include <QApplication>
#include <QLabel>

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    QLabel window(QStringLiteral("岚序 · 企业数字员工"));
    window.setAlignment(Qt::AlignCenter);
    window.resize(1200, 800);
    window.show();
    return app.exec();
}
