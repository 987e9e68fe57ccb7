#include "workbench/state/inline_images.h"

#include <QRegularExpression>

namespace vantrel::workbench {

bool hasInlineFileImage(const QString& text) {
    static const QRegularExpression block(
        QStringLiteral(R"(<file\s+name=["']([^"']+)["']\s+type=["']image/[a-zA-Z0-9.+\-]+["']\s*>)"
                       R"([A-Za-z0-9+/=\s]{100,}?</file>)"),
        QRegularExpression::CaseInsensitiveOption);
    return text.contains(block);
}

} // namespace vantrel::workbench
