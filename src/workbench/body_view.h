#pragma once

// A widget that shows one RenderedBody: shrink-wrapped to its content (height for width), its
// text selectable with the mouse and copyable (Ctrl+C), a tap on an image opens the full-window
// viewer. It follows the images of its body as they arrive, and shows its own text as plain
// text when the body fails. The context menu is left to the enclosing bubble or card.

#include "workbench/rendered_body.h"

#include <QWidget>
#include <functional>
#include <memory>

namespace vantrel::workbench {

class BodyView : public QWidget {
    Q_OBJECT
public:
    explicit BodyView(std::shared_ptr<RenderedBody> body, QWidget* parent = nullptr);
    ~BodyView() override;

    // Shows another body (a recycled view).
    void setBody(std::shared_ptr<RenderedBody> body);
    const std::shared_ptr<RenderedBody>& body() const { return m_body; }

    QString selectedText() const;
    RenderedBody::Selection selection() const { return m_selection; }
    void setSelection(const RenderedBody::Selection& selection);
    void selectAll();
    void clearSelection();

    // A tap on an image opens the full-window viewer unless a handler takes it.
    void setImageTapHandler(std::function<void(const QString& address)> handler);

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;
    bool hasHeightForWidth() const override;
    int heightForWidth(int width) const override;

signals:
    void selectionChanged();

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void focusOutEvent(QFocusEvent* event) override;

private:
    void imageFinished(const QString& address);
    void followRevision();

    std::shared_ptr<RenderedBody> m_body;
    int m_seenRevision = 0;
    RenderedBody::Selection m_selection;
    bool m_selecting = false;
    QString m_pressedImage;
    QPoint m_pressPoint;
    std::function<void(const QString&)> m_onImageTap;
    mutable int m_minimumFor = 0; // the width of the last minimum height given, 0 before any
};

} // namespace vantrel::workbench
