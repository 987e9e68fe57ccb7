#pragma once

// The indicator of a reply that is still streaming: three dots that rise and brighten in turn,
// a third of a 1.2 s period apart. The clock runs only while the view is shown. Its size is fixed:
// add it to a layout with an alignment, so that it does not narrow the layout around it.

#include <QColor>
#include <QWidget>

class QVariantAnimation;

namespace vantrel::workbench {

class TypingDots : public QWidget {
    Q_OBJECT
public:
    static constexpr int kPeriodMs = 1200;

    explicit TypingDots(QColor color, QWidget* parent = nullptr);

    // Dot i (0 to 2) at phase t in [0, 1): how far it is moved up (pixels; negative is down) and
    // its opacity.
    struct Dot {
        qreal rise;
        qreal opacity;
    };
    static Dot dot(qreal phase, int index);

    qreal phase() const { return m_phase; }
    // Holds the dots at a phase (still pictures).
    void setPhase(qreal phase);
    bool isRunning() const;

    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;

private:
    QColor m_color;
    qreal m_phase = 0;
    QVariantAnimation* m_clock;
};

} // namespace vantrel::workbench
