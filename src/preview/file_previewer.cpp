/*
 * Builds the preview screen's widgets from FilePreviewerScreenState and keeps them in step with
 * it. The constructor wires the app-bar buttons and body actions to the state's slots and listens
 * for its changed, confirmOpenRequested and notice signals. Each change runs render, which
 * refreshes the bar and swaps the body widget only when the state's Body value differs from the
 * one last shown. Bodies are built on demand by buildBody, which hands the loading, engine-card,
 * fallback, image, text and PDF kinds to small builders; the state alone decides which kind
 * applies and what the actions do.
 */
#include "preview/file_previewer.h"

#include "preview/pdf_pages_view.h"
#include "ui/display_helpers.h"
#include "ui/icons.h"
#include "ui/image_decoding.h"
#include "ui/notice.h"
#include "ui/theme.h"

#include <QApplication>
#include <QFile>
#include <QFontDatabase>
#include <QFrame>
#include <QGraphicsPixmapItem>
#include <QGraphicsView>
#include <QHBoxLayout>
#include <QLabel>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QResizeEvent>
#include <QToolButton>
#include <QVBoxLayout>
#include <QWheelEvent>

namespace vantrel::preview {

namespace {

// A centred image that zooms with the wheel and pans by dragging.
class ZoomableImageView : public QGraphicsView {
public:
    // The scene is parented to the view, so it goes with it; the image is converted to a pixmap
    // once, and smooth transformation keeps it readable when scaled.
    explicit ZoomableImageView(const QImage& image, QWidget* parent = nullptr) : QGraphicsView(parent) {
        setScene(new QGraphicsScene(this));
        auto* item = scene()->addPixmap(QPixmap::fromImage(image));
        item->setTransformationMode(Qt::SmoothTransformation);
        setDragMode(QGraphicsView::ScrollHandDrag);
        // Anchoring under the mouse makes each wheel step zoom around the point under the cursor.
        setTransformationAnchor(QGraphicsView::AnchorUnderMouse);
        setAlignment(Qt::AlignCenter);
        setFrameShape(QFrame::NoFrame);
        setBackgroundBrush(ui::theme::color::windowBackground);
    }

protected:
    void wheelEvent(QWheelEvent* event) override {
        // Each notch scales by 1.15 in or out; a step that would put the horizontal scale outside
        // 0.05 to 40 is dropped whole, e.g. at 36 another zoom-in would give 41.4, so nothing
        // happens and the limit is never crossed.
        const double factor = event->angleDelta().y() > 0 ? 1.15 : 1.0 / 1.15;
        const double next = transform().m11() * factor;
        if (next < 0.05 || next > 40.0)
            return;
        scale(factor, factor);
    }
};

// A one-line label that shows its whole text, cut with an ellipsis at whatever width it has now.
class ElidingLabel : public QLabel {
public:
    using QLabel::QLabel;
    // Keeps the whole text for the tooltip and for eliding again at a later width.
    void setFullText(const QString& text) {
        m_full = text;
        setToolTip(ui::plainToolTip(text));
        elide();
    }

protected:
    // Elides after the base class has applied the new size, so contentsRect is current.
    void resizeEvent(QResizeEvent* event) override {
        QLabel::resizeEvent(event);
        elide();
    }

private:
    void elide() {
        // std::max keeps the width from going negative during layout; comparing before setText
        // avoids needless repaints.
        const QString shown =
            fontMetrics().elidedText(m_full, Qt::ElideRight, std::max(0, contentsRect().width()));
        if (shown != text())
            setText(shown);
    }
    QString m_full;
};

// Plain text, so a file name or error containing markup is shown literally; grey labels take the
// theme's hint colour.
QLabel* messageLabel(const QString& text, int pointSize, QWidget* parent, bool grey = false) {
    auto* label = new QLabel(text, parent);
    label->setTextFormat(Qt::PlainText);
    label->setWordWrap(true);
    label->setAlignment(Qt::AlignCenter);
    QFont f = label->font();
    f.setPointSize(pointSize);
    label->setFont(f);
    if (grey)
        label->setStyleSheet(QStringLiteral("color: %1;").arg(ui::theme::css(ui::theme::color::textHint)));
    return label;
}

// A grey drawing 56 high above a fallback or the engine card.
QLabel* iconLabel(const QString& icon, QWidget* parent) {
    auto* label = new QLabel(parent);
    label->setPixmap(ui::icon(icon, ui::theme::color::textHint, 56).pixmap(56, 56));
    label->setAlignment(Qt::AlignCenter);
    return label;
}

} // namespace

// With an empty local path and an empty url, the state ends at 无可用文件 with no open button.
FilePreviewerScreen::FilePreviewerScreen(const QString& title, const PreviewSource& source, QWidget* parent)
    : FilePreviewerScreen(new FilePreviewerScreenState(title, source.localPath(), source.url(), source.url()),
                          parent) {}

FilePreviewerScreen::FilePreviewerScreen(FilePreviewerScreenState* state, QWidget* parent)
    : QWidget(parent), m_state(state) {
    // Parenting the state to the screen makes Qt delete it with the screen, so the state's
    // QPointer guards go null once the screen is gone.
    m_state->setParent(this);
    setObjectName(QStringLiteral("filePreviewerScreen"));
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);

    auto* bar = new QFrame(this);
    bar->setObjectName(QStringLiteral("previewAppBar"));
    bar->setStyleSheet(
        QStringLiteral("#previewAppBar { background: %1; border-bottom: 1px solid %2; }")
            .arg(ui::theme::css(ui::theme::color::surface), ui::theme::css(ui::theme::color::divider)));
    auto* barLayout = new QHBoxLayout(bar);
    barLayout->setContentsMargins(8, 4, 8, 4);
    auto makeButton = [&](const char* name, const QString& icon, const QString& tip) {
        auto* b = new QToolButton(bar);
        b->setObjectName(QString::fromLatin1(name));
        b->setIcon(ui::icon(icon, ui::theme::color::textSecondary, ui::theme::size::dialogIcon));
        b->setIconSize(QSize(ui::theme::size::dialogIcon, ui::theme::size::dialogIcon));
        b->setToolTip(tip);
        b->setAutoRaise(true);
        return b;
    };
    auto* back = makeButton("backButton", QStringLiteral("chevronLeft"), QStringLiteral("返回"));
    connect(back, &QToolButton::clicked, this, &FilePreviewerScreen::closeRequested);
    barLayout->addWidget(back);
    m_title = new ElidingLabel(bar);
    m_title->setObjectName(QStringLiteral("previewTitle"));
    m_title->setTextFormat(Qt::PlainText);
    m_title->setStyleSheet(
        QStringLiteral("color: %1; font-size: 15pt;").arg(ui::theme::css(ui::theme::color::textTitle)));
    // The Ignored horizontal policy lets the title shrink below its text width; ElidingLabel then
    // cuts the text to fit instead of widening the bar.
    m_title->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    barLayout->addWidget(m_title, 1);

    m_downloadOriginal =
        makeButton("downloadOriginalButton", QStringLiteral("download"), QStringLiteral("下载原文件"));
    connect(m_downloadOriginal, &QToolButton::clicked, m_state, &FilePreviewerScreenState::downloadOriginal);
    barLayout->addWidget(m_downloadOriginal);
    m_cancelDownload =
        makeButton("cancelDownloadButton", QStringLiteral("close"), QStringLiteral("取消下载"));
    connect(m_cancelDownload, &QToolButton::clicked, m_state, &FilePreviewerScreenState::cancelDownload);
    barLayout->addWidget(m_cancelDownload);
    m_action =
        makeButton("openExternalButton", QStringLiteral("openInNew"), QStringLiteral("用其他应用打开"));
    connect(m_action, &QToolButton::clicked, m_state, &FilePreviewerScreenState::triggerAction);
    barLayout->addWidget(m_action);
    layout->addWidget(bar);

    auto* bodyHolder = new QWidget(this);
    m_bodyLayout = new QVBoxLayout(bodyHolder);
    m_bodyLayout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(bodyHolder, 1);

    // The connections come before init(), because QCoro tasks start at once and init can emit
    // changed before it first suspends, e.g. a local PDF finishes without waiting; render() runs
    // first so a body exists before any update.
    connect(m_state, &FilePreviewerScreenState::changed, this, &FilePreviewerScreen::render);
    connect(m_state, &FilePreviewerScreenState::confirmOpenRequested, this,
            &FilePreviewerScreen::confirmOpen);
    connect(m_state, &FilePreviewerScreenState::notice, this,
            [this](const QString& text) { ui::Notice::show(this, text); });
    render();
    m_state->init();
}

FilePreviewerScreen::~FilePreviewerScreen() = default;

void FilePreviewerScreen::confirmOpen(const QString& fileName, const QString& typeText) {
    // The dialog is shown with open(), so this returns at once; the user's choice arrives through
    // buttonClicked, and WA_DeleteOnClose frees the box afterwards.
    auto* box = new QMessageBox(
        QMessageBox::Warning, QStringLiteral("打开前请确认"),
        QStringLiteral("“%1”是%2%3。用系统默认程序打开会直接在本机运行它的内容，"
                       "请确认它来自可信的来源。")
            .arg(fileName, typeText,
                 m_state->isDownloadedCopy() ? QStringLiteral("，由网络下载而来") : QString()),
        QMessageBox::NoButton, this);
    box->setObjectName(QStringLiteral("confirmOpenDialog"));
    box->setTextFormat(Qt::PlainText);
    box->setAttribute(Qt::WA_DeleteOnClose);
    QPushButton* open = box->addButton(QStringLiteral("仍要打开"), QMessageBox::AcceptRole);
    open->setObjectName(QStringLiteral("confirmOpenButton"));
    QPushButton* cancel = box->addButton(QStringLiteral("取消"), QMessageBox::RejectRole);
    cancel->setObjectName(QStringLiteral("cancelOpenButton"));
    // Cancel is both the default and the escape button, so Enter or Esc never opens the file.
    box->setDefaultButton(cancel);
    box->setEscapeButton(cancel);
    // Connected with m_state as context, so the slot is dropped if the state is gone; only the
    // open button reaches confirmOpen, which opens without asking again.
    connect(box, &QMessageBox::buttonClicked, m_state, [state = m_state, open](QAbstractButton* clicked) {
        if (clicked == open)
            state->confirmOpen();
    });
    box->open();
}

void FilePreviewerScreen::elideTitle() {
    // m_title is always the ElidingLabel made in the constructor, so the downcast holds.
    static_cast<ElidingLabel*>(m_title)->setFullText(m_state->title());
}

void FilePreviewerScreen::render() {
    // The bar is refreshed on every change; only the body is subject to the comparison below.
    elideTitle();
    m_downloadOriginal->setVisible(m_state->showsDownloadOriginal());
    m_cancelDownload->setVisible(m_state->showsCancelDownload());
    m_action->setToolTip(m_state->actionToolTip());
    m_action->setEnabled(m_state->actionEnabled());

    const FilePreviewerScreenState::Body body = m_state->body();
    // A Body equal to the one shown, as Body's operator== judges it, rebuilds nothing, so the many
    // changed signals during a download do not recreate widgets.
    if (m_shown && *m_shown == body)
        return;
    using Kind = FilePreviewerScreenState::Body::Kind;
    // Loading to Loading keeps the spinner widget and only sets the text of its two labels, found
    // by object name; m_body exists because the first render always builds one.
    if (m_shown && m_shown->kind == Kind::Loading && body.kind == Kind::Loading && m_body) {
        // Progress arrives per received chunk: update the lines in place.
        m_shown = body;
        if (auto* line = m_body->findChild<QLabel*>(QStringLiteral("loadingText")))
            line->setText(body.text);
        if (auto* hint = m_body->findChild<QLabel*>(QStringLiteral("loadingHint"))) {
            hint->setText(body.hint);
            hint->setVisible(!body.hint.isEmpty());
        }
        return;
    }
    m_shown = body;
    // The new body is built before the old one leaves the layout; deleteLater rather than delete,
    // because render can run inside a click handler of a button in the old body, e.g. 下载并预览 calls
    // retryEngine, which emits changed at once.
    QWidget* next = buildBody(body);
    if (m_body) {
        m_bodyLayout->removeWidget(m_body);
        m_body->deleteLater();
    }
    m_body = next;
    m_bodyLayout->addWidget(m_body);
}

QWidget* FilePreviewerScreen::buildBody(const FilePreviewerScreenState::Body& body) {
    using Kind = FilePreviewerScreenState::Body::Kind;
    switch (body.kind) {
    case Kind::Loading: {
        auto* w = new QWidget(this);
        auto* col = new QVBoxLayout(w);
        col->addStretch(1);
        auto* spinner = new QProgressBar(w);
        spinner->setObjectName(QStringLiteral("spinner"));
        // A range of 0 to 0 makes the bar an endless busy indicator; the text label carries the
        // real percentage.
        spinner->setRange(0, 0);
        spinner->setTextVisible(false);
        spinner->setFixedWidth(160);
        col->addWidget(spinner, 0, Qt::AlignHCenter);
        col->addSpacing(12);
        auto* line = messageLabel(body.text, 13, w);
        line->setObjectName(QStringLiteral("loadingText"));
        col->addWidget(line);
        col->addSpacing(4);
        auto* hint = messageLabel(body.hint, 12, w, true);
        hint->setObjectName(QStringLiteral("loadingHint"));
        // Hidden when empty so an empty hint takes no height.
        hint->setVisible(!body.hint.isEmpty());
        col->addWidget(hint);
        col->addStretch(1);
        return w;
    }
    case Kind::EngineCard:
        return engineCard(body.openButton);
    case Kind::Fallback:
        return fallback(body.text, body.openButton);
    case Kind::Image: {
        // The image is decoded here, after body() only checked that it could be; a failure now
        // still shows a fallback, without an open button.
        QFile file(body.text);
        QString error;
        QImage image;
        if (file.open(QIODevice::ReadOnly))
            image = ui::readRaster(&file, 0, &error);
        else
            error = file.errorString();
        if (image.isNull())
            return fallback(QStringLiteral("无法读取图片：") + error, false);
        auto* view = new ZoomableImageView(image, this);
        view->setObjectName(QStringLiteral("imageView"));
        return view;
    }
    case Kind::Text: {
        auto* edit = new QPlainTextEdit(this);
        edit->setObjectName(QStringLiteral("textView"));
        edit->setReadOnly(true);
        edit->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
        QFont mono = QFontDatabase::systemFont(QFontDatabase::FixedFont);
        mono.setPointSize(13);
        edit->setFont(mono);
        edit->document()->setDocumentMargin(16);
        edit->setLineWrapMode(QPlainTextEdit::WidgetWidth);
        edit->setFrameShape(QFrame::NoFrame);
        edit->setPlainText(body.text);
        return edit;
    }
    case Kind::Pdf: {
        auto* view = new PdfPagesView(this);
        view->setObjectName(QStringLiteral("pdfView"));
        // The view shows the document the state opened in openDocument.
        view->setDocument(m_state->document());
        return view;
    }
    }
    // Reached only for a Kind value outside the cases above; an empty widget keeps the layout
    // filled.
    return new QWidget(this);
}

QWidget* FilePreviewerScreen::fallback(const QString& text, bool openButton) {
    auto* w = new QWidget(this);
    auto* col = new QVBoxLayout(w);
    col->setContentsMargins(24, 24, 24, 24);
    col->addStretch(1);
    col->addWidget(iconLabel(QStringLiteral("file"), w));
    col->addSpacing(12);
    auto* label = messageLabel(text, 13, w);
    label->setObjectName(QStringLiteral("fallbackText"));
    // Selectable so that an error message can be copied.
    label->setTextInteractionFlags(Qt::TextSelectableByMouse);
    col->addWidget(label);
    // The open button goes to openFromFallback, which opens the local file when there is one and
    // the download link otherwise.
    if (openButton) {
        col->addSpacing(16);
        auto* button =
            new QPushButton(ui::icon(QStringLiteral("openInNew"), ui::theme::color::textSecondary, 16),
                            QStringLiteral("用系统默认程序打开"), w);
        button->setObjectName(QStringLiteral("fallbackOpenButton"));
        connect(button, &QPushButton::clicked, m_state, &FilePreviewerScreenState::openFromFallback);
        col->addWidget(button, 0, Qt::AlignHCenter);
    }
    col->addStretch(1);
    return w;
}

QWidget* FilePreviewerScreen::engineCard(bool openButton) {
    auto* w = new QWidget(this);
    w->setObjectName(QStringLiteral("engineCard"));
    auto* col = new QVBoxLayout(w);
    col->setContentsMargins(24, 24, 24, 24);
    col->addStretch(1);
    col->addWidget(iconLabel(QStringLiteral("pdf"), w));
    col->addSpacing(12);
    auto* heading = messageLabel(QStringLiteral("需要下载文档引擎才能预览"), 15, w);
    QFont f = heading->font();
    f.setWeight(QFont::Medium);
    heading->setFont(f);
    col->addWidget(heading);
    col->addSpacing(8);
    col->addWidget(messageLabel(
        QStringLiteral(
            "首次预览 Office 附件需下载 LibreOffice 引擎：约 300MB，只下一次；之后已转档的文档会缓存复用。"),
        12, w, true));
    col->addSpacing(16);
    auto* download = new QPushButton(ui::icon(QStringLiteral("download"), ui::theme::color::textOnBrand, 16),
                                     QStringLiteral("下载并预览"), w);
    download->setObjectName(QStringLiteral("downloadEngineButton"));
    // Default button, so Enter starts the engine download.
    download->setDefault(true);
    download->setStyleSheet(
        QStringLiteral("QPushButton { background: %1; color: %2; border: none;"
                       " border-radius: 6px; padding: 8px 18px; }")
            .arg(ui::theme::css(ui::theme::color::brand), ui::theme::css(ui::theme::color::textOnBrand)));
    // retryEngine runs the conversion again from the start, with the loading body shown meanwhile.
    connect(download, &QPushButton::clicked, m_state, &FilePreviewerScreenState::retryEngine);
    col->addWidget(download, 0, Qt::AlignHCenter);
    if (openButton) {
        col->addSpacing(8);
        auto* open = new QPushButton(ui::icon(QStringLiteral("openInNew"), ui::theme::color::brand, 16),
                                     QStringLiteral("用其他应用打开"), w);
        open->setObjectName(QStringLiteral("engineOpenExternalButton"));
        open->setFlat(true);
        // openExternal may first ask for confirmation through confirmOpenRequested instead of
        // opening.
        connect(open, &QPushButton::clicked, m_state, &FilePreviewerScreenState::openExternal);
        col->addWidget(open, 0, Qt::AlignHCenter);
    }
    col->addStretch(1);
    return w;
}

} // namespace vantrel::preview
