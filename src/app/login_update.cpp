// The login screen's update check and banner, and the link to the mobile client's download page.
#include "app/login_update.h"

#include "core/screens/login_screen.h"
#include "platform/async.h"
#include "ui/display_helpers.h"
#include "ui/notice.h"
#include "update/update_action_button.h"
#include "update/update_checker.h"

#include <QEvent>
#include <QFontMetrics>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QTimer>
#include <QVBoxLayout>

namespace vantrel::app {

using api::UpdateCheckResult;
using update::UpdateChecker;

LoginUpdate::LoginUpdate(core::LoginScreen& screen) : QObject(&screen), m_screen(screen) {
    QPushButton* link = screen.downloadLink();
    link->show();
    connect(link, &QPushButton::clicked, this, [this] {
        if (const std::optional<QString> refused = UpdateChecker::openDownloadPage())
            ui::Notice::show(&m_screen, *refused);
    });
    screen.installEventFilter(this);
}

// The check is the window's first request: it waits for the screen's first frame.
bool LoginUpdate::eventFilter(QObject* watched, QEvent* event) {
    if (watched == &m_screen && event->type() == QEvent::Paint) {
        m_screen.removeEventFilter(this);
        QTimer::singleShot(0, this, &LoginUpdate::checkForUpdate); // once the whole frame is out
    }
    return false;
}

void LoginUpdate::attach(core::LoginScreen& screen) {
    new LoginUpdate(screen);
}

void LoginUpdate::checkForUpdate() {
    whenDone(
        UpdateChecker::check(), this,
        [this](UpdateCheckResult result) {
            // Shown at most once per opening; a later check does not replace the banner.
            if (m_updateAvailable || !result.newer || !result.info)
                return;
            m_updateAvailable = true;
            m_updateInfo = std::move(result.info);
            showBanner(*m_updateInfo);
            emit changed();
        },
        [](const std::exception_ptr&) {});
}

namespace {
// One line of the release notes, cut with an ellipsis to the label's width.
class OneLineLabel : public QLabel {
public:
    OneLineLabel(const QString& text, QWidget* parent) : QLabel(parent), m_full(text) {
        setTextFormat(Qt::PlainText);
        setMinimumWidth(0);
        setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
        setToolTip(ui::plainToolTip(text));
    }

protected:
    void resizeEvent(QResizeEvent* e) override {
        QString line = m_full;
        line.replace(QLatin1Char('\n'), QLatin1Char(' '));
        setText(fontMetrics().elidedText(line, Qt::ElideRight, width()));
        QLabel::resizeEvent(e);
    }

private:
    QString m_full;
};
} // namespace

void LoginUpdate::showBanner(const api::AppVersionInfo& info) {
    QWidget* banner = m_screen.updateBanner();
    if (banner->findChild<QFrame*>(QStringLiteral("updateBannerBox")))
        return;
    auto* box = new QFrame(banner);
    box->setObjectName(QStringLiteral("updateBannerBox")); // styled by the login screen
    auto* row = new QHBoxLayout(box);
    row->setContentsMargins(12, 8, 8, 8);
    row->setSpacing(8);
    auto* mark = new QLabel(QStringLiteral("🆕"), box);
    row->addWidget(mark, 0, Qt::AlignTop);
    auto* texts = new QVBoxLayout();
    texts->setSpacing(2);
    auto* title =
        new QLabel(QStringLiteral("发现新版本 v") + info.version + QStringLiteral("（Windows）"), box);
    title->setObjectName(QStringLiteral("updateBannerTitle"));
    title->setTextFormat(Qt::PlainText);
    texts->addWidget(title);
    const QString notes = info.notes.value_or(QString());
    if (!notes.trimmed().isEmpty()) {
        auto* notesLabel = new OneLineLabel(notes, box);
        notesLabel->setObjectName(QStringLiteral("updateBannerNotes"));
        texts->addWidget(notesLabel);
    }
    row->addLayout(texts, 1);
    row->addWidget(new update::UpdateActionButton(info, true, box), 0, Qt::AlignRight | Qt::AlignVCenter);
    banner->layout()->addWidget(box);
    banner->show();
}

} // namespace vantrel::app
