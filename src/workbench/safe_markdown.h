#pragma once

#include "workbench/body_view.h"

namespace vantrel::workbench {

// Markdown already cleaned by its caller, rendered with the message style: headings, inline code,
// code boxes, quote bars, tables, list indents, images from data and http(s) addresses; "…" for
// an empty text; the text as plain text when building fails.
class SafeMarkdown : public BodyView {
    Q_OBJECT
public:
    explicit SafeMarkdown(const QString& text, QWidget* parent = nullptr);

    QString text() const { return body()->text(); }
};

} // namespace vantrel::workbench
