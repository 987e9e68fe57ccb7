/*
 * Turns image file blocks in chat text into markdown data images and classifies image addresses.
 * inlineFileImages copies the text between image-block matches, converts each match with a long
 * enough payload, then removes every remaining file block and cuts off a trailing block whose
 * closing tag has not arrived yet.
 */
#include "workbench/state/inline_images.h"

#include <QRegularExpression>

namespace vantrel::workbench {

namespace {

using RE = QRegularExpression;
constexpr auto CI = QRegularExpression::CaseInsensitiveOption;
// Counted after whitespace is stripped from the payload.
constexpr qsizetype kMinImagePayload = 100;

} // namespace

QString inlineFileImages(const QString& input) {
    static const RE image(
        QStringLiteral(R"(<file\s+name=["']([^"']+)["']\s+type=["'](image/[a-zA-Z0-9.+\-]+)["']\s*>)"
                       R"(([A-Za-z0-9+/=\s]+?)</file>)"),
        CI);
    static const RE whiteSpace(QStringLiteral(R"(\s+)"));
    static const RE fileBlock(QStringLiteral(R"(<file\b[^>]*>[\s\S]*?</file>)"), CI);
    static const RE opening(QStringLiteral(R"(<file(?=[\s>]))"), CI);

    QString text;
    text.reserve(input.size());
    qsizetype pos = 0;
    auto it = image.globalMatch(input);
    while (it.hasNext()) {
        const auto m = it.next();
        // Keeps the text before this match; a match whose payload is too short adds nothing, so it
        // vanishes.
        text += QStringView(input).mid(pos, m.capturedStart() - pos);
        QString payload = m.captured(3);
        payload.remove(whiteSpace);
        if (payload.size() >= kMinImagePayload)
            text += QStringLiteral("\n\n![](data:") + m.captured(2) + QStringLiteral(";base64,") + payload +
                    QStringLiteral(")\n\n");
        pos = m.capturedEnd();
    }
    text += QStringView(input).mid(pos);

    // Runs after the conversion, so only non-image blocks and unclosed matches remain to be
    // removed.
    text.remove(fileBlock);

    // A block still arriving on a stream stays hidden until it is complete.
    const qsizetype lastOpening = text.lastIndexOf(opening);
    if (lastOpening >= 0 && text.indexOf(QLatin1String("</file>"), lastOpening, Qt::CaseInsensitive) < 0)
        text.truncate(lastOpening);
    return text;
}

bool hasInlineFileImage(const QString& text) {
    static const RE image(
        QStringLiteral(R"(<file\s+name=["']([^"']+)["']\s+type=["']image/[a-zA-Z0-9.+\-]+["']\s*>)"
                       R"([A-Za-z0-9+/=\s]{100,}?</file>)"),
        CI);
    return image.match(text).hasMatch();
}

bool isSvgUrl(const QString& address) {
    QString path = address.toLower();
    // Drops the query, then the fragment: "A.SVG?x#y" becomes "a.svg".
    path = path.left(path.indexOf(QLatin1Char('?')) < 0 ? path.size() : path.indexOf(QLatin1Char('?')));
    path = path.left(path.indexOf(QLatin1Char('#')) < 0 ? path.size() : path.indexOf(QLatin1Char('#')));
    return path.endsWith(QLatin1String(".svg"));
}

bool isDataAddress(const QString& address) {
    return address.startsWith(QLatin1String("data:"), Qt::CaseInsensitive);
}


} // namespace vantrel::workbench
