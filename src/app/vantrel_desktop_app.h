#pragma once

#include <QWidget>

class QStackedWidget;

namespace vantrel::core {

class AppState;
class Navigator;

// The root window: the splash screen while start-up runs, then the navigator with the login
// screen or the workbench as its first screen.
class VantrelDesktopApp : public QWidget {
    Q_OBJECT
public:
    explicit VantrelDesktopApp(QWidget* parent = nullptr);
    ~VantrelDesktopApp() override;

    AppState& state() { return *m_state; }
    Navigator* navigator() const { return m_navigator; }

signals:
    void started();  // start-up has finished and the first screen is shown

private:
    void build();

    AppState* m_state;
    QStackedWidget* m_stack;
    QWidget* m_splash = nullptr;
    Navigator* m_navigator = nullptr;
};

} // namespace vantrel::core
