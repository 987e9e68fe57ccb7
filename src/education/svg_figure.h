#pragma once

// An exercise's figure: SVG text from the server, drawn only from its own bytes (cleaned by
// ui/image_decoding.h).

#include <QByteArray>
#include <QScrollArea>
#include <QSize>
#include <QWidget>
#include <memory>

class QSvgRenderer;

namespace vantrel::education {

// The drawing, at its own size or scaled down to the width it is given (never up), centred.
class SvgFigure : public QWidget {
    Q_OBJECT
public:
    explicit SvgFigure(const QByteArray& svg, QWidget* parent = nullptr);
    ~SvgFigure() override;

    bool isValid() const;
    QSize naturalSize() const;
    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override;
    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    std::unique_ptr<QSvgRenderer> m_renderer;
};

// The white bordered box around a figure: as tall as the drawing up to the figure box's limit,
// scrolling vertically when the drawing is taller.
class FigureBox : public QScrollArea {
    Q_OBJECT
public:
    explicit FigureBox(const QByteArray& svg, QWidget* parent = nullptr);

    SvgFigure* figure() const { return m_figure; }
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    int boxHeightFor(int width) const;

    SvgFigure* m_figure;
};

} // namespace vantrel::education
