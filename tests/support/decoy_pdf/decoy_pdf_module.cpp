// A library that claims to be the PDF module (its name and its metadata are right) but is not
// the one of this program: what a stranger could put along Qt's plugin paths.
#include "decoy_marker.h"
#include "preview/pdf_document.h"

#include <QObject>

namespace {
[[maybe_unused]] const bool marked = vantrel::test::decoy::leaveMark();
} // namespace

class DecoyPdfModule : public QObject, public vantrel::preview::PdfModule {
    Q_OBJECT
    Q_PLUGIN_METADATA(IID VANTREL_PDF_MODULE_IID)
    Q_INTERFACES(vantrel::preview::PdfModule)
public:
    vantrel::preview::PdfDocument* createDocument(QObject*) override { return nullptr; }
};

#include "decoy_pdf_module.moc"
