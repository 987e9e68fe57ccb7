#pragma once

// A system library that the program opens the first time it needs it, not at its start: the
// HTTP stack with its TLS library, the ZIP library, the crypto library. Its functions are taken
// by name into a table of pointers of their own types, once per process (from any thread); the
// library stays loaded from then on.

#include <QLibrary>
#include <QString>

namespace vantrel::platform {

class LazyLibrary {
public:
    // Opens lib<name>.so.<major> (the platform's form of the name).
    LazyLibrary(const QString& name, int major);

    // Takes the function `symbol` into `slot` (null when it is missing).
    template <typename F> void take(F& slot, const char* symbol) {
        slot = m_loaded ? reinterpret_cast<F>(m_library.resolve(symbol)) : nullptr;
        if (!slot && m_error.isEmpty())
            m_error = QStringLiteral("无法加载系统组件 %1：缺少 %2")
                          .arg(m_library.fileName(), QString::fromLatin1(symbol));
    }

    // Empty while the library is open and every function taken so far was found; else what is
    // missing, for the user.
    const QString& error() const { return m_error; }

private:
    QLibrary m_library;
    bool m_loaded = false;
    QString m_error;
};

// The table `Api` of one library: `take(library, api)` fills it, then `init(api)` (if given)
// starts the library and gives a failure text, empty when it started. Meant to be a function's
// static, made at the first call.
template <typename Api> class LazyTable {
public:
    template <typename Take>
    LazyTable(const QString& name, int major, Take take, QString (*init)(const Api&) = nullptr) {
        LazyLibrary library(name, major);
        take(library, m_api);
        m_error = library.error();
        if (m_error.isEmpty() && init)
            m_error = init(m_api);
    }

    // Null when the library cannot be used; `error` then says why.
    const Api* get(QString* error) const {
        if (m_error.isEmpty())
            return &m_api;
        if (error)
            *error = m_error;
        return nullptr;
    }
    // The functions, once get() has succeeded.
    const Api& api() const { return m_api; }

private:
    Api m_api;
    QString m_error;
};

} // namespace vantrel::platform
