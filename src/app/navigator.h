#pragma once

#include <QList>
#include <QObject>
#include <QPointer>
#include <QWidget>

class QStackedWidget;

namespace vantrel::app {

// The window's navigator: a stack of screens, the top one shown. The root window owns it; the
// routing of the root replaces its home screen and the open-file hand-over pushes on top.
class Navigator : public QObject {
    Q_OBJECT
public:
    explicit Navigator(QStackedWidget* host, QObject* parent = nullptr);
    ~Navigator() override;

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

} // namespace vantrel::app
