#pragma once

// Whether a file is opened or read, by anyone, while a test runs: the kernel's own record of
// the file (inotify), queued at the moment of the open, so nothing depends on timing or on the
// file's access time (which mount options may leave unchanged). Linux only, as the test build.

#include <QFile>
#include <QString>
#include <sys/inotify.h>
#include <unistd.h>

namespace vantrel::test {

class FileReads {
public:
    explicit FileReads(const QString& path) : m_fd(inotify_init1(IN_NONBLOCK | IN_CLOEXEC)) {
        if (m_fd >= 0)
            m_watch = inotify_add_watch(m_fd, QFile::encodeName(path).constData(), IN_OPEN | IN_ACCESS);
    }
    ~FileReads() {
        if (m_fd >= 0)
            ::close(m_fd);
    }
    FileReads(const FileReads&) = delete;
    FileReads& operator=(const FileReads&) = delete;

    bool isWatching() const { return m_fd >= 0 && m_watch >= 0; }

    // How many opens and reads happened since the watch began or the last call.
    int take() {
        int events = 0;
        alignas(inotify_event) char buffer[4096];
        for (;;) {
            const ssize_t n = ::read(m_fd, buffer, sizeof buffer);
            if (n <= 0)
                return events;
            for (ssize_t at = 0; at < n;) {
                const auto* event = reinterpret_cast<const inotify_event*>(buffer + at);
                ++events;
                at += ssize_t(sizeof(inotify_event) + event->len);
            }
        }
    }

private:
    int m_fd;
    int m_watch = -1;
};

} // namespace vantrel::test
