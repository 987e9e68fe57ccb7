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

} // namespace vantrel::education
