/*
 * Fills the widget with the theme background and stacks a brand-coloured spinner over a bold
 * brand-coloured name, with stretches above and below that keep the pair in the vertical middle at
 * any size.
 */
#include "core/splash_screen.h"

#include "ui/spinner.h"
#include "ui/theme.h"

#include <QLabel>
#include <QVBoxLayout>

namespace vantrel::core {

SplashScreen::SplashScreen(QWidget* parent) : QWidget(parent) {
    setObjectName(QStringLiteral("splashScreen"));
    // Without auto-fill, the palette's Window colour set below would not be painted behind the
    // children.
    setAutoFillBackground(true);
    QPalette pal = palette();
    pal.setColor(QPalette::Window, ui::theme::background());
    setPalette(pal);

    auto* layout = new QVBoxLayout(this);
    layout->addStretch();
    auto* spinner = new ui::Spinner(ui::theme::brand(), 24, 2, this);
    layout->addWidget(spinner, 0, Qt::AlignHCenter);
    layout->addSpacing(16);
    auto* name = new QLabel(QStringLiteral("岚序"), this);
    QFont f = name->font();
    f.setPointSize(18);
    f.setWeight(QFont::DemiBold);
    name->setFont(f);
    name->setStyleSheet(QStringLiteral("color: %1;").arg(ui::theme::brand().name()));
    layout->addWidget(name, 0, Qt::AlignHCenter);
    layout->addStretch();
}

} // namespace vantrel::core
