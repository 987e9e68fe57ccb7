/*
 * Declares the spinner. Its timer is a child created in the constructor and deleted with the
 * widget, and m_angle holds the arc's start in degrees, from 0 to 354.
 */
#pragma once

#include "ui/theme.h"

#include <QColor>
#include <QWidget>

class QTimer;

namespace vantrel::ui {

// A small circular progress indicator: a rotating arc.
class Spinner : public QWidget {
    Q_OBJECT
public:
    explicit Spinner(QColor color, int diameter, qreal strokeWidth = theme::size::spinnerStroke,
                     QWidget* parent = nullptr);
    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent*) override;
    void showEvent(QShowEvent*) override;
    void hideEvent(QHideEvent*) override;

private:
    QColor m_color;
    int m_diameter;
    qreal m_stroke;
    int m_angle = 0;
    QTimer* m_timer;
};

} // namespace vantrel::ui
