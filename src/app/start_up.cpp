#include "app/start_up.h"

#include "platform/app_paths.h"
#include "preview/office_converter.h"

#include <QCoreApplication>
#include <QDebug>
#include <QLibraryInfo>
#include <QTranslator>

namespace vantrel::app {

namespace {

// Only Qt's base module: the file dialog, the message boxes and the context menus of its fields.
void installQtTranslations() {
    static bool installed = false;
    if (installed || !QCoreApplication::instance())
        return;
    installed = true;
    auto* translator = new QTranslator(QCoreApplication::instance());
    const QString folder = QLibraryInfo::path(QLibraryInfo::TranslationsPath);
    if (translator->load(QStringLiteral("qtbase_zh_CN"), folder)) {
        QCoreApplication::installTranslator(translator);
        return;
    }
    qWarning().noquote() << QStringLiteral("[app] 没有找到 Qt 的中文翻译（%1 中的 qtbase_zh_CN.qm）").arg(folder);
    delete translator;
}

} // namespace

void prepareStart() {
    installQtTranslations();
    platform::tightenAppSupportDir();
    preview::OfficeConverter::tightenCache();
}

} // namespace vantrel::app
