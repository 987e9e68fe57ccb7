#pragma once

#include <QLabel>

namespace vantrel::workbench {

// One line of plain text cut with an ellipsis to the width it gets; text() stays the whole text
// (the tooltip shows it when cut).
class ElidedLabel : public QLabel {
    Q_OBJECT
public:
    explicit ElidedLabel(QWidget* parent = nullptr);
    explicit ElidedLabel(const QString& text, QWidget* parent = nullptr);

    QSize minimumSizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;
};

} // namespace vantrel::workbench
