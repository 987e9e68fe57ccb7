/*
 * Edits the outgoing message. It shows a wrapping row of attachment thumbnails, an uploading
 * label, the mention popup, an attach button, an input that grows from one to kMaxLines lines, and
 * a send button that swaps with a stop button. The WorkbenchComposer model holds the text and
 * caret: pushInput copies them from the widget to the model, pullInput copies them back when the
 * model's input changes, and the m_pulling flag keeps each from re-entering the other. Model
 * changes are coalesced into one render() per frame. ComposerInput handles Enter, the arrow keys
 * and Escape before the text edit sees them.
 */
#include "workbench/composer.h"

#include "ui/buttons.h"
#include "ui/frame_coalescer.h"
#include "ui/icons.h"
#include "ui/text.h"
#include "ui/theme.h"
#include "workbench/attachment_thumb.h"
#include "workbench/mention_popup.h"
#include "workbench/state/workbench_screen_state.h"

#include "api/json.h"
#include "core/session.h"
#include <QApplication>
#include <QBuffer>
#include <QClipboard>
#include <QFileDialog>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QPainter>
#include <QPointer>
#include <QPushButton>
#include <QTextBlock>
#include <QTextLayout>
#include <QToolButton>
#include <QVBoxLayout>
#include <cmath>

namespace vantrel::workbench {

namespace theme = ui::theme;

namespace {

// kMaxLines caps the input's height before it scrolls. The two pads are the input's stylesheet
// padding and also feed fitInput's height formula. kGap spaces the thumbnails. kSendMinWidth also
// sets the popup row's right margin, and kStopMark is the side of the stop icon.
constexpr int kMaxLines = 4;
constexpr int kInputPadY = 10;
constexpr int kInputPadX = 12;
constexpr int kGap = 6;
constexpr int kSendMinWidth = 64;
constexpr int kStopMark = 14;

// Fills in whichever services are missing. The default picker opens a non-modal dialog that
// deletes itself on close and calls `done` only on filesSelected, so a cancelled dialog never
// calls it.
ComposerServices withDefaults(ComposerServices s) {
    if (!s.clipboardImage)
        s.clipboardImage = [] {
            const QClipboard* clipboard = QApplication::clipboard();
            return clipboard ? clipboard->image() : QImage();
        };
    if (!s.pickFiles)
        s.pickFiles = [](QWidget* parent, std::function<void(QStringList)> done) {
            auto* dialog = new QFileDialog(parent);
            dialog->setFileMode(QFileDialog::ExistingFiles);
            dialog->setAttribute(Qt::WA_DeleteOnClose);
            QObject::connect(dialog, &QFileDialog::filesSelected, dialog,
                             [done](const QStringList& files) { done(files); });
            dialog->open();
        };
    return s;
}

// The attachments waiting to be sent: a left-aligned row that wraps.
class WrapRow : public QWidget {
public:
    using QWidget::QWidget;
    // updateGeometry makes the parent layout ask heightForWidth again. place() then positions the
    // items at once at the current width.
    void setItems(const QList<QWidget*>& items) {
        m_items = items;
        updateGeometry();
        place(width());
    }
    bool hasHeightForWidth() const override { return true; }
    // A measuring pass: place() with apply false only computes the height and moves nothing. That
    // is why a const_cast is acceptable here.
    int heightForWidth(int w) const override { return const_cast<WrapRow*>(this)->place(w, false); }
    // Before the row has a width it is measured as if 400 pixels wide.
    QSize sizeHint() const override { return QSize(200, heightForWidth(width() > 0 ? width() : 400)); }

protected:
    void resizeEvent(QResizeEvent*) override { place(width()); }

private:
    // A greedy left-to-right flow. An item wraps only when the line already holds something (x >
    // 0), so an item wider than the row sits alone on its line. Example: width 200, items 80x60,
    // gap 6. Item one goes at x 0 and item two at x 86 (86+80=166 fits). Item three at x 172 would
    // need 252, so it wraps to y 66, and the height is 66+60=126.
    int place(int width, bool apply = true) {
        int x = 0, y = 0, line = 0;
        for (QWidget* w : m_items) {
            const QSize s = w->sizeHint();
            if (x > 0 && x + s.width() > width) {
                x = 0;
                y += line + kGap;
                line = 0;
            }
            if (apply)
                w->setGeometry(x, y, s.width(), s.height());
            x += s.width() + kGap;
            line = std::max(line, s.height());
        }
        return m_items.isEmpty() ? 0 : y + line;
    }
    QList<QWidget*> m_items;
};

// Prefers the key, then the name, then the whole JSON. The prefixes keep the three kinds apart, so
// a name can never equal a key. Two attachments with no key and no name get the same key only if
// their JSON is identical.
QString attachmentKey(const api::Attachment& a) {
    if (a.key && !a.key->isEmpty())
        return QStringLiteral("k:") + *a.key;
    if (a.name && !a.name->isEmpty())
        return QStringLiteral("n:") + *a.name;
    return QStringLiteral("o:") + QString::fromUtf8(api::dumpJson(a.toJson()));
}

// How many lines a text takes when wrapped at word boundaries within `width`.
int wrappedLines(const QString& text, const QFont& font, int width) {
    QTextLayout layout(text, font);
    QTextOption option;
    option.setWrapMode(QTextOption::WordWrap);
    layout.setTextOption(option);
    int lines = 0;
    layout.beginLayout();
    // Every line is given the full width, so word wrapping decides how many lines the text takes.
    for (QTextLine line = layout.createLine(); line.isValid(); line = layout.createLine()) {
        line.setLineWidth(width);
        ++lines;
    }
    layout.endLayout();
    return std::max(1, lines);
}

// A 12x12 rounded square, inset by one logical pixel inside a 14x14 icon drawn at double
// resolution.
QIcon stopIcon() {
    QPixmap pm(kStopMark * 2, kStopMark * 2);
    pm.setDevicePixelRatio(2);
    pm.fill(Qt::transparent);
    QPainter p(&pm);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(Qt::NoPen);
    p.setBrush(theme::color::textOnBrand);
    p.drawRoundedRect(QRectF(1, 1, kStopMark - 2, kStopMark - 2), 2, 2);
    return QIcon(pm);
}

} // namespace

// ---- the input -------------------------------------------------------------------------------

ComposerInput::ComposerInput(WorkbenchComposer& composer, QWidget* parent)
    : QPlainTextEdit(parent), m_composer(composer) {
    setObjectName(QStringLiteral("composerInput"));
    // Tab moves focus instead of inserting a tab, because Enter and Tab are both reserved for the
    // composer.
    setTabChangesFocus(true);
    setLineWrapMode(QPlainTextEdit::WidgetWidth);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setFrameShape(QFrame::NoFrame);
    // With no document margin, the stylesheet padding is the only inset, which is what fitInput's
    // height formula counts.
    document()->setDocumentMargin(0);
    setStyleSheet(
        QStringLiteral("QPlainTextEdit#composerInput { background: %1; border: none; border-radius: %2;"
                       " padding: %3 %4; font-size: %5; color: %6; }"
                       " QPlainTextEdit#composerInput:disabled { color: %7; }")
            .arg(theme::css(theme::color::surfaceSunken), theme::px(theme::radius::pill),
                 theme::px(kInputPadY), theme::px(kInputPadX), theme::px(theme::font::input),
                 theme::css(theme::color::textTitle), theme::css(theme::color::textPlaceholder)));
}

int ComposerInput::linesShown() const {
    // For a plain text edit the document's height is reported in lines, not pixels. Example: a
    // six-line text gives 6, which is clamped to 4.
    const int lines = std::max(1, int(std::ceil(document()->size().height())));
    return std::clamp(lines, 1, kMaxLines);
}

// Returns true when the key is consumed. The mention popup gets first claim on keys while it is
// open, then Enter is handled, then the paste shortcut.
bool ComposerInput::handleKey(QKeyEvent* event) {
    if (event->type() != QEvent::KeyPress)
        return false;
    const int key = event->key();
    const bool enter = key == Qt::Key_Return || key == Qt::Key_Enter;
    const bool shift = event->modifiers() & Qt::ShiftModifier;
    if (m_composer.mentionOpen()) {
        const QList<MentionItem>& items = m_composer.mentionItems();
        const int index = m_composer.mentionIndex();
        // With no items, the arrow keys fall through and move the caret as usual.
        if ((key == Qt::Key_Down || key == Qt::Key_Up) && !items.isEmpty()) {
            m_composer.moveMention(key == Qt::Key_Down ? 1 : -1);
            emit mentionMoved();
            return true;
        }
        // Enter picks a mention only when the index is in range; otherwise it falls through to the
        // send path below.
        if (enter && !shift && index >= 0 && index < items.size()) {
            m_composer.selectMention(items[index]);
            return true;
        }
        if (key == Qt::Key_Escape) {
            m_composer.closeMention();
            return true;
        }
    }
    // Plain Enter is consumed even when sending is not allowed, so it never inserts a newline;
    // Shift+Enter reaches the text edit and does.
    if (enter && !shift) {
        if (m_composer.maySend())
            emit sendRequested();
        return true;
    }
    // The key is not consumed, so the text edit still pastes any text while the composer looks for
    // an image.
    if (key == Qt::Key_V && (event->modifiers() & (Qt::ControlModifier | Qt::MetaModifier)))
        emit pasteRequested(); // and the input pastes the clipboard's text as usual
    return false;
}

void ComposerInput::resizeEvent(QResizeEvent* event) {
    QPlainTextEdit::resizeEvent(event);
    // Only a width change alters wrapping and so the line count; heights are set by fitInput
    // itself.
    if (event->oldSize().width() != event->size().width())
        emit widthChanged();
}

void ComposerInput::keyPressEvent(QKeyEvent* event) {
    if (handleKey(event)) {
        event->accept();
        return;
    }
    QPlainTextEdit::keyPressEvent(event);
}

// ---- the composer ----------------------------------------------------------------------------

Composer::Composer(WorkbenchComposer& composer, WorkbenchScreenState& state, ComposerServices services,
                   QWidget* parent)
    : QWidget(parent), m_composer(composer), m_state(state), m_services(withDefaults(std::move(services))) {
    setObjectName(QStringLiteral("composer"));
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(theme::space::xl, theme::space::m + 1, theme::space::xl, theme::space::l);
    column->setSpacing(theme::space::s);

    m_attachmentsRow = new WrapRow(this);
    m_attachmentsRow->setObjectName(QStringLiteral("composerAttachments"));
    m_attachmentsRow->hide();
    column->addWidget(m_attachmentsRow);

    m_uploading = new QLabel(QStringLiteral("附件上传中…"), this);
    m_uploading->setObjectName(QStringLiteral("uploadingLabel"));
    m_uploading->setStyleSheet(ui::textStyle(ui::text::hint));
    m_uploading->hide();
    column->addWidget(m_uploading);

    // The popup sits over the input, between the attach and the action button.
    m_popupRow = new QWidget(this);
    auto* popupLine = new QHBoxLayout(m_popupRow);
    // The left margin is the attach button plus the row spacing; the right margin reserves the
    // send button's minimum width plus a 10-pixel gap. Together they keep the popup between the
    // two buttons.
    popupLine->setContentsMargins(theme::size::iconButton + theme::space::m, 0, kSendMinWidth + 10, 0);
    m_popup = new MentionPopup(composer, m_popupRow);
    popupLine->addWidget(m_popup);
    m_popupRow->hide();
    column->addWidget(m_popupRow);

    auto* row = new QHBoxLayout;
    row->setSpacing(theme::space::m);
    m_attach = new QToolButton(this);
    m_attach->setObjectName(QStringLiteral("attachButton"));
    m_attach->setIcon(ui::icon(QStringLiteral("paperclip"), theme::color::textHint, 20));
    m_attach->setIconSize(QSize(20, 20));
    m_attach->setToolTip(QStringLiteral("附件"));
    m_attach->setCursor(Qt::PointingHandCursor);
    m_attach->setFixedSize(theme::size::iconButton, theme::size::buttonHeight);
    m_attach->setStyleSheet(QStringLiteral("QToolButton { border: none; background: transparent; }"));
    row->addWidget(m_attach, 0, Qt::AlignBottom);

    m_input = new ComposerInput(composer, this);
    row->addWidget(m_input, 1, Qt::AlignBottom);
    row->addSpacing(10 - theme::space::m);

    m_send = new QPushButton(QStringLiteral("发送"), this);
    m_send->setObjectName(QStringLiteral("sendButton"));
    m_send->setCursor(Qt::PointingHandCursor);
    m_send->setMinimumSize(kSendMinWidth, theme::size::buttonHeight);
    m_send->setStyleSheet(
        QStringLiteral("QPushButton { background: %1; color: %2; border: none; border-radius: %3;"
                       " font-size: %4; padding: 0 %5; }"
                       " QPushButton:hover { background: %6; }"
                       " QPushButton:disabled { background: %7; }")
            .arg(theme::css(theme::color::brand), theme::css(theme::color::textOnBrand),
                 theme::px(theme::size::buttonHeight / 2), theme::px(theme::font::input),
                 theme::px(theme::space::xl), theme::css(theme::color::brandHover),
                 theme::css(theme::color::brandDisabled)));
    row->addWidget(m_send, 0, Qt::AlignBottom);
    m_stop = new QPushButton(this);
    m_stop->setObjectName(QStringLiteral("stopButton"));
    m_stop->setToolTip(QStringLiteral("停止生成"));
    m_stop->setCursor(Qt::PointingHandCursor);
    m_stop->setIcon(stopIcon());
    m_stop->setIconSize(QSize(kStopMark, kStopMark));
    m_stop->setFixedSize(theme::size::buttonHeight, theme::size::buttonHeight);
    m_stop->setStyleSheet(QStringLiteral("QPushButton { background: %1; border: none; border-radius: %2; }"
                                         " QPushButton:hover { background: %3; }")
                              .arg(theme::css(theme::color::brand), theme::px(theme::size::buttonHeight / 2),
                                   theme::css(theme::color::brandHover)));
    m_stop->hide();
    row->addWidget(m_stop, 0, Qt::AlignBottom);
    column->addLayout(row);

    connect(m_attach, &QToolButton::clicked, this, &Composer::pickFiles);
    // The button checks maySend again, as the Enter path does in handleKey, because a click can
    // arrive while sending is not allowed.
    connect(m_send, &QPushButton::clicked, this, [this] {
        if (m_composer.maySend())
            m_state.send();
    });
    ui::returnsFocusTo(m_send, m_input);
    connect(m_stop, &QPushButton::clicked, this, [this] { m_state.cancelStream(); });
    connect(m_input, &ComposerInput::sendRequested, this, [this] { m_state.send(); });
    connect(m_input, &ComposerInput::pasteRequested, this, &Composer::handlePaste);
    // After the resize: a height set while the input handles its resize leaves its text area at
    // the old height.
    connect(m_input, &ComposerInput::widthChanged, this, &Composer::fitInput, Qt::QueuedConnection);
    connect(m_input, &ComposerInput::mentionMoved, this, [this] {
        m_popup->render();
        m_popup->ensureVisible();
    });
    // The height is fitted first, then the new text and caret are pushed to the model.
    connect(m_input, &QPlainTextEdit::textChanged, this, [this] {
        fitInput();
        pushInput();
    });
    // Caret moves alone are pushed too, since the model keeps its own caret.
    connect(m_input, &QPlainTextEdit::cursorPositionChanged, this, &Composer::pushInput);
    connect(m_popup, &MentionPopup::chosen, this, [this](const MentionItem& item) {
        m_composer.selectMention(item);
        m_input->setFocus();
    });
    // When the model's text changes for any other reason, the widget is updated from it.
    connect(&m_composer.input(), &TextInput::changed, this, &Composer::pullInput);
    m_render = new ui::FrameCoalescer([this] { render(); }, this);
    connect(&m_composer, &WorkbenchComposer::composerChanged, m_render, &ui::FrameCoalescer::request);
    // Pulling first means fitInput measures the model's text, not an empty input.
    pullInput();
    fitInput();
    render();
}

void Composer::setServices(ComposerServices services) {
    m_services = withDefaults(std::move(services));
}

// Returns early during a pull, because setPlainText and setTextCursor there raise the signals that
// call this. It also does nothing when neither text nor caret differs. The flag is held across
// edit() so the model's changed signal does not pull back in the middle of the push.
void Composer::pushInput() {
    if (m_pulling)
        return;
    const QString text = m_input->toPlainText();
    const int caret = m_input->textCursor().position();
    if (text == m_composer.input().text() && caret == m_composer.input().effectiveCaret())
        return;
    m_pulling = true;
    m_composer.edit(text, caret);
    m_pulling = false;
}

// The flag stops the widget's own change signals from pushing back while the model's values are
// written. The caret is clamped to the text length: text "ab" with a caret of 5 puts the cursor at
// 2.
void Composer::pullInput() {
    if (m_pulling)
        return;
    m_pulling = true;
    const QString text = m_composer.input().text();
    if (m_input->toPlainText() != text)
        m_input->setPlainText(text);
    QTextCursor cursor = m_input->textCursor();
    const int caret = m_composer.input().effectiveCaret();
    if (cursor.position() != caret) {
        cursor.setPosition(std::min(caret, int(text.size())));
        m_input->setTextCursor(cursor);
    }
    m_pulling = false;
}

// Height is lines x line spacing + both pads + 8, at least a button's height. Example: line
// spacing 20 and 3 lines give 60+20+8=88.
void Composer::fitInput() {
    const int lineH = m_input->fontMetrics().lineSpacing();
    int lines = m_input->linesShown();
    // An empty input shows its whole hint, which may wrap in a narrow window. Its lines are
    // counted by laying it out: a height measured in pixels runs over a whole line whenever a
    // fallback font is a pixel taller than the input's own.
    if (m_input->toPlainText().isEmpty() && !m_input->placeholderText().isEmpty()) {
        const int textWidth = m_input->viewport()->width() - 4;
        if (textWidth > 0)
            lines = std::clamp(wrappedLines(m_input->placeholderText(), m_input->font(), textWidth), lines,
                               kMaxLines);
    }
    const int h = std::max(theme::size::buttonHeight, lines * lineH + 2 * kInputPadY + 8);
    // Setting the height only when it differs avoids a new layout pass on every keystroke.
    if (m_input->height() != h || m_input->minimumHeight() != h)
        m_input->setFixedHeight(h);
}

// Thumbnails are rebuilt only when the list of keys changes, and then all of them are rebuilt.
// qDeleteAll destroys the old widgets before the new ones are made.
void Composer::renderAttachments() {
    QList<QString> keys;
    const QList<api::Attachment>& attachments = m_composer.attachments();
    for (const api::Attachment& a : attachments)
        keys.append(attachmentKey(a));
    if (keys == m_shownAttachments)
        return;
    m_shownAttachments = keys;
    qDeleteAll(m_thumbs);
    m_thumbs.clear();
    for (int i = 0; i < attachments.size(); ++i) {
        // A copy, because the model's list can change while the thumbnail exists.
        const api::Attachment a = attachments[i];
        const QString key = keys[i];
        auto* thumb = new AttachmentThumb(
            a, m_state.session()->api(), true,
            [this, key] {
                // By key: the list may have changed since this thumbnail was made.
                const QList<api::Attachment>& now = m_composer.attachments();
                for (int j = 0; j < now.size(); ++j) {
                    if (attachmentKey(now[j]) == key) {
                        m_composer.removeAttachment(j);
                        return;
                    }
                }
            },
            m_attachmentsRow);
        thumb->show();
        m_thumbs.append(thumb);
    }
    // The cast holds because the constructor creates m_attachmentsRow as a WrapRow.
    static_cast<WrapRow*>(m_attachmentsRow)->setItems(m_thumbs);
    m_attachmentsRow->setVisible(!m_thumbs.isEmpty());
}

void Composer::render() {
    m_render->done();
    renderAttachments();
    m_uploading->setVisible(m_composer.uploading());
    if (m_composer.mentionOpen()) {
        m_popup->render();
        // The popup gets a fixed height from its own preferred height on each render while it is
        // open.
        m_popup->setFixedHeight(m_popup->preferredHeight());
        m_popupRow->show();
    } else {
        m_popupRow->hide();
    }
    const bool may = m_composer.maySend();
    m_input->setEnabled(m_composer.inputEnabled());
    const QString hint = m_composer.hint();
    // The hint is replaced only when it differs, so an unchanged hint causes no repaint or refit.
    if (m_input->placeholderText() != hint) {
        m_input->setPlaceholderText(hint);
        // A hint that replaces one on show is not repainted by the text field itself.
        m_input->viewport()->update();
        fitInput();
    }
    const bool stop = m_composer.stopShown();
    // A button that hides or turns off while it holds the keyboard hands it to the input first,
    // not to the window's next widget (the top bar's user chip, which Enter opens).
    const bool sendGoes = m_send->hasFocus() && (stop || !may);
    const bool stopGoes = m_stop->hasFocus() && !stop;
    if ((sendGoes || stopGoes) && m_input->isEnabled())
        m_input->setFocus(Qt::OtherFocusReason);
    m_send->setVisible(!stop);
    m_send->setEnabled(may);
    m_stop->setVisible(stop);
}

// Paste is ignored while an upload runs. A clipboard service that throws counts as having no
// image. An image is sent only if it is non-empty and encodes to a non-empty PNG; any other case
// returns silently.
void Composer::handlePaste() {
    if (m_composer.uploading())
        return;
    QImage image;
    try {
        image = m_services.clipboardImage();
    } catch (...) {
        image = QImage(); // a clipboard that cannot be read holds no image
    }
    if (image.isNull() || image.width() == 0 || image.height() == 0)
        return;
    QByteArray png;
    QBuffer buffer(&png);
    buffer.open(QIODevice::WriteOnly);
    if (!image.save(&buffer, "PNG") || png.isEmpty())
        return;
    m_composer.uploadPasted(png);
}

void Composer::pickFiles() {
    if (m_composer.uploading())
        return;
    QPointer<Composer> self(this);
    // The QPointer guards the callback, which can run after the composer is gone, and an empty
    // selection uploads nothing.
    m_services.pickFiles(this, [self](QStringList paths) {
        if (self && !paths.isEmpty())
            self->m_composer.uploadFiles(paths);
    });
}

void Composer::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.fillRect(rect(), theme::color::surface);
    // A one-pixel divider along the top edge separates the composer from the timeline above.
    p.fillRect(QRect(0, 0, width(), 1), theme::color::divider);
}

} // namespace vantrel::workbench
