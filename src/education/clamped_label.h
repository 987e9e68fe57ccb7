#pragma once

#include <QString>
#include <QWidget>
#include <memory>
#include <vector>

class QTextLayout;

namespace vantrel::education {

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

} // namespace vantrel::education
