#pragma once

// Stand-ins for the PDF module that leave a trace when their code runs: each calls leaveMark()
// from a static initialiser of its own (run as the library is loaded), which writes an empty file
// named DECOY_NAME into the folder that VANTREL_DECOY_MARKERS names. A library that is refused
// before loading leaves none. Everything here has internal linkage, so that two decoys loaded
// into one process share no initialisation.

#include <QByteArray>
#include <QFile>
#include <QString>
#include <QtGlobal>

namespace vantrel::test::decoy {

[[maybe_unused]] static bool leaveMark() {
    const QByteArray folder = qgetenv("VANTREL_DECOY_MARKERS");
    if (folder.isEmpty())
        return false;
    QFile marker(QString::fromLocal8Bit(folder) + QStringLiteral("/") + QStringLiteral(DECOY_NAME));
    return marker.open(QIODevice::WriteOnly);
}

} // namespace vantrel::test::decoy
