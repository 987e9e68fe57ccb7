#include "platform/preferences.h"

#include "platform/app_paths.h"
#include "platform/private_files.h"

#include <QDateTime>
#include <QFile>
#include <QFileInfo>
#include <QSettings>
#include <memory>

namespace vantrel::platform {

namespace {
struct Store {
    QString path;
    std::unique_ptr<QSettings> settings;
    bool writable = true;
    QDateTime latestStamp; // the newest modification time this process has seen or set
};

Store& store() {
    static Store s;
    return s;
}

QSettings& settings() {
    Store& s = store();
    if (!s.settings) {
        if (s.path.isEmpty())
            s.path = joinPath(appSupportDir(), QStringLiteral("preferences.ini"));
        // The store holds sealed tokens and the user's profile: only its owner reads it. The file
        // is written by replacing it with a copy that keeps its mode.
        ensureOwnerOnlyFile(s.path);
        s.settings = std::make_unique<QSettings>(s.path, QSettings::IniFormat);
    }
    return *s.settings;
}

void noteStamp() {
    Store& s = store();
    const QDateTime stamp = QFileInfo(s.path).lastModified().toUTC();
    if (stamp.isValid() && (!s.latestStamp.isValid() || stamp > s.latestStamp))
        s.latestStamp = stamp;
}

bool flushed(QSettings& q) {
    ensureOwnerOnlyFile(store().path); // in case the file went away meanwhile
    q.sync();
    noteStamp();
    return q.status() == QSettings::NoError;
}
} // namespace

std::optional<QString> Preferences::get(const QString& key) {
    const QVariant v = settings().value(key);
    if (!v.isValid())
        return std::nullopt;
    return v.toString();
}

bool Preferences::contains(const QString& key) {
    return settings().contains(key);
}

bool Preferences::set(const QString& key, const QString& value) {
    if (!store().writable)
        return false;
    QSettings& q = settings();
    q.setValue(key, value);
    return flushed(q);
}

bool Preferences::remove(const QString& key) {
    if (!store().writable)
        return false;
    QSettings& q = settings();
    q.remove(key);
    return flushed(q);
}

void Preferences::reload() {
    Store& s = store();
    if (!s.settings) {
        settings(); // a first use reads the file
        noteStamp();
        return;
    }
    // QSettings reads the file again only when its size or modification time changed, and a
    // file of the same size written by another process within the file system's time
    // granularity looks unchanged. A modification time later than any seen so far makes the
    // next sync read it.
    QFile file(s.path);
    const QDateTime current = QFileInfo(s.path).lastModified().toUTC();
    if (current.isValid() && file.open(QIODevice::ReadOnly)) {
        QDateTime next = QDateTime::currentDateTimeUtc();
        next = std::max(next, current.addMSecs(1));
        if (s.latestStamp.isValid())
            next = std::max(next, s.latestStamp.addMSecs(1));
        if (file.setFileTime(next, QFileDevice::FileModificationTime))
            s.latestStamp = next;
        file.close();
    }
    s.settings->sync();
    noteStamp();
}

QString Preferences::filePath() {
    settings();
    return store().path;
}

void Preferences::useFile(const QString& path) {
    Store& s = store();
    s.settings.reset();
    s.path = path;
    s.writable = true;
    s.latestStamp = {};
}

void Preferences::setWritable(bool writable) {
    store().writable = writable;
}

} // namespace vantrel::platform
