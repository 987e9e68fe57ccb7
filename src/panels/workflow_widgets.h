#pragma once

// Small widgets the approval, task and inbox dialogs build their cards from: wrapped plain text
// cut after a number of lines, cards that react to a tap, a text field that grows with its
// lines, the three button looks and a few line glyphs.

#include <QColor>
#include <QFont>
#include <QFrame>
#include <QIcon>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QString>

#include "platform/launcher.h"
#include "ui/buttons.h"
#include "ui/growing_text_edit.h"
#include "ui/theme.h"

class QScrollArea;

namespace vantrel::panels {

// Plain text that wraps (between words, or anywhere in a run without breaks), at most `maxLines`
// lines (0: no limit) with an ellipsis where it is cut, each line `lineHeight` times the font's.
class TextBlock : public QWidget {
    Q_OBJECT
public:
    struct Style {
        int pixelSize;
        QColor color;
        QFont::Weight weight = QFont::Normal;
        int maxLines = 0;
        qreal lineHeight = 1.0;
    };
    TextBlock(const QString& text, const Style& style, QWidget* parent = nullptr);

    QString text() const { return m_text; }
    void setText(const QString& text);
    const Style& style() const { return m_style; }
    // Whether the text is cut at the current width.
    bool isElided() const;

    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override;
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    struct Laid {
        QStringList lines;
        bool elided = false;
    };
    Laid lay(int width) const;
    int lineStep() const;
    QFont textFont() const;

    QString m_text;
    Style m_style;
};

// A card: a filled box with a border and rounded corners. A tappable card shows the pointer's
// hover and press, takes the keyboard focus, and emits clicked() on a click, Enter or Space.
class CardFrame : public QFrame {
    Q_OBJECT
public:
    struct Look {
        QColor background;
        QColor border;
        int radius;
    };
    CardFrame(const Look& look, bool tappable, QWidget* parent = nullptr);

    bool tappable() const { return m_tappable; }

signals:
    void clicked();

protected:
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void enterEvent(QEnterEvent* event) override;
    void leaveEvent(QEvent* event) override;

private:
    Look m_look;
    bool m_tappable;
    bool m_hovered = false;
    bool m_pressed = false;
};

// A note field of the dialogs: the shared growing input with a hint, on the muted surface.
class GrowingTextEdit : public ui::GrowingTextEdit {
    Q_OBJECT
public:
    GrowingTextEdit(const QString& hint, int minLines, int maxLines, QWidget* parent = nullptr);
};

using ui::ButtonLook;
using ui::makeButton;

// A frameless, transparent scroll area that scrolls `content` vertically only.
QScrollArea* verticalScroll(QWidget* content, QWidget* parent = nullptr);

// Line glyphs of the dialogs.
enum class Glyph { Search, Download, Chevron, OpenInNew };
QIcon glyphIcon(Glyph glyph, const QColor& color, int size);

// "1.5 KB": a size in bytes divided by 1024, one decimal.
QString kilobytes(qint64 bytes);

// Whether `address` is a web address the external browser may open (the launcher's test).
using platform::isWebAddress;

} // namespace vantrel::panels
