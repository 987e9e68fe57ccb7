#pragma once

#include <QObject>
#include <QPointer>
#include <QString>

namespace vantrel::app {

class Navigator;
class OpenFileChannel;
class VantrelDesktopApp;

// Answers the "vantrel/openFile" channel's calls. "openFile" with the path of an existing file
// opens it in the file previewer on top of the navigator's current screen; a path that arrives
// before the root has a navigator (start-up has not finished) waits for it, the latest one only.
// "show" asks for the window to come to the front (showRequested). Everything else is answered
// with nothing.
class OpenFileHandler : public QObject {
    Q_OBJECT
public:
    explicit OpenFileHandler(QObject* parent = nullptr);

    void handle(const QString& method, const QString& argument);
    // The navigator that files open on, once the first screen is shown; a waiting path opens now.
    void setNavigator(Navigator* navigator);

signals:
    void opened(const QString& path); // handed to the previewer
    void showRequested();             // a second start without a file

private:
    void openNow(const QString& path);

    QPointer<Navigator> m_navigator;
    QString m_pending;
};

// Routes the channel's calls to the root's handler, and listens on the channel for this user
// unless `channel` already does (main takes it before the window is built); the root takes the
// channel over.
void registerOpenFileHandler(VantrelDesktopApp& root, OpenFileChannel* channel = nullptr);

} // namespace vantrel::app
