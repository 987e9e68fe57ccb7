/*
 * A plain start-up widget: a spinner and the product name, centred vertically by stretches above
 * and below, on the theme's window colour.
 */
#include "core/screens/splash_screen.h"

#include "ui/spinner.h"
#include "ui/theme.h"

#include <QLabel>
#include <QVBoxLayout>

namespace vantrel::core {

using namespace ui::theme;

SplashScreen::SplashScreen(QWidget* parent) : QWidget(parent) {
    setObjectName(QStringLiteral("splashScreen"));
    // With auto-fill on, the widget paints its own background from the palette's Window colour set
    // below, instead of the parent showing through.
    setAutoFillBackground(true);
    QPalette pal = palette();
    pal.setColor(QPalette::Window, color::windowBackground);
    setPalette(pal);

    auto* layout = new QVBoxLayout(this);
    layout->addStretch();
    auto* spinner = new ui::Spinner(color::brand, 24, size::spinnerStroke, this);
    layout->addWidget(spinner, 0, Qt::AlignHCenter);
    layout->addSpacing(space::xl);
    auto* name = new QLabel(QStringLiteral("岚序"), this);
    QFont f = name->font();
    f.setPointSize(font::splashPoints);
    f.setWeight(QFont::DemiBold);
    f.setFamilies(font::titleFamilies());
    name->setFont(f);
    name->setStyleSheet(QStringLiteral("color: %1;").arg(css(color::brand)));
    layout->addWidget(name, 0, Qt::AlignHCenter);
    layout->addStretch();
}

} // namespace vantrel::core
