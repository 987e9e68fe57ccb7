#pragma once

#include <QPlainTextEdit>

namespace vantrel::ui {

// A multi-line input as tall as its text, from `minLines` up to `maxLines`, scrolling beyond.
// Tab moves the focus on. Its height follows the font and the frame its style sheet gives it.
class GrowingTextEdit : public QPlainTextEdit {
    Q_OBJECT
public:
    GrowingTextEdit(int minLines, int maxLines, QWidget* parent = nullptr);
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    void changeEvent(QEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    int heightFor(int lines) const;
    void fit();

    int m_minLines;
    int m_maxLines;
};

} // namespace vantrel::ui
