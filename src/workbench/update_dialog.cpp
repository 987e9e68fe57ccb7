#include "workbench/update_dialog.h"

#include "ui/text.h"
#include "ui/theme.h"

#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

namespace vantrel::workbench {

using namespace ui::theme;

QString UpdateDialog::bodyFor(const update::AppVersionInfo& info) {
    const QString notes = info.notes.value_or(QString());
    return notes.trimmed().isEmpty() ? QStringLiteral("有可用的新版本，是否立即下载？") : notes;
}

UpdateDialog::UpdateDialog(const update::AppVersionInfo& info, QWidget* parent) : QDialog(parent) {
    setObjectName(QStringLiteral("updateDialog"));
    setWindowTitle(QStringLiteral("发现新版本"));
    setAttribute(Qt::WA_DeleteOnClose);
    setMinimumWidth(size::loginCardWidth - space::xxl);
    setStyleSheet(QStringLiteral("QDialog#updateDialog { background: %1; }").arg(css(color::surface)));
    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(space::m, space::m, space::m, space::m);
    auto* card = new QFrame(this);
    card->setObjectName(QStringLiteral("updateDialogCard"));
    card->setStyleSheet(
        QStringLiteral("QFrame#updateDialogCard { background: %1; border: 1px solid %2;"
                       " border-radius: %3; }")
            .arg(css(color::updateBannerBackground), css(color::updateBannerBorder), px(radius::alert)));
    outer->addWidget(card);
    auto* layout = new QVBoxLayout(card);
    layout->setContentsMargins(space::xxl, space::xl, space::xxl, space::xl);
    layout->setSpacing(space::l);

    auto* title = ui::label(QStringLiteral("发现新版本 v") + info.version,
                            ui::text::dialogTitle.in(color::updateBannerTitle), card);
    title->setObjectName(QStringLiteral("dialogTitle"));
    layout->addWidget(title);
    auto* body = ui::paragraph(bodyFor(info), ui::text::body.in(color::updateBannerNotes), card);
    body->setObjectName(QStringLiteral("updateNotes"));
    body->setTextInteractionFlags(Qt::TextSelectableByMouse);
    layout->addWidget(body);

    auto* buttons = new QHBoxLayout;
    buttons->addStretch();
    auto* later = new QPushButton(QStringLiteral("稍后"), card);
    later->setObjectName(QStringLiteral("laterButton"));
    later->setAutoDefault(false);
    later->setStyleSheet(QStringLiteral("QPushButton { background: transparent; color: %1; border: none;"
                                        " padding: %2 %3; font-size: %4; }")
                             .arg(css(color::textSecondary), px(space::s), px(space::l), px(font::input)));
    auto* download = new QPushButton(QStringLiteral("立即下载"), card);
    download->setObjectName(QStringLiteral("downloadButton"));
    download->setAutoDefault(false);
    download->setStyleSheet(
        QStringLiteral("QPushButton { background: %1; color: %2; border: none; border-radius: %3;"
                       " padding: %4 %5; font-size: %6; }")
            .arg(css(color::updateAction), css(color::textOnBrand), px(radius::control), px(space::s),
                 px(space::xl), px(font::input)));
    for (QPushButton* b : {later, download}) {
        b->setCursor(Qt::PointingHandCursor);
        buttons->addWidget(b);
    }
    layout->addLayout(buttons);
    connect(later, &QPushButton::clicked, this, &QDialog::reject);
    connect(download, &QPushButton::clicked, this, &QDialog::accept);
}

} // namespace vantrel::workbench
