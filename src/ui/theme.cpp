#include "ui/theme.h"

#include <QApplication>
#include <QFont>
#include <QFontDatabase>
#include <QPalette>

namespace vantrel::ui::theme {

namespace {

QStringList configuredFamilies() {
    return {QStringLiteral("NotoSansSC"), QStringLiteral("Noto Sans CJK SC"), QStringLiteral("PingFang SC"),
            QStringLiteral("Microsoft YaHei"), QStringLiteral("微软雅黑")};
}

// The families in use, set by apply(): the configured ones this system has.
QStringList& familiesInUse() {
    static QStringList families;
    return families;
}

// `wanted` without the families the font database lacks, in the same order. Qt tries every
// family of a font in turn and searches fontconfig's fallbacks for each one it cannot find,
// once per new font; the face shown is the first family present either way. When none is
// present the list stays whole, so the platform's own substitution still has the names.
QStringList installedOf(const QStringList& wanted) {
    QStringList installed;
    for (QString family : QFontDatabase::families()) {
        // A family that several foundries provide is listed as "Family [Foundry]".
        if (const qsizetype foundry = family.indexOf(QStringLiteral(" [")); foundry > 0)
            family.truncate(foundry);
        installed << family;
    }
    QStringList present;
    for (const QString& family : wanted)
        if (installed.contains(family, Qt::CaseInsensitive))
            present << family;
    return present.isEmpty() ? wanted : present;
}

} // namespace

QStringList font::families() {
    const QStringList& inUse = familiesInUse();
    return inUse.isEmpty() ? configuredFamilies() : inUse;
}

QStringList font::titleFamilies() {
    return QStringList{QStringLiteral("Vantrel Title")} + families();
}

QString font::titleFamilyCss() {
    QStringList quoted;
    for (const QString& family : titleFamilies())
        quoted << QLatin1Char('"') + family + QLatin1Char('"');
    return quoted.join(QStringLiteral(", "));
}

QStringList font::monoFamilies() {
    return {QStringLiteral("Consolas"), QStringLiteral("Menlo"), QStringLiteral("DejaVu Sans Mono"),
            QStringLiteral("monospace")};
}

QString css(const QColor& c) {
    if (c.alpha() == 255)
        return c.name(QColor::HexRgb).toUpper();
    return QStringLiteral("rgba(%1, %2, %3, %4)").arg(c.red()).arg(c.green()).arg(c.blue()).arg(c.alpha());
}

QString px(int pixels) {
    return QString::number(pixels) + QStringLiteral("px");
}

void apply(QApplication& app) {
    QFontDatabase::addApplicationFont(QStringLiteral(":/fonts/VantrelTitle-Bold.otf"));
    familiesInUse() = installedOf(configuredFamilies());
    QFont f = app.font();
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
