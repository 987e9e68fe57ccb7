#pragma once

#include <QString>
#include <optional>

namespace vantrel::preview {

// What the previewer is opened on, and where it came from. A local path comes only from the
// user's own choices (a file handed to the program); an address that a server gave is only ever a
// web address (platform::isWebAddress): anything else is refused, never taken for a local path.
class PreviewSource {
public:
    static PreviewSource chosenByUser(QString localPath);
    // None when the address is not a web address.
    static std::optional<PreviewSource> fromServer(QString address);

    // Exactly one of the two is set.
    const QString& localPath() const { return m_localPath; }
    const QString& url() const { return m_url; }

private:
    PreviewSource(QString localPath, QString url);

    QString m_localPath;
    QString m_url;
};

} // namespace vantrel::preview
