/*
 * Builds a Markdown body from the text and names the widget for style sheets.
 */
#include "workbench/safe_markdown.h"

namespace vantrel::workbench {

SafeMarkdown::SafeMarkdown(const QString& text, QWidget* parent)
    : BodyView(RenderedBody::create(RenderedBody::Kind::Markdown, text), parent) {
    setObjectName(QStringLiteral("safeMarkdown"));
}

} // namespace vantrel::workbench
