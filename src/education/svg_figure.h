#pragma once

// An exercise's figure: SVG text from the server, drawn only from its own bytes (cleaned by
// ui/image_decoding.h) and only when it asks for a sane size.

#include <QByteArray>
#include <QScrollArea>
#include <QSize>
#include <QWidget>
#include <memory>

class QLabel;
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
// scrolling vertically when the drawing is taller; a figure that cannot be drawn shows one grey
// line, "图形无法显示", instead.
class FigureBox : public QScrollArea {
    Q_OBJECT
public:
    explicit FigureBox(const QByteArray& svg, QWidget* parent = nullptr);

    // None when the figure cannot be drawn.
    SvgFigure* figure() const { return m_figure; }
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    int naturalWidth() const;
    int boxHeightFor(int width) const;

    SvgFigure* m_figure;
    QLabel* m_fallback = nullptr;
};

} // namespace vantrel::education
