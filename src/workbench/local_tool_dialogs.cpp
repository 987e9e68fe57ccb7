#include "workbench/local_tool_dialogs.h"

#include "ui/icons.h"
#include "ui/theme.h"

#include <QAbstractTextDocumentLayout>
#include <QCloseEvent>
#include <QFontDatabase>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScrollBar>
#include <QTextBlock>
#include <QTextLayout>
#include <QVBoxLayout>
#include <algorithm>
#include <cmath>
#include <utility>

namespace vantrel::workbench {

using namespace ui::theme;

namespace {

// The most lines the confirmation's heading and rationale take before they scroll.
constexpr int kHeadingLines = 3;
constexpr int kRationaleLines = 3;

QFont monospace() {
    QFont f = QFontDatabase::systemFont(QFontDatabase::FixedFont);
    f.setPixelSize(font::small);
    return f;
}

// The frame of both dialogs: the terminal mark before the title, the dialog's own buttons.
ui::DialogFrame::Geometry commandGeometry() {
    ui::DialogFrame::Geometry g;
    g.closeButton = false;
    return g;
}

void markTitle(ui::DialogFrame* dialog) {
    auto* icon = new QLabel(dialog);
    icon->setPixmap(ui::icon(QStringLiteral("terminal"), color::textTitle, size::dialogIcon)
                        .pixmap(size::dialogIcon, size::dialogIcon));
    dialog->titleRow()->insertWidget(0, icon);
    dialog->titleRow()->setStretchFactor(dialog->titleLabel(), 1);
}

// A character that draws nothing or moves the text around it: control characters other than tab
// and line feed, format characters (zero-width and bidirectional marks among them), line and
// paragraph separators, and the other characters that are invisible by default.
bool hidden(char32_t c) {
    if (c == U'\t' || c == U'\n')
        return false;
    switch (QChar::category(c)) {
    case QChar::Other_Control:
    case QChar::Other_Format:
    case QChar::Other_Surrogate:
    case QChar::Separator_Line:
    case QChar::Separator_Paragraph:
        return true;
    default:
        break;
    }
    return c == 0x034F || c == 0x115F || c == 0x1160 || c == 0x17B4 || c == 0x17B5 ||
           (c >= 0x180B && c <= 0x180F) || c == 0x3164 || (c >= 0xFE00 && c <= 0xFE0F) || c == 0xFFA0 ||
           (c >= 0x1D173 && c <= 0x1D17A) || (c >= 0xE0000 && c <= 0xE0FFF);
}

// Runs of blanks longer than this on one line, and more blank lines in a row than this, show as
// a mark with their length: anything shorter reads as written (indentation, paragraphs) and
// cannot push the rest of the text out of sight.
constexpr qsizetype kBlankRun = 8;
constexpr int kBlankLines = 2;

// A character that shows as empty room on its line: a tab or any space character.
bool blank(QChar c) {
    return c == QLatin1Char('\t') || c.category() == QChar::Separator_Space;
}

// The lines of blanks only that start at `from` (the start of a line), each ended by a line
// feed: how many there are, and where the text goes on after them.
std::pair<int, qsizetype> blankLines(const QString& text, qsizetype from) {
    int lines = 0;
    qsizetype end = from;
    for (qsizetype i = from; i < text.size(); ++i) {
        if (text[i] == QLatin1Char('\n')) {
            ++lines;
            end = i + 1;
        } else if (!blank(text[i])) {
            break;
        }
    }
    return {lines, end};
}

QString blankRunMark(QStringView run) {
    const bool spaces = std::all_of(run.begin(), run.end(), [](QChar c) { return c == QLatin1Char(' '); });
    const bool tabs = std::all_of(run.begin(), run.end(), [](QChar c) { return c == QLatin1Char('\t'); });
    const QString name = spaces ? QStringLiteral("空格")
                         : tabs ? QStringLiteral("制表符")
                                : QStringLiteral("空白");
    return QStringLiteral("<%1×%2>").arg(name).arg(run.size());
}

} // namespace

QList<ShownPiece> shownPieces(const QString& text) {
    QList<ShownPiece> pieces;
    qsizetype plainStart = 0;
    const auto markAt = [&](qsizetype at, qsizetype resume, const QString& mark) {
        if (at > plainStart)
            pieces.append({text.sliced(plainStart, at - plainStart), false});
        pieces.append({mark, true});
        plainStart = resume;
    };
    for (qsizetype i = 0; i < text.size();) {
        const qsizetype at = i;
        if (at == 0 || text[at - 1] == QLatin1Char('\n')) {
            const auto [lines, after] = blankLines(text, at);
            if (lines > kBlankLines) {
                // On a line of its own: the line feed after the mark stands for the last one.
                markAt(at, after - 1, QStringLiteral("<空行×%1>").arg(lines));
                i = after;
                continue;
            }
        }
        if (blank(text[at])) {
            qsizetype end = at;
            while (end < text.size() && blank(text[end]))
                ++end;
            if (end - at > kBlankRun)
                markAt(at, end, blankRunMark(QStringView(text).sliced(at, end - at)));
            i = end;
            continue;
        }
        char32_t c = text[i++].unicode();
        if (QChar::isHighSurrogate(c) && i < text.size() && text[i].isLowSurrogate())
            c = QChar::surrogateToUcs4(char16_t(c), text[i++].unicode());
        if (hidden(c))
            markAt(at, i, QStringLiteral("<U+%1>").arg(quint32(c), 4, 16, QLatin1Char('0')).toUpper());
    }
    if (plainStart < text.size())
        pieces.append({text.sliced(plainStart), false});
    return pieces;
}

namespace {

// Read-only text as tall as it is up to `maxHeight`, scrolling beyond, in whole lines. The height
// is measured line by line in pixels, so that a line set in a taller fallback font (Chinese in a
// Latin font) is not cut off.
class TextBox : public QPlainTextEdit {
public:
    TextBox(int maxHeight, QWidget* parent) : QPlainTextEdit(parent), m_maxHeight(maxHeight) {
        setReadOnly(true);
        setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
        setTabChangesFocus(true);
        setFixedWidth(size::commandOutputWidth);
        setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
        connect(document()->documentLayout(), &QAbstractTextDocumentLayout::documentSizeChanged, this,
                &TextBox::fit);
    }

protected:
    void changeEvent(QEvent* event) override {
        QPlainTextEdit::changeEvent(event);
        if (event->type() == QEvent::StyleChange || event->type() == QEvent::FontChange)
            fit();
    }
    void showEvent(QShowEvent* event) override {
        QPlainTextEdit::showEvent(event);
        fit();
    }
    void resizeEvent(QResizeEvent* event) override {
        QPlainTextEdit::resizeEvent(event);
        fit();
    }

private:
    void fit() {
        // What the frame and the style's padding take around the text.
        const int chrome = qMax(0, height() - viewport()->height());
        const qreal margin = document()->documentMargin();
        const qreal room = m_maxHeight - chrome - 2 * margin;
        // Whole lines from the top, as many as there is room for (one at least).
        qreal shown = 0;
        int lines = 0;
        bool scrolls = false;
        for (QTextBlock block = document()->firstBlock(); block.isValid() && !scrolls; block = block.next()) {
            blockBoundingRect(block); // lays the block out
            const QTextLayout* layout = block.layout();
            for (int i = 0; i < layout->lineCount() && !scrolls; ++i) {
                const qreal line = layout->lineAt(i).height();
                scrolls = lines > 0 && shown + line > room;
                if (!scrolls) {
                    shown += line;
                    ++lines;
                }
            }
        }
        // Below the last whole line, the next one's top would show where the bottom margin is.
        const int wanted = qMin(m_maxHeight, int(std::ceil(shown + (scrolls ? 1 : 2) * margin)) + chrome);
        if (wanted != height())
            setFixedHeight(wanted);
        setVerticalScrollBarPolicy(scrolls ? Qt::ScrollBarAsNeeded : Qt::ScrollBarAlwaysOff);
    }

    int m_maxHeight;
};

// The height of `lines` lines of `font`, with room for lines set in a taller fallback font.
int linesHigh(const QFont& font, int lines) {
    return lines * QFontMetrics(font).lineSpacing() * 5 / 4;
}

// A box of at most `maxHeight` pixels that shows `text` as shownPieces gives it, the marks in the
// danger colour: long words break anywhere so that nothing leaves the box sideways, and lines run
// left to right whatever the text.
TextBox* textBox(const QString& text, const QFont& font, int maxHeight, QWidget* parent) {
    auto* box = new TextBox(maxHeight, parent);
    box->setFont(font);
    box->setLayoutDirection(Qt::LeftToRight);
    box->setLineWrapMode(QPlainTextEdit::WidgetWidth);
    QTextDocument* document = box->document();
    document->setUndoRedoEnabled(false);
    QTextOption option = document->defaultTextOption();
    option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
    option.setTextDirection(Qt::LeftToRight);
    document->setDefaultTextOption(option);

    QTextCharFormat plain;
    QTextCharFormat mark;
    mark.setForeground(color::danger);
    mark.setBackground(color::dangerBackground);
    QTextBlockFormat leftToRight;
    leftToRight.setLayoutDirection(Qt::LeftToRight);
    QTextCursor cursor(document);
    cursor.beginEditBlock();
    cursor.setBlockFormat(leftToRight); // the blocks that the line breaks start inherit it
    for (const ShownPiece& piece : shownPieces(text))
        cursor.insertText(piece.text, piece.mark ? mark : plain);
    cursor.endEditBlock();
    box->moveCursor(QTextCursor::Start);
    return box;
}

QString buttonStyle(bool raised) {
    if (raised)
        return QStringLiteral("QPushButton { background: %1; color: %2; border: none; border-radius: %3;"
                              " padding: 6px 18px; font-size: %4; }"
                              "QPushButton:hover { background: %5; }"
                              "QPushButton:focus { outline: none; border: 2px solid %6; }")
            .arg(css(color::brand), css(color::textOnBrand), px(radius::control), px(font::input),
                 css(color::brandHover), css(color::brandBorder));
    return QStringLiteral("QPushButton { background: transparent; color: %1; border: 2px solid transparent;"
                          " border-radius: %2; padding: 6px 14px; font-size: %3; }"
                          "QPushButton:hover { background: %4; }"
                          "QPushButton:focus { border: 2px solid %5; }")
        .arg(css(color::brand), px(radius::control), px(font::input), css(color::brandTint),
             css(color::brandBorder));
}

} // namespace

LocalToolConfirmDialog::LocalToolConfirmDialog(const device::LocalToolInvoke& invoke, QWidget* parent)
    : DialogFrame(QStringLiteral("本机执行请求"), commandGeometry(), parent), m_invoke(invoke) {
    setObjectName(QStringLiteral("localToolConfirmDialog"));
    markTitle(this);
    auto* layout = new QVBoxLayout(contentBox());
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);

    // What the request says and what will run, each in a box of bounded height that scrolls, so
    // that no text can push the rest of the dialog or its buttons off the screen.
    QFont headingFont = font();
    headingFont.setPixelSize(font::input);
    headingFont.setWeight(QFont::DemiBold);
    auto* heading = textBox(invoke.title(), headingFont, linesHigh(headingFont, kHeadingLines), this);
    heading->setObjectName(QStringLiteral("localToolHeading"));
    heading->document()->setDocumentMargin(0);
    heading->setStyleSheet(QStringLiteral("QPlainTextEdit#localToolHeading { background: transparent;"
                                          " color: %1; border: none; }")
                               .arg(css(color::textTitle)));
    layout->addWidget(heading);

    const QString rationale = invoke.rationale.value_or(QString());
    if (!rationale.isEmpty()) {
        layout->addSpacing(space::s);
        QFont small = font();
        small.setPixelSize(font::small);
        auto* why = textBox(rationale, small, linesHigh(small, kRationaleLines), this);
        why->setObjectName(QStringLiteral("localToolRationale"));
        why->document()->setDocumentMargin(0);
        why->setStyleSheet(QStringLiteral("QPlainTextEdit#localToolRationale { background: transparent;"
                                          " color: %1; border: none; }")
                               .arg(css(color::textTertiary)));
        layout->addWidget(why);
    }

    // What will run: the built-in script for a disk clean-up, else the request's command.
    const QString script = invoke.script();
    if (!script.isEmpty()) {
        layout->addSpacing(space::m);
        const int padding = 10;
        auto* box = textBox(script, monospace(), size::commandOutputHeight, this);
        box->setObjectName(QStringLiteral("localToolCommand"));
        box->setStyleSheet(QStringLiteral("QPlainTextEdit#localToolCommand { background: %1; color: %2;"
                                          " border: none; border-radius: %3; padding: %4px; }")
                               .arg(css(color::surfaceSunken), css(color::textTitle), px(radius::control))
                               .arg(padding));
        layout->addWidget(box);
    }

    m_reject = new QPushButton(QStringLiteral("拒绝"), this);
    m_reject->setObjectName(QStringLiteral("rejectButton"));
    m_run = new QPushButton(QStringLiteral("执行"), this);
    m_run->setObjectName(QStringLiteral("runButton"));
    for (QPushButton* b : {m_reject, m_run}) {
        b->setAutoDefault(false);
        b->setDefault(false);
        b->setCursor(Qt::PointingHandCursor);
    }
    m_reject->setStyleSheet(buttonStyle(false));
    m_run->setStyleSheet(buttonStyle(true));
    addAction(m_reject);
    addAction(m_run);

    connect(m_reject, &QPushButton::clicked, this, [this] { answer(false); });
    connect(m_run, &QPushButton::clicked, this, [this] { answer(true); });
}

void LocalToolConfirmDialog::answer(bool run) {
    if (m_answered)
        return;
    m_answered = true;
    done(run ? QDialog::Accepted : QDialog::Rejected);
    if (run)
        emit approved();
    else
        emit refused();
}

void LocalToolConfirmDialog::reject() {
    // Only "拒绝" refuses.
}

void LocalToolConfirmDialog::closeEvent(QCloseEvent* event) {
    if (!m_answered)
        event->ignore();
    else
        DialogFrame::closeEvent(event);
}

// Enter answers nothing: neither button is a default one, and the dialog takes no Enter itself.
void LocalToolConfirmDialog::keyPressEvent(QKeyEvent* event) {
    switch (event->key()) {
    case Qt::Key_Return:
    case Qt::Key_Enter:
    case Qt::Key_Escape:
        event->accept();
        return;
    default:
        DialogFrame::keyPressEvent(event);
    }
}

void LocalToolConfirmDialog::showEvent(QShowEvent* event) {
    DialogFrame::showEvent(event);
    m_reject->setFocus(Qt::OtherFocusReason);
}

LocalToolProgressDialog::LocalToolProgressDialog(QWidget* parent)
    : DialogFrame(QStringLiteral("本机执行中…"), commandGeometry(), parent) {
    setObjectName(QStringLiteral("localToolProgressDialog"));
    markTitle(this);
    m_title = titleLabel();
    m_title->setObjectName(QStringLiteral("localToolTitle"));
    auto* layout = new QVBoxLayout(contentBox());
    layout->setContentsMargins(0, 0, 0, 0);

    m_output = new QPlainTextEdit(this);
    m_output->setObjectName(QStringLiteral("localToolOutput"));
    m_output->setReadOnly(true);
    m_output->setTextInteractionFlags(Qt::TextSelectableByMouse);
    m_output->setFont(monospace());
    m_output->setFixedSize(size::commandOutputWidth, size::commandOutputHeight);
    m_output->setStyleSheet(QStringLiteral("QPlainTextEdit { background: %1; color: %2; border: none;"
                                           " border-radius: %3; padding: 6px; }")
                                .arg(css(color::surfaceSunken), css(color::textTitle), px(radius::control)));
    layout->addWidget(m_output);

    auto* close = new QPushButton(QStringLiteral("关闭"), this);
    close->setObjectName(QStringLiteral("closeButton"));
    close->setAutoDefault(false);
    close->setStyleSheet(buttonStyle(false));
    addAction(close);
    connect(close, &QPushButton::clicked, this, &QDialog::accept);
}

// The newest output stays in view as the text grows.
void LocalToolProgressDialog::append(const QString& piece) {
    QTextCursor end(m_output->document());
    end.movePosition(QTextCursor::End);
    end.insertText(piece);
    m_output->verticalScrollBar()->setValue(m_output->verticalScrollBar()->maximum());
}

void LocalToolProgressDialog::finish(int exitCode) {
    const QString text = QStringLiteral("本机执行完成（退出码 %1）").arg(exitCode);
    m_title->setText(text);
    setWindowTitle(text);
}

QString LocalToolProgressDialog::title() const {
    return m_title->text();
}

QString LocalToolProgressDialog::output() const {
    return m_output->toPlainText();
}

} // namespace vantrel::workbench
