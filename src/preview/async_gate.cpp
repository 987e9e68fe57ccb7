/*
 * A cancel flag that signals when raised, and a one-holder lock whose waiters loop until they find
 * it free.
 */
#include "preview/async_gate.h"

#include <qcoro/qcorosignal.h>

namespace vantrel::preview {

void CancelFlag::set() {
    m_set = true;
    emit raised();
}

QCoro::Task<> AsyncLock::acquire() {
    while (m_held)
        co_await qCoro(this, &AsyncLock::released);
    m_held = true;
}

void AsyncLock::release() {
    m_held = false;
    QMetaObject::invokeMethod(this, &AsyncLock::released, Qt::QueuedConnection);
}

} // namespace vantrel::preview
