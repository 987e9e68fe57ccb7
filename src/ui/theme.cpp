/*
 * Builds the theme's font fallback lists and the style-sheet text for colours, lengths and the
 * slim scroll bar, and installs the application-wide font and palette. css() and px() turn theme
 * constants into style-sheet values, and slimScrollBarSheet() uses both. apply() registers the
 * bundled title face, which lets the "Vantrel Title" name at the head of titleFamilies() resolve
 * to a real font.
 */
#include "ui/theme.h"

#include <QApplication>
#include <QFont>
#include <QFontDatabase>
#include <QPalette>

namespace vantrel::ui::theme {

QStringList font::families() {
    return {QStringLiteral("NotoSansSC"), QStringLiteral("Noto Sans CJK SC"), QStringLiteral("PingFang SC"),
            QStringLiteral("Microsoft YaHei"), QStringLiteral("微软雅黑")};
}

QStringList font::titleFamilies() {
    // The title face comes first and families() follows, so any glyph the small title face lacks
    // is drawn from the regular Chinese fonts.
    return QStringList{QStringLiteral("Vantrel Title")} + families();
}

QString font::titleFamilyCss() {
    QStringList quoted;
    // Each name is quoted because several contain spaces, giving "\"Vantrel Title\",
    // \"NotoSansSC\", \"Noto Sans CJK SC\", …".
    for (const QString& family : titleFamilies())
        quoted << QLatin1Char('"') + family + QLatin1Char('"');
    return quoted.join(QStringLiteral(", "));
}

QStringList font::monoFamilies() {
    return {QStringLiteral("Consolas"), QStringLiteral("Menlo"), QStringLiteral("DejaVu Sans Mono"),
            QStringLiteral("monospace")};
}

QString css(const QColor& c) {
    // Opaque colours become upper-case hex: rgb(0x2F6DF6) gives "#2F6DF6".
    if (c.alpha() == 255)
        return c.name(QColor::HexRgb).toUpper();
    // Alpha stays on the 0–255 scale: scrollHandle, rgb(0x1F2D3D, 50), gives "rgba(31, 45, 61,
    // 50)".
    return QStringLiteral("rgba(%1, %2, %3, %4)").arg(c.red()).arg(c.green()).arg(c.blue()).arg(c.alpha());
}

QString px(int pixels) {
    return QString::number(pixels) + QStringLiteral("px");
}

QString slimScrollBarSheet() {
    // With the current constants the bar is 6px wide, its handle has 3px corners and is at least
    // 32px tall, and the zero-height add-line and sub-line rules remove the arrow buttons.
    return QStringLiteral(
               "QScrollBar:vertical { background: transparent; width: %1; margin: 0; }"
               "QScrollBar::handle:vertical { background: %2; border-radius: %3; min-height: %4; }"
               "QScrollBar::handle:vertical:hover { background: %5; }"
               "QScrollBar::add-line:vertical, QScrollBar::sub-line:vertical { height: 0; }"
               "QScrollBar::add-page:vertical, QScrollBar::sub-page:vertical { background: transparent; }")
        .arg(px(space::s), css(color::scrollHandle), px(space::xxs + 1), px(space::xxxl),
             css(color::scrollHandleHover));
}

void apply(QApplication& app) {
    // The result is ignored; if the font does not load, the title name matches nothing and the
    // fonts from families() after it are used.
    QFontDatabase::addApplicationFont(QStringLiteral(":/fonts/VantrelTitle-Bold.otf"));
    QFont f = app.font();
    // setFamilies keeps the whole list in order, so a missing first family falls through to the
    // next one.
    f.setFamilies(font::families());
    app.setFont(f);

    QPalette pal = app.palette();
    pal.setColor(QPalette::Window, color::windowBackground);
    pal.setColor(QPalette::WindowText, color::textTitle);
    pal.setColor(QPalette::Base, color::surface);
    pal.setColor(QPalette::Text, color::textTitle);
    pal.setColor(QPalette::Button, color::surface);
    pal.setColor(QPalette::ButtonText, color::textTitle);
    pal.setColor(QPalette::Highlight, color::brand);
    pal.setColor(QPalette::HighlightedText, color::textOnBrand);
    pal.setColor(QPalette::Link, color::textLink);
    pal.setColor(QPalette::PlaceholderText, color::textPlaceholder);
    app.setPalette(pal);
}

} // namespace vantrel::ui::theme
