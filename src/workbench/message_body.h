#pragma once

#include "workbench/body_view.h"

namespace vantrel::workbench {

// One message's text: image file blocks become images, other file blocks go, and the rest is
// rendered as markdown (SafeMarkdown's style). Nothing at all (a zero-size box) when that leaves
// only blank text.
class MessageBody : public BodyView {
    Q_OBJECT
public:
    explicit MessageBody(const QString& text, QWidget* parent = nullptr);
    // A body from a timeline's cache (a recycled or delegate-backed view).
    explicit MessageBody(std::shared_ptr<RenderedBody> body, QWidget* parent = nullptr);

    QString text() const { return body()->text(); }
    bool isEmpty() const { return body()->isEmpty(); }
};

} // namespace vantrel::workbench
