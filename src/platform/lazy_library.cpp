/*
 * Opens the named library once, at construction, and records a message for the user when loading
 * fails.
 */
#include "platform/lazy_library.h"

namespace vantrel::platform {

LazyLibrary::LazyLibrary(const QString& name, int major) : m_library(name, major) {
    m_loaded = m_library.load();
    if (!m_loaded)
        m_error = QStringLiteral("无法加载系统组件 %1：%2").arg(name, m_library.errorString());
}

} // namespace vantrel::platform
