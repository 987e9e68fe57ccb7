#pragma once

// Drives the real client against a running demo tenant the way a user does (clicks on the
// widgets, typed text, Enter, the scroll wheel) and saves what the window shows as PNG files,
// with the dialogs and menus that float over it where they are. Each screen is taken at every
// size of `sizes`; a dialog is opened again at each size, after the window has taken it.
//
// GCC 12 destroys a lambda that is written inside a co_await expression twice; a lambda whose
// captures have destructors (a QString, a QPointer, a std::function) is therefore named before
// the co_await that takes it. Lambdas capturing only `this`, pointers and references are safe.

#include <QImage>
#include <QList>
#include <QPointer>
#include <QSize>
#include <QString>
#include <QWidget>
#include <chrono>
#include <functional>
#include <qcoro/qcorotask.h>

class QAbstractButton;
class QListView;
class QMenu;
class QNetworkAccessManager;

namespace vantrel::app {
class Navigator;
class VantrelDesktopApp;
} // namespace vantrel::app

namespace vantrel::workbench {
class WorkbenchScreen;
class TimelineView;
} // namespace vantrel::workbench

namespace vantrel::screenshots {

class Shooter {
public:
    Shooter(app::VantrelDesktopApp& root, QString server, QString outDir, QString program);

    // Only the screens of one edition: "education" or "standard" (all when empty).
    void setOnly(QString edition) { m_only = std::move(edition); }

    // Every screen of both editions; failures are counted, not fatal.
    QCoro::Task<> run();
    int failures() const { return m_failures; }

private:
    using Step = std::function<QCoro::Task<>()>;

    app::Navigator* nav() const;
    workbench::WorkbenchScreen* workbench() const;

    // ---- waiting and looking things up ----
    QCoro::Task<bool> waitFor(std::function<bool()> ready,
                              std::chrono::milliseconds limit = std::chrono::seconds(20));
    // The same, noting a failure naming `what` when the condition does not come.
    QCoro::Task<bool> expect(std::function<bool()> ready, const char* what,
                             std::chrono::milliseconds limit = std::chrono::seconds(20));
    // Waits until `probe` has given the same value for `quiet` (a streamed answer has ended).
    QCoro::Task<> untilStill(std::function<int()> probe,
                             std::chrono::milliseconds quiet = std::chrono::milliseconds(1200));
    // Lets layouts, coalesced renders and animations settle.
    QCoro::Task<> settle(std::chrono::milliseconds time = std::chrono::milliseconds(400));
    // The newest visible widget of that name and type in the window or a dialog over it.
    template <typename T = QWidget> T* find(const QString& objectName) const;
    // The visible widget of that type whose text is `text`.
    template <typename T> T* findText(const QString& text) const;
    // Waits for `find<T>(name)`; notes a failure naming `what` when it does not come.
    template <typename T = QWidget> QCoro::Task<T*> await(QString objectName, const char* what);

    // Waits for the dialog (or panel) named `dialog`, then for a widget named `content` in the
    // window: the dialog has loaded what it shows. A failure names `what`.
    QCoro::Task<> filled(QString dialog, QString content, const char* what);

    // ---- input, as a user gives it ----
    void click(QWidget* widget, Qt::MouseButton button = Qt::LeftButton);
    void clickAt(QWidget* widget, const QPoint& at);
    bool clickNamed(const QString& objectName);
    bool clickText(const QString& text);
    // Taps a card of a list on its text, away from the buttons at its right end.
    bool clickCard(const QString& objectName);
    void type(QWidget* field, const QString& text);
    void key(QWidget* widget, Qt::Key key);
    void wheel(QWidget* widget, int steps);
    // Right-click: the context menu a right click opens at `at` of `widget`.
    void contextMenu(QWidget* widget, const QPoint& at);
    // Picks a menu's entry by the action's object name.
    bool pick(QMenu* menu, const QString& actionName);
    // The "更多" menu of the top bar, then its entry.
    QCoro::Task<bool> moreMenu(QString entry);
    // Taps the sidebar's row with this title.
    QCoro::Task<bool> openRow(QString title);
    // Writes into the composer and sends with Enter.
    QCoro::Task<> send(QString text);
    workbench::TimelineView* timeline() const;
    // Scrolls the timeline with the wheel until `widget` (a widget inside a row) is in view, its
    // top `margin` below the view's top where it can be.
    QCoro::Task<> scrollIntoView(std::function<QWidget*()> widget, int margin = 12);
    // Closes every in-window overlay and every dialog over the window, the newest first.
    QCoro::Task<> closeAll();

    // ---- shots ----
    // Runs `body` once per size, the window resized to it first.
    QCoro::Task<> perSize(Step body);
    // Saves what shows now as `name` at the current size.
    void snap(const QString& name);
    // One screen: at each size `open` brings it up, it is saved, `close` takes it away.
    QCoro::Task<> scene(QString name, Step open, Step close = {});
    QImage composite() const;
    void fail(const QString& what);

    // ---- the demo tenant over HTTP ----
    QCoro::Task<bool> signIn(QString tenant, QString account, QString password);
    // "添加账号" in the account sheet: the login screen for one more account.
    QCoro::Task<> addAccount();
    QCoro::Task<> post(QNetworkAccessManager& net, QString path);
    QCoro::Task<QString> download(QNetworkAccessManager& net, QString path, QString fileName);

    // ---- the screens ----
    QCoro::Task<> educationScreens();
    QCoro::Task<> reviewQueue();
    QCoro::Task<> standardScreens(QNetworkAccessManager& net);
    QCoro::Task<> conversationScreens();
    QCoro::Task<> panelScreens(QNetworkAccessManager& net);
    QCoro::Task<> dialogScreens();
    QCoro::Task<> accountScreens(QNetworkAccessManager& net);

    app::VantrelDesktopApp& m_root;
    QWidget* m_window; // the root, as a widget
    QString m_server;
    QString m_outDir;
    QString m_program; // this program, which also stands in for PowerShell and a second launch
    QList<QSize> m_sizes{QSize(1400, 900), QSize(900, 600)};
    QSize m_size;
    int m_failures = 0;
    QString m_only;
};

template <typename T> T* Shooter::find(const QString& objectName) const {
    const QList<T*> all = m_window->findChildren<T*>(objectName);
    for (auto it = all.crbegin(); it != all.crend(); ++it)
        if ((*it)->isVisible())
            return *it;
    return nullptr;
}

template <typename T> T* Shooter::findText(const QString& text) const {
    const QList<T*> all = m_window->findChildren<T*>();
    for (auto it = all.crbegin(); it != all.crend(); ++it)
        if ((*it)->isVisible() && (*it)->text() == text)
            return *it;
    return nullptr;
}

template <typename T> QCoro::Task<T*> Shooter::await(QString objectName, const char* what) {
    const auto shown = [this, objectName] { return find<T>(objectName) != nullptr; };
    co_await waitFor(shown);
    T* found = find<T>(objectName);
    if (!found)
        fail(QStringLiteral("%1 did not show").arg(QString::fromUtf8(what)));
    co_return found;
}

} // namespace vantrel::screenshots
