#pragma once

// The frame that the approval, task and inbox dialogs share: a modal white dialog with rounded
// corners, a title row, a content box of the dialog's own size and an action row whose last
// button is "关闭". The dialog keeps its insets from the edges of the window it is opened over,
// also when that window is resized while it shows; on a small window the content box gives up
// height and width first.

#include <QDialog>
#include <QSize>
#include <QStackedWidget>

class QHBoxLayout;
class QLabel;
class QPushButton;

namespace vantrel::panels {

class DialogFrame : public QDialog {
    Q_OBJECT
public:
    struct Geometry {
        QSize content;           // the content box at its full size; invalid: as its content asks
        int insetX = 24;         // the least gap to the window's left and right edges
        int insetY = 24;         // and to its top and bottom edges
        bool closeButton = true; // "关闭" ends the action row
    };

    DialogFrame(const QString& title, const Geometry& geometry, QWidget* parent = nullptr);

    QLabel* titleLabel() const { return m_title; }
    // The title row: the title, then whatever the dialog adds.
    QHBoxLayout* titleRow() const { return m_titleRow; }
    // The content box; the dialog gives it a layout.
    QWidget* contentBox() const { return m_content; }
    // Adds a button to the action row, before "关闭".
    void addAction(QPushButton* button);
    QPushButton* closeButton() const { return m_close; }

protected:
    void paintEvent(QPaintEvent* event) override;
    void showEvent(QShowEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    // The window beneath the dialog: a dialog opened over another one keeps its insets from the
    // main window, not from the dialog below.
    QWidget* owner() const;
    // Sizes the dialog to its content within the window's insets and centres it on the window.
    void fitToWindow();

    Geometry m_geometry;
    QLabel* m_title;
    QHBoxLayout* m_titleRow;
    QWidget* m_content;
    QHBoxLayout* m_actions;
    QPushButton* m_close = nullptr;
};

// What a content box (or a part of it) shows: a centred progress indicator while loading, a
// centred message (an empty list's text, a failed load), or the body.
class LoadingStack : public QStackedWidget {
    Q_OBJECT
public:
    enum class Page { Spinner, Message, Body };

    explicit LoadingStack(QWidget* parent = nullptr);

    void setBody(QWidget* body);
    QWidget* body() const { return m_body; }
    void showSpinner();
    void showMessage(const QString& text, const QColor& color);
    void showBody();
    Page page() const;
    QString message() const;

private:
    QWidget* m_spinnerPage;
    QLabel* m_message;
    QWidget* m_body = nullptr;
};

} // namespace vantrel::panels
