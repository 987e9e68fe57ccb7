#pragma once

// Stand-ins for the PDF module that leave a trace when their code runs: a static initialiser
// (run as the library is loaded) writes an empty file named DECOY_NAME into the folder that
// VANTREL_DECOY_MARKERS names. A library that is refused before loading leaves none.

#include <QByteArray>
#include <QFile>
#include <QString>
#include <QtGlobal>

namespace vantrel::test::decoy {

inline const bool marked = [] {
    const QByteArray folder = qgetenv("VANTREL_DECOY_MARKERS");
    if (!folder.isEmpty()) {
        QFile marker(QString::fromLocal8Bit(folder) + QStringLiteral("/") + QStringLiteral(DECOY_NAME));
        marker.open(QIODevice::WriteOnly);
    }
    return true;
}();

} // namespace vantrel::test::decoy
