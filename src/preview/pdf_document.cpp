#include "preview/pdf_document.h"

#include <QCoreApplication>
#include <QDir>
#include <QPluginLoader>

namespace vantrel::preview {

namespace {
constexpr char kModuleName[] = "vantrel_pdf";

struct Loaded {
    PdfModule* module = nullptr;
    QString error;
};

Loaded load() {
    QStringList folders{QCoreApplication::applicationDirPath()};
    for (const QString& path : QCoreApplication::libraryPaths())
        if (!folders.contains(path))
            folders << path;
    QString firstError;
    for (const QString& folder : folders) {
        QPluginLoader loader(QDir(folder).filePath(QString::fromLatin1(kModuleName)));
        if (QObject* root = loader.instance()) {
            if (auto* module = qobject_cast<PdfModule*>(root))
                return {module, {}};
            return {nullptr, QStringLiteral("PDF 组件 %1 不是本程序的版本").arg(loader.fileName())};
        }
        // A module that is there but does not load says why; a missing one says where it was looked for.
        if (!loader.fileName().isEmpty() && firstError.isEmpty())
            firstError = loader.errorString();
    }
    if (firstError.isEmpty())
        firstError = QStringLiteral("在 %1 中找不到 %2")
                         .arg(folders.join(QStringLiteral("、")), QString::fromLatin1(kModuleName));
    return {nullptr, QStringLiteral("无法加载 PDF 组件：") + firstError};
}
} // namespace

PdfModule* pdfModule(QString* error) {
    static const Loaded loaded = load();
    if (!loaded.module && error)
        *error = loaded.error;
    return loaded.module;
}

} // namespace vantrel::preview
