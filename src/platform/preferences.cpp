#include "platform/preferences.h"

#include "platform/app_paths.h"

#include <QSettings>
#include <memory>

namespace vantrel::platform {

namespace {
struct Store {
    QString path;
    std::unique_ptr<QSettings> settings;
    bool writable = true;
};

Store& store() {
    static Store s;
    return s;
}

QSettings& settings() {
    Store& s = store();
    if (!s.settings) {
        if (s.path.isEmpty()) s.path = joinPath(appSupportDir(), QStringLiteral("preferences.ini"));
        s.settings = std::make_unique<QSettings>(s.path, QSettings::IniFormat);
    }
    return *s.settings;
}

bool flushed(QSettings& q) {
    q.sync();
    return q.status() == QSettings::NoError;
}
} // namespace

std::optional<QString> Preferences::get(const QString& key) {
    const QVariant v = settings().value(key);
    if (!v.isValid()) return std::nullopt;
    return v.toString();
}

bool Preferences::contains(const QString& key) { return settings().contains(key); }

bool Preferences::set(const QString& key, const QString& value) {
    if (!store().writable) return false;
    QSettings& q = settings();
    q.setValue(key, value);
    return flushed(q);
}

bool Preferences::remove(const QString& key) {
    if (!store().writable) return false;
    QSettings& q = settings();
    q.remove(key);
    return flushed(q);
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
}

void Preferences::setWritable(bool writable) { store().writable = writable; }

} // namespace vantrel::platform
