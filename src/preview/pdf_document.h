#pragma once

// A PDF document as the previewer shows it. Qt's PDF module, with the PDF engine inside it, comes
// with the PDF module of this program (src/preview/pdf), which is loaded the first time a PDF is
// opened rather than at the program's start.

#include <QImage>
#include <QObject>
#include <QSize>
#include <QSizeF>
#include <QString>
#include <QtPlugin>

namespace vantrel::preview {

class PdfDocument : public QObject {
public:
    enum class Error {
        None,
        Unknown,
        FileNotFound,
        InvalidFileFormat,
        IncorrectPassword,
        UnsupportedSecurityScheme
    };

    using QObject::QObject;

    virtual Error load(const QString& path) = 0;
    virtual int pageCount() const = 0;
    virtual QSizeF pagePointSize(int page) const = 0;
    virtual QImage render(int page, QSize size) = 0;
};

// What the PDF module gives.
class PdfModule {
public:
    virtual ~PdfModule() = default;
    virtual PdfDocument* createDocument(QObject* parent) = 0;
};

// The PDF module, loaded at the first call from the program's own folder only (where the build
// and the package put it), under its exact file name. Null when it cannot be loaded; `error` then says why, for the user.
PdfModule* pdfModule(QString* error);

// Loads the PDF module from `folder` alone, from the file of its exact name. Its metadata is checked before its code is loaded: a
// library of that name that is not this program's module is refused without running. Null with
// `error` set when it is missing or refused.
PdfModule* loadPdfModule(const QString& folder, QString* error);

} // namespace vantrel::preview

#define VANTREL_PDF_MODULE_IID "cn.vantrel.PdfModule/1.0"
Q_DECLARE_INTERFACE(vantrel::preview::PdfModule, VANTREL_PDF_MODULE_IID)
