#pragma once

#include <QList>
#include <QObject>
#include <QPointer>
#include <QWidget>
#include <functional>

class QStackedWidget;

namespace vantrel::core {

class AppState;

// The window's navigator: a stack of screens, the top one shown. Code without a screen of its own
// (sign-out, account switching, the open-file handler) reaches it through key(), which refers to
// nothing until start-up has finished.
class Navigator : public QObject {
    Q_OBJECT
public:
    explicit Navigator(QStackedWidget* host, QObject* parent = nullptr);
    ~Navigator() override;

    // The navigator key: the window's navigator once start-up has finished, else null.
    static Navigator* key();
    static void setKey(Navigator* navigator);
    // Runs `callback` once the key refers to a navigator (at once when it already does).
    static void whenReady(std::function<void()> callback);

    QWidget* current() const;
    QWidget* window() const;
    int depth() const { return int(m_screens.size()); }

    // Makes `screen` the only screen: the home screen of a sign-in, an account switch or a
    // sign-out. Screens below the top are closed too, so no screen of the previous session stays.
    void replaceHome(QWidget* screen);
    void push(QWidget* screen);
    void pop();

signals:
    void currentChanged(QWidget* screen);

private:
    void show(QWidget* screen);
    void close(QWidget* screen);

    QPointer<QStackedWidget> m_host;
    QList<QPointer<QWidget>> m_screens;
};

// The home screens. main registers the workbench's factory (core does not link the workbench).
using ScreenFactory = std::function<QWidget*(AppState&)>;
void setWorkbenchFactory(ScreenFactory factory);
QWidget* makeWorkbenchScreen(AppState& app);
QWidget* makeLoginScreen(AppState& app);

} // namespace vantrel::core
