// The PDF module: Qt's PDF document behind the previewer's PdfDocument. Built as a plugin of its
// own and loaded the first time a PDF is opened, so that Qt's PDF engine is not mapped at start.
// It uses Qt alone, none of the program's libraries.
#include "preview/pdf_document.h"

#include <QPdfDocument>

namespace vantrel::preview {

namespace {

class QtPdfDocument final : public PdfDocument {
public:
    explicit QtPdfDocument(QObject* parent) : PdfDocument(parent), m_document(this) {}

    Error load(const QString& path) override {
        switch (m_document.load(path)) {
        case QPdfDocument::Error::None:
            return Error::None;
        case QPdfDocument::Error::FileNotFound:
            return Error::FileNotFound;
        case QPdfDocument::Error::InvalidFileFormat:
            return Error::InvalidFileFormat;
        case QPdfDocument::Error::IncorrectPassword:
            return Error::IncorrectPassword;
        case QPdfDocument::Error::UnsupportedSecurityScheme:
            return Error::UnsupportedSecurityScheme;
        default:
            return Error::Unknown;
        }
    }
    int pageCount() const override { return m_document.pageCount(); }
    QSizeF pagePointSize(int page) const override { return m_document.pagePointSize(page); }
    QImage render(int page, QSize size) override { return m_document.render(page, size); }

private:
    QPdfDocument m_document;
};

} // namespace

class PdfModulePlugin : public QObject, public PdfModule {
    Q_OBJECT
    Q_PLUGIN_METADATA(IID VANTREL_PDF_MODULE_IID)
    Q_INTERFACES(vantrel::preview::PdfModule)
public:
    PdfDocument* createDocument(QObject* parent) override { return new QtPdfDocument(parent); }
};

} // namespace vantrel::preview

#include "pdf_module.moc"
