/*
 * Turns a stored exception into display text: its what() as UTF-8, else a fixed fallback.
 */
#include "net/async.h"

#include <QString>
#include <stdexcept>

namespace vantrel {

QString errorText(const std::exception_ptr& error) {
    try {
        if (error) std::rethrow_exception(error);
    } catch (const std::exception& e) {
        return QString::fromUtf8(e.what());
    } catch (...) {
    }
    return QStringLiteral("未知错误");
}

} // namespace vantrel
