#pragma once

// Small pieces the learning screens share: plain-text labels, chips, buttons that show a spinner
// while their action runs, and a text input that grows up to a number of lines.

#include <QColor>
#include <QLabel>
#include <QLayout>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QString>

namespace vantrel::ui {
class Spinner;
}

namespace vantrel::education {

// A word-wrapped label that shows server text as plain text.
QLabel* plainLabel(const QString& text, QWidget* parent = nullptr);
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

// A multi-line input as tall as its text, from one line up to `maxLines`, scrolling beyond.
class GrowingTextEdit : public QPlainTextEdit {
    Q_OBJECT
public:
    GrowingTextEdit(int maxLines, QWidget* parent = nullptr);
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    void changeEvent(QEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    int heightFor(int lines) const;
    void fit();

    int m_maxLines;
};

// Lays its items out left to right and wraps them onto further lines when the width runs out.
// With `lastRight`, the last item sits at the right edge of its line.
class FlowLayout : public QLayout {
public:
    FlowLayout(QWidget* parent, int hSpacing, int vSpacing, bool lastRight = false);
    ~FlowLayout() override;

    void addItem(QLayoutItem* item) override;
    int count() const override { return static_cast<int>(m_items.size()); }
    QLayoutItem* itemAt(int index) const override { return m_items.value(index); }
    QLayoutItem* takeAt(int index) override;
    Qt::Orientations expandingDirections() const override { return {}; }
    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override { return arrange(QRect(0, 0, width, 0), false); }
    void setGeometry(const QRect& rect) override;
    QSize sizeHint() const override;
    QSize minimumSize() const override;

private:
    int arrange(const QRect& rect, bool apply) const;

    QList<QLayoutItem*> m_items;
    int m_hSpacing;
    int m_vSpacing;
    bool m_lastRight;
};

// One line of text cut with an ellipsis when it does not fit.
class ElidedLabel : public QWidget {
    Q_OBJECT
public:
    explicit ElidedLabel(const QString& text, QWidget* parent = nullptr);
    QString text() const { return m_text; }
    void setText(const QString& text);
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QString m_text;
};

} // namespace vantrel::education
