/*
 * Builds the update banner row: a mark, one elided line naming the release that was found, the
 * apply button when a release is known, and a close button whose click is passed on as the
 * `dismissed` signal. `textFor` makes that line, both here and for other callers. Without a
 * release, the line carries no version and the row has no apply button. Colours and sizes come
 * from the theme and are applied by object name.
 */
#include "workbench/update_banner.h"

#include "ui/icons.h"
#include "ui/text.h"
#include "ui/theme.h"
#include "update/update_action_button.h"
#include "workbench/elided_label.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QToolButton>

namespace vantrel::workbench {

using namespace ui::theme;

QString UpdateBanner::textFor(const std::optional<api::AppVersionInfo>& info) {
    // Without release info there is no version to name, so only the short text is shown.
    if (!info)
        return QStringLiteral("发现新版本");
    return QStringLiteral("发现新版本 v") + info->version +
           QStringLiteral("（Windows），建议更新以获得最新能力");
}

UpdateBanner::UpdateBanner(std::optional<api::AppVersionInfo> info, QWidget* parent) : QFrame(parent) {
    setObjectName(QStringLiteral("updateBanner"));
    setStyleSheet(QStringLiteral("QFrame#updateBanner { background: %1; border-bottom: 1px solid %2; }")
                      .arg(css(color::updateBannerBackground), css(color::updateBannerBorder)));
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(space::xl, space::xs, space::m, space::xs);
    row->setSpacing(space::m);
    auto* mark = new QLabel(QStringLiteral("🆕"), this);
    row->addWidget(mark);
    auto* text = new ElidedLabel(textFor(info), this);
    text->setObjectName(QStringLiteral("updateBannerText"));
    text->setStyleSheet(ui::textStyle(ui::text::body.in(color::updateBannerTitle)));
    // Stretch 1 gives the label all the free width, so long text is elided while the buttons keep
    // their size.
    row->addWidget(text, 1);
    // The action button needs a release to act on, so it is added only when `info` is set.
    if (info)
        row->addWidget(new update::UpdateActionButton(*info, false, this));
    auto* close = new QToolButton(this);
    close->setObjectName(QStringLiteral("dismissUpdateButton"));
    close->setToolTip(QStringLiteral("暂不提醒"));
    close->setIcon(ui::icon(QStringLiteral("close"), color::updateBannerNotes));
    close->setIconSize(QSize(size::icon, size::icon));
    close->setFixedSize(size::iconButton, size::iconButton);
    close->setCursor(Qt::PointingHandCursor);
    close->setStyleSheet(
        QStringLiteral("QToolButton { border: none; background: transparent; border-radius: %1; }"
                       "QToolButton:hover { background: %2; }")
            .arg(px(radius::small), css(color::updateBannerBorder)));
    row->addWidget(close);
    // Signal-to-signal connection: the banner does not hide itself, and whoever listens to
    // `dismissed` decides what happens.
    connect(close, &QToolButton::clicked, this, &UpdateBanner::dismissed);
}

} // namespace vantrel::workbench
