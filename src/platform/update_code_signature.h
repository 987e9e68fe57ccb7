#pragma once

#include <QString>
#include <qcoro/qcorotask.h>

namespace vantrel::platform {

// Windows: true when `candidate` carries a valid Authenticode signature whose signer is the
// signer of `reference` (the running program), itself validly signed. Asks the system's
// PowerShell (Get-AuthenticodeSignature). Elsewhere there is no such signature: always false.
QCoro::Task<bool> sameSignerCodeSignature(QString candidate, QString reference, QString workDir);

} // namespace vantrel::platform
