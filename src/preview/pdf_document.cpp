#include "preview/pdf_document.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QJsonObject>
#include <QPluginLoader>

namespace vantrel::preview {

namespace {
// The module's file name as the build installs it (libvantrel_pdf.so).
constexpr char kModuleFile[] = VANTREL_PDF_MODULE_FILE;

struct Loaded {
    PdfModule* module = nullptr;
    QString error;
};
} // namespace

PdfModule* loadPdfModule(const QString& folder, QString* error) {
    const auto fail = [error](const QString& why) -> PdfModule* {
        if (error)
            *error = why;
        return nullptr;
    };
    // The exact file, by its absolute name: Qt's loader would otherwise try other names built
    // from it (the bare "vantrel_pdf" first) and look along its library paths.
    const QString file = QDir(QDir(folder).absolutePath()).filePath(QString::fromLatin1(kModuleFile));
    if (!QFileInfo(file).isFile())
        return fail(QStringLiteral("无法加载 PDF 组件：在 %1 中找不到 %2")
                        .arg(QDir::toNativeSeparators(folder), QString::fromLatin1(kModuleFile)));
    QPluginLoader loader(file);
    // The metadata is read from the file without loading it: a library that is not this
    // program's module runs none of its code.
    if (loader.metaData().value(QLatin1String("IID")).toString() != QLatin1String(VANTREL_PDF_MODULE_IID))
        return fail(
            QStringLiteral("PDF 组件 %1 不是本程序的版本").arg(QDir::toNativeSeparators(loader.fileName())));
    QObject* root = loader.instance();
    if (!root)
        return fail(QStringLiteral("无法加载 PDF 组件：") + loader.errorString());
    auto* module = qobject_cast<PdfModule*>(root);
    if (!module)
        return fail(
            QStringLiteral("PDF 组件 %1 不是本程序的版本").arg(QDir::toNativeSeparators(loader.fileName())));
    return module;
}

PdfModule* pdfModule(QString* error) {
    static const Loaded loaded = [] {
        Loaded l;
        l.module = loadPdfModule(QCoreApplication::applicationDirPath(), &l.error);
        return l;
    }();
    if (!loaded.module && error)
        *error = loaded.error;
    return loaded.module;
}

} // namespace vantrel::preview
