#include "app/navigator.h"

#include <QStackedWidget>

namespace vantrel::app {

Navigator::Navigator(QStackedWidget* host, QObject* parent) : QObject(parent), m_host(host) {}

Navigator::~Navigator() = default;

QWidget* Navigator::current() const {
    for (auto it = m_screens.crbegin(); it != m_screens.crend(); ++it)
        if (*it)
            return *it;
    return nullptr;
}

QWidget* Navigator::window() const {
    return m_host ? m_host->window() : nullptr;
}

void Navigator::replaceHome(QWidget* screen) {
    const auto old = std::exchange(m_screens, {});
    m_screens.append(screen);
    show(screen);
    for (const auto& s : old)
        close(s);
}

void Navigator::push(QWidget* screen) {
    m_screens.append(screen);
    show(screen);
}

void Navigator::pop() {
    if (m_screens.size() <= 1)
        return;
    QPointer<QWidget> top = m_screens.takeLast();
    if (QWidget* below = current()) {
        if (m_host)
            m_host->setCurrentWidget(below);
        emit currentChanged(below);
    }
    close(top);
}

void Navigator::show(QWidget* screen) {
    if (!m_host || !screen)
        return;
    m_host->addWidget(screen);
    m_host->setCurrentWidget(screen);
    emit currentChanged(screen);
}

// Closed screens go at the next turn of the event loop: the caller may be running inside one of
// them (a sign-in finishing on the login screen).
void Navigator::close(QWidget* screen) {
    if (!screen)
        return;
    if (m_host)
        m_host->removeWidget(screen);
    screen->hide();
    screen->deleteLater();
}

} // namespace vantrel::app
