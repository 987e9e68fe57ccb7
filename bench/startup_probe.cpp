// A probe that bench_startup loads into the program it measures (LD_PRELOAD), so that the shipped
// program is measured as it is built, without a hook of its own. When the QApplication is made it
// watches for the first paint of a window and writes to the file named by VANTREL_PROBE_OUT:
//
//   first_paint_ns <CLOCK_MONOTONIC when the first frame has been painted>
//   rss_kb <VmRSS>          after VANTREL_PROBE_IDLE_MS of idling (when that is set)
//   lib <path>              every shared library mapped at that moment
//
// Then it ends the program. With VANTREL_PROBE_SIGNIN ("tenant/account/password") it first signs
// in on the login screen and opens the first conversation of the sidebar, and idles from there.

#include <QAbstractItemView>
#include <QApplication>
#include <QFile>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPushButton>
#include <QTimer>
#include <QWidget>
#include <ctime>
#include <functional>
#include <memory>

namespace {

qint64 monotonicNs() {
    timespec ts{};
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return qint64(ts.tv_sec) * 1000000000 + ts.tv_nsec;
}

void append(const QByteArray& line) {
    QFile out(QString::fromLocal8Bit(qgetenv("VANTREL_PROBE_OUT")));
    if (out.open(QIODevice::Append))
        out.write(line + '\n');
}

void reportMemory() {
    QFile status(QStringLiteral("/proc/self/status"));
    if (status.open(QIODevice::ReadOnly)) {
        for (const QByteArray& line : status.readAll().split('\n'))
            if (line.startsWith("VmRSS:"))
                append("rss_kb " + line.mid(6).trimmed().split(' ').value(0));
    }
    QFile maps(QStringLiteral("/proc/self/maps"));
    if (maps.open(QIODevice::ReadOnly)) {
        QList<QByteArray> seen;
        for (const QByteArray& line : maps.readAll().split('\n')) {
            const int slash = line.indexOf('/');
            if (slash < 0)
                continue;
            const QByteArray path = line.mid(slash);
            if (path.contains(".so") && !seen.contains(path)) {
                seen.append(path);
                append("lib " + path);
            }
        }
    }
}

template <typename T> T* find(const char* name) {
    for (QWidget* w : QApplication::topLevelWidgets())
        if (T* t = w->findChild<T*>(QLatin1String(name)); t && t->isVisible())
            return t;
    return nullptr;
}

void clickAt(QWidget* target, QPoint at) {
    QMouseEvent press(QEvent::MouseButtonPress, at, target->mapToGlobal(at), Qt::LeftButton, Qt::LeftButton,
                      Qt::NoModifier);
    QMouseEvent release(QEvent::MouseButtonRelease, at, target->mapToGlobal(at), Qt::LeftButton, Qt::NoButton,
                        Qt::NoModifier);
    QApplication::sendEvent(target, &press);
    QApplication::sendEvent(target, &release);
}

class Probe : public QObject {
public:
    Probe() {
        m_idleMs = qEnvironmentVariableIntValue("VANTREL_PROBE_IDLE_MS");
        m_signIn = QString::fromUtf8(qgetenv("VANTREL_PROBE_SIGNIN")).split(QLatin1Char('/'));
        qApp->installEventFilter(this);
    }

protected:
    bool eventFilter(QObject* object, QEvent* event) override {
        if (event->type() == QEvent::Paint && object->isWidgetType() &&
            static_cast<QWidget*>(object)->isWindow()) {
            qApp->removeEventFilter(this);
            // Runs once the whole frame (every child's paint and the flush) is done.
            QTimer::singleShot(0, this, &Probe::painted);
        }
        return false;
    }

private:
    void painted() {
        append("first_paint_ns " + QByteArray::number(monotonicNs()));
        if (m_signIn.size() == 3)
            signIn();
        else
            idleThenEnd();
    }

    void idleThenEnd() {
        if (m_idleMs <= 0) {
            QCoreApplication::exit(0);
            return;
        }
        QTimer::singleShot(m_idleMs, this, [] {
            reportMemory();
            QCoreApplication::exit(0);
        });
    }

    // Polls `done` every 50 ms for up to 30 s, then goes on with `next` (or gives up).
    void when(std::function<bool()> done, std::function<void()> next) {
        auto* timer = new QTimer(this);
        auto tries = std::make_shared<int>(0);
        connect(timer, &QTimer::timeout, this, [this, timer, tries, done, next] {
            if (done()) {
                timer->deleteLater();
                next();
            } else if (++*tries > 600) {
                timer->deleteLater();
                append("failed signing in");
                QCoreApplication::exit(1);
            }
        });
        timer->start(50);
    }

    void signIn() {
        when([] { return find<QLineEdit>("tenantField") != nullptr; },
             [this] {
                 const char* fields[] = {"tenantField", "accountField", "passwordField"};
                 for (int i = 0; i < 3; ++i) {
                     QLineEdit* edit = find<QLineEdit>(fields[i]);
                     edit->setText(m_signIn[i]);
                     emit edit->textEdited(m_signIn[i]);
                 }
                 find<QPushButton>("loginButton")->click();
                 when(
                     [] {
                         auto* list = find<QAbstractItemView>("sidebarList");
                         return list && list->model() && list->model()->rowCount() > 1;
                     },
                     [this] { openConversation(0); });
             });
    }

    // Clicks the sidebar's rows from the top until one opens a conversation (the chat panel's
    // placeholder goes), then waits for its history.
    void openConversation(int row) {
        auto* list = find<QAbstractItemView>("sidebarList");
        if (!list || row >= list->model()->rowCount()) {
            append("failed opening a conversation");
            QCoreApplication::exit(1);
            return;
        }
        const QRect rect = list->visualRect(list->model()->index(row, 0));
        clickAt(list->viewport(), rect.center());
        QTimer::singleShot(300, this, [this, row] {
            if (find<QWidget>("chatPlaceholder"))
                openConversation(row + 1);
            else
                idleThenEnd();
        });
    }

    int m_idleMs = 0;
    QStringList m_signIn;
};

void install() {
    if (qobject_cast<QApplication*>(QCoreApplication::instance()))
        new Probe;
}

} // namespace

Q_COREAPP_STARTUP_FUNCTION(install)
