#pragma once

// The frame of the learning dashboards' dialogs (a title row, the content, a row of actions), the
// redo dialog with one exercise card, and the rows and labels those dialogs share.

#include "education_api/education_records.h"

#include <QFrame>
#include <QPointer>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

class QHBoxLayout;
class QLabel;
class QPushButton;
class QTextLayout;
class QVBoxLayout;

namespace vantrel::core {
class Session;
}

namespace vantrel::ui {
class Overlay;
}

namespace vantrel::workbench {
class RowButton;
}

namespace vantrel::education {

// A white dialog panel with rounded corners: the title, the content box and the actions at the
// bottom right. The content box is `contentWidth` wide (0: as wide as the window allows) and
// `contentHeight` high (0: as high as its content asks); on a small window it gives up height.
class LearningDialog : public QFrame {
    Q_OBJECT
public:
    LearningDialog(const QString& objectName, const QString& title, int contentWidth = 0,
                   int contentHeight = 0, QWidget* parent = nullptr);

    QHBoxLayout* titleRow() const { return m_titleRow; }
    void setTitle(const QString& title);
    QWidget* contentBox() const { return m_content; }
    // A text button, or the raised main action.
    QPushButton* addAction(const QString& objectName, const QString& text, bool raised = false);
    void addActionWidget(QWidget* widget);
    // Replaces what the content box shows (deleting the widget it showed).
    void setContent(QWidget* widget);
    // With a content height of 0: the widget whose height for the content's width is the
    // content's (a scrolling body).
    void setNaturalContent(QWidget* widget) { m_natural = widget; }

    // The content changed its size: the overlay places the panel again.
    void contentChanged();
    // Opens the panel over the window of `anyWidget`; a click outside it closes it.
    ui::Overlay* open(QWidget* anyWidget);
    ui::Overlay* overlay() const;

    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override;
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

private:
    int m_contentWidth;
    int m_contentHeight;
    QPointer<QWidget> m_natural;
    QWidget* m_shownContent = nullptr;
    QWidget* m_titleBox;
    QLabel* m_title;
    QHBoxLayout* m_titleRow;
    QWidget* m_content;
    QWidget* m_actions;
    QHBoxLayout* m_actionRow;
};

// The dialog of one exercise to answer again: a header with `title` and a close mark, a divider,
// and the answerable card. The card's request to the tutor closes this dialog, then reaches onAsk.
ui::Overlay* showRedoDialog(QWidget* anyWidget, std::shared_ptr<core::Session> session,
                            const Exercise& exercise, const QString& title,
                            std::function<void(QString)> onAsk);

// Plain text of at most `maxLines` lines, the last one cut with an ellipsis. Each line is as tall
// as the fonts that draw it need (a Latin descender beside Chinese text, a "____" blank), and the
// text is shown as given (ideographic spaces stay).
class ClampedLabel : public QWidget {
    Q_OBJECT
public:
    ClampedLabel(const QString& text, int maxLines, QWidget* parent = nullptr);
    ~ClampedLabel() override;
    QString text() const { return m_text; }
    void setText(const QString& text);
    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override;
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;
    void changeEvent(QEvent* event) override;

private:
    // Lays the shown lines out for `width`, one under the other (kept until the width, the text
    // or the font changes).
    void layOut(int width) const;
    int oneLineHeight() const;
    void forget();

    QString m_text;
    int m_maxLines;
    mutable int m_laidOutWidth = -1;
    mutable std::vector<std::unique_ptr<QTextLayout>> m_lines;
    mutable int m_height = 0;
    mutable int m_oneLine = -1;
};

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
