#pragma once

// Small pieces the learning screens share: chips, the frame of their dialogs and their buttons,
// buttons that show a spinner while their action runs, dense list rows, and the loading, empty and
// failed states of a list.

#include "ui/dialog_frame.h"

#include <QColor>
#include <QIcon>
#include <QLabel>
#include <QLayout>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScrollArea>
#include <QString>

namespace vantrel::ui {
class Spinner;
}

namespace vantrel::workbench {
class RowButton;
}

namespace vantrel::education {

// A small rounded chip.
QLabel* chipLabel(const QString& text, const QColor& background, const QColor& foreground,
                  QWidget* parent = nullptr);
// A thin horizontal line.
QWidget* dividerLine(QWidget* parent = nullptr);

// Style sheets of the learning screens' buttons (for a QPushButton with that object name).
QString primaryButtonStyle(const QString& objectName);
QString secondaryButtonStyle(const QString& objectName);
QString linkButtonStyle(const QString& objectName);
// Inputs of the learning screens (line and multi-line).
QString inputStyle();

// The panel of a dialog that shows exercise cards under a header and a divider (the exercise
// sheet, the redo dialog): white with rounded corners, as tall as its header and its scrolling
// cards at the width it is given, up to `maxSize`. It follows the cards: when they change (a
// verdict shows) the overlay places it again, so that it grows to its limit and scrolls beyond.
class CardPanel : public QFrame {
public:
    CardPanel(const QString& objectName, QSize maxSize, QWidget* parent = nullptr);
    // The header above the divider and the scroll area of the cards, both in the panel's layout.
    void setParts(QWidget* header, QScrollArea* scroll);

    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override;
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    QSize m_max;
    QWidget* m_header = nullptr;
    QScrollArea* m_scroll = nullptr;
};

// The learning dialogs open inside the window: their content box `width` wide (0: as wide as the
// window allows) and `height` high (0: as high as its content asks), "关闭" last unless they have
// their own way out.
ui::DialogFrame::Geometry learningGeometry(int width, int height, bool closeButton = true);
// A button of a learning dialog's action row: a text button, or the raised main action.
QPushButton* actionButton(const QString& objectName, const QString& text, bool raised, QWidget* parent);

// A button that shows a small spinner in place of its text while busy (and is then disabled).
class BusyButton : public QPushButton {
    Q_OBJECT
public:
    BusyButton(const QString& text, const QColor& spinnerColor, QWidget* parent = nullptr);

    void setLabel(const QString& text);
    QString label() const { return m_label; }
    // Busy: the spinner alone, or beside `busyLabel` when one is given.
    void setBusy(bool busy, const QString& busyLabel = {});
    // What the button reads right now.
    QString shownText() const { return m_busy ? m_busyLabel : m_label; }
    bool busy() const { return m_busy; }
    // Disabled for a reason of the caller's, besides being busy.
    void setBlocked(bool blocked);

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    void update_();
    void placeSpinner();
    QRect busyTextRect() const;

    QString m_label;
    QString m_busyLabel;
    ui::Spinner* m_spinner;
    bool m_busy = false;
    bool m_blocked = false;
};

class ClampedLabel;

// The mark of an attempt's result: an open check circle (no verdict), a filled green check
// (right) or a red cross (wrong).
QIcon resultIcon(std::optional<bool> isCorrect, int size);

// A dense row: the leading widget, a title (13 px, `titleLines` lines at most) above a subtitle
// (11 px), then the trailing widgets. Clickable rows are buttons.
struct DenseRow {
    QWidget* widget = nullptr;
    workbench::RowButton* button = nullptr; // clickable rows only
    ClampedLabel* title = nullptr;
    QLabel* subtitle = nullptr;
    QHBoxLayout* row = nullptr;
};
DenseRow denseRow(QWidget* leading, const QString& title, const QString& subtitle, int titleLines,
                  bool clickable, QWidget* parent);
// A small icon as a label (a row's leading or trailing mark).
QLabel* iconLabel(const QIcon& icon, int size, QWidget* parent);

// A centred grey text, a centred spinner, a red error line.
QWidget* centredText(const QString& text, const char* objectName, QWidget* parent);
QWidget* centredSpinner(QWidget* parent);
QLabel* errorLabel(const QString& text, QWidget* parent, int fontSize);
// A list's failure in place of the list: its error line at the top.
QWidget* topErrorBox(const QString& text, QWidget* parent);

// A scroll area with no frame whose body is `body`.
QWidget* scrolling(QWidget* body, QWidget* parent, const char* objectName);

} // namespace vantrel::education
