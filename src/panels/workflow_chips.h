#pragma once

// The shared pills and chips of the approval, task and inbox dialogs, drawn from the values of
// workflow_vocab.h: status tags, priority chips, label-and-value chips, the count pill, the
// event mark and the thin progress bar.

#include "panels/workflow_vocab.h"

#include <QLabel>
#include <QWidget>

namespace vantrel::panels {

// A status tag: 12 px text on its colour, radius 10, 8 px left and right, 2 px above and below.
QLabel* pillLabel(const Pill& pill, QWidget* parent = nullptr);
// Gives an existing label the look and text of `pill` (a title row's tag that follows a reload).
void applyPill(QLabel* label, const Pill& pill);

// The priority chip: 11 px semi-bold, radius 8, 7 px left and right, 2 px above and below.
QLabel* priorityChipLabel(const Pill& chip, QWidget* parent = nullptr);

// The label-and-value chip, one line: the label and two blanks in 11 px, the value in 12 px
// semi-bold, radius 8, 8 px left and right, 3 px above and below. A value that does not fit the
// width it is given is cut with an ellipsis.
class MetaChipView : public QWidget {
    Q_OBJECT
public:
    explicit MetaChipView(MetaChip chip, QWidget* parent = nullptr);

    const MetaChip& chip() const { return m_chip; }
    QString text() const { return m_chip.text(); }

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QFont labelFont() const;
    QFont valueFont() const;

    MetaChip m_chip;
};

// The count pill of a title row: the number and its word, 12 px semi-bold, radius 10, 9 px left
// and right, 2 px above and below.
class CountPill : public QLabel {
    Q_OBJECT
public:
    CountPill(const QString& word, QWidget* parent = nullptr);
    void setCount(qsizetype count);

private:
    QString m_word;
};

// An inbox event's mark: the glyph at 18 px, centred in a 38 × 38 square of its background with
// radius 10.
class EventMarkView : public QWidget {
    Q_OBJECT
public:
    explicit EventMarkView(Pill mark, QWidget* parent = nullptr);
    const Pill& mark() const { return m_mark; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    Pill m_mark;
};

// A thin bar filled to a fraction between 0 and 1 (blue on the border grey).
class ProgressLine : public QWidget {
    Q_OBJECT
public:
    explicit ProgressLine(double fraction, QWidget* parent = nullptr);
    double fraction() const { return m_fraction; }

    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    double m_fraction;
};

// A progress percentage as the fraction of a bar: progress / 100, held between 0 and 1.
double progressFraction(qint64 progress);

} // namespace vantrel::panels
