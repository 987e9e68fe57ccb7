#pragma once

#include "preview/lo_installer.h"

#include <QString>
#include <QStringList>
#include <chrono>
#include <optional>
#include <qcoro/qcorotask.h>

namespace vantrel::preview {

// Turns office documents into PDF files with the office suite run headless as a child process,
// and keeps every converted PDF in a cache keyed by the document's name, size and time.
class OfficeConverter {
public:
    struct Settings {
        std::chrono::milliseconds runTimeout{90000}; // one run of the suite
        // Folders whose entries named after the suite are tried after the installer's folder and
        // the program's own data folder.
        QStringList suiteParents = defaultSuiteParents();
        // The running program's folder; empty: the real one.
        QString programDir;
    };
    static Settings& settings();
    static QStringList defaultSuiteParents();

    static const QStringList& officeExts();
    static bool isOffice(const QString& path);

    // The path of a PDF of the document. Throws LoUnavailable when no suite is found and none
    // can be installed; other failures carry their text for the user.
    static QCoro::Task<QString> convertToPdf(QString path, ProgressCallback onProgress = {},
                                             StageCallback onStage = {});
    // The suite program's path, installing the suite when none is found; none when it cannot.
    static QCoro::Task<std::optional<QString>> ensureEngine(ProgressCallback onProgress = {},
                                                            StageCallback onStage = {});
    static std::optional<QString> sofficePath();
    static std::optional<QString> systemSoffice();

    // "office_preview_cache" in the application-support folder, created when missing, a private
    // folder (0700) like the profile; its copies are 0600. "" (with `error`) when it cannot be had
    // as a folder of this user's own.
    static QString cacheDir(QString* error = nullptr);
    // Tightens what an older version left open: the cache folder and every copy in it.
    static void tightenCache();
    // file name + "-" + size + "-" + modification time in ms (0 and 0 for a missing file).
    static QString cacheKey(const QString& path);
};

} // namespace vantrel::preview
