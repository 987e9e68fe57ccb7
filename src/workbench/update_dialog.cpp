/*
 * Builds the prompt that offers a found release on top of `DialogFrame`. The title carries the
 * version. The body holds the release notes, or a fixed question when the notes are missing or
 * blank. Two buttons map to reject and accept. `alertGeometry` turns off the frame's own close
 * button, so the dialog offers only these two. Callers act on `accepted`; every other way of
 * finishing is a rejection.
 */
#include "workbench/update_dialog.h"

#include "ui/text.h"
#include "ui/theme.h"

#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

namespace vantrel::workbench {

using namespace ui::theme;

namespace {
// As large as the notes ask, with its own two buttons.
ui::DialogFrame::Geometry alertGeometry() {
    // Only `closeButton` is changed; every other field keeps `Geometry`'s defaults.
    ui::DialogFrame::Geometry g;
    g.closeButton = false;
    return g;
}
} // namespace

QString UpdateDialog::bodyFor(const api::AppVersionInfo& info) {
    // Missing notes become an empty string, so the absent case and the empty case share one test
    // below.
    const QString notes = info.notes.value_or(QString());
    // Trimmed before testing, so notes of only spaces or newlines (e.g. "  \n") count as blank and
    // get the fixed question; otherwise the notes are shown untrimmed.
    return notes.trimmed().isEmpty() ? QStringLiteral("有可用的新版本，是否立即下载？") : notes;
}

UpdateDialog::UpdateDialog(const api::AppVersionInfo& info, QWidget* parent)
    : DialogFrame(QStringLiteral("发现新版本 v") + info.version, alertGeometry(), parent) {
    setObjectName(QStringLiteral("updateDialog"));
    setWindowTitle(QStringLiteral("发现新版本"));
    setMinimumWidth(size::loginCardWidth - space::xxl);
    setSurface(color::updateBannerBackground, color::updateBannerBorder, radius::alert);
    titleLabel()->setStyleSheet(ui::textStyle(ui::text::dialogTitle.in(color::updateBannerTitle)));
    auto* layout = new QVBoxLayout(contentBox());
    layout->setContentsMargins(0, 0, 0, 0);
    auto* body = ui::paragraph(bodyFor(info), ui::text::body.in(color::updateBannerNotes), contentBox());
    body->setObjectName(QStringLiteral("updateNotes"));
    // Mouse selection lets the notes be copied, but not edited or followed as links.
    body->setTextInteractionFlags(Qt::TextSelectableByMouse);
    layout->addWidget(body);

    auto* later = new QPushButton(QStringLiteral("稍后"), this);
    later->setObjectName(QStringLiteral("laterButton"));
    later->setStyleSheet(QStringLiteral("QPushButton { background: transparent; color: %1; border: none;"
                                        " padding: %2 %3; font-size: %4; }")
                             .arg(css(color::textSecondary), px(space::s), px(space::l), px(font::input)));
    auto* download = new QPushButton(QStringLiteral("立即下载"), this);
    download->setObjectName(QStringLiteral("downloadButton"));
    download->setStyleSheet(
        QStringLiteral("QPushButton { background: %1; color: %2; border: none; border-radius: %3;"
                       " padding: %4 %5; font-size: %6; }")
            .arg(css(color::updateAction), css(color::textOnBrand), px(radius::control), px(space::s),
                 px(space::xl), px(font::input)));
    for (QPushButton* b : {later, download}) {
        // With autoDefault off, neither button becomes the default that Enter would press.
        b->setAutoDefault(false);
        b->setCursor(Qt::PointingHandCursor);
        addAction(b);
    }
    // "稍后" rejects, the same result as any other way of closing; only "立即下载" below accepts.
    connect(later, &QPushButton::clicked, this, &QDialog::reject);
    connect(download, &QPushButton::clicked, this, &QDialog::accept);
}

} // namespace vantrel::workbench
