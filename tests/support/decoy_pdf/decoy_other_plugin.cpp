// A Qt plugin of another kind under the PDF module's name: its metadata names another interface.
#include "decoy_marker.h"

#include <QObject>
#include <QtPlugin>

namespace {
[[maybe_unused]] const bool marked = vantrel::test::decoy::leaveMark();
} // namespace

class DecoyOtherPlugin : public QObject {
    Q_OBJECT
    Q_PLUGIN_METADATA(IID "org.example.SomethingElse/1.0")
};

#include "decoy_other_plugin.moc"
