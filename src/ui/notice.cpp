#include "ui/notice.h"

#include "ui/icons.h"
#include "ui/theme.h"

#include <QEvent>

namespace vantrel::ui {

using namespace theme;

namespace {
const char* const kName = "transientNotice";
}

Notice::Notice(QWidget* window, Tone tone) : QLabel(window) {
    setObjectName(QLatin1String(kName));
    setTextFormat(Qt::PlainText);
    setWordWrap(true);
    setAlignment(Qt::AlignCenter);
    setAttribute(Qt::WA_TransparentForMouseEvents);
    const bool success = tone == Tone::Success;
    // A confirmation leaves room on the left for its check mark.
    const int leftPadding = success ? space::xl + size::dialogIcon + space::m : space::xl;
    setStyleSheet(
        QStringLiteral("QLabel#%1 { background: %2; color: %3; border-radius: %4; padding: 10px 16px;"
                       " padding-left: %6; font-size: %5; }")
            .arg(QLatin1String(kName), css(success ? color::noticeSuccess : color::textTitle),
                 css(color::textOnBrand), px(success ? radius::pill : radius::control), px(font::body),
                 px(leftPadding)));
    if (success) {
        auto* mark = new QLabel(this);
        mark->setObjectName(QStringLiteral("transientNoticeIcon"));
        mark->setPixmap(icon(QStringLiteral("checkCircle"), color::textOnBrand, size::dialogIcon)
                            .pixmap(size::dialogIcon, size::dialogIcon));
        mark->setFixedSize(size::dialogIcon, size::dialogIcon);
        mark->move(space::xl, 0);
        m_mark = mark;
    }
    m_timer.setSingleShot(true);
    connect(&m_timer, &QTimer::timeout, this, &QObject::deleteLater);
    window->installEventFilter(this);
}

Notice* Notice::show(QWidget* anyWidget, const QString& text, int durationMs, Tone tone) {
    if (!anyWidget)
        return nullptr;
    QWidget* window = anyWidget->window();
    for (Notice* old : window->findChildren<Notice*>(QLatin1String(kName), Qt::FindDirectChildrenOnly)) {
        old->hide();
        old->deleteLater();
    }
    auto* notice = new Notice(window, tone);
    notice->setText(text);
    notice->place();
    notice->QLabel::show();
    notice->raise();
    notice->m_timer.start(durationMs > 0 ? durationMs : kDefaultMs);
    return notice;
}

QString Notice::current(QWidget* anyWidget) {
    if (!anyWidget)
        return {};
    for (Notice* n :
         anyWidget->window()->findChildren<Notice*>(QLatin1String(kName), Qt::FindDirectChildrenOnly)) {
        if (n->isVisible())
            return n->text();
    }
    return {};
}

// At the bottom centre, at most 560 px wide, 24 px above the window's lower edge.
void Notice::place() {
    QWidget* window = parentWidget();
    const int width = qMin(560, window->width() - 48);
    setFixedWidth(qMax(120, width));
    adjustSize();
    move((window->width() - this->width()) / 2, window->height() - height() - 24);
    if (m_mark)
        m_mark->move(space::xl, (height() - m_mark->height()) / 2);
}

bool Notice::eventFilter(QObject* watched, QEvent* event) {
    if (watched == parentWidget() && event->type() == QEvent::Resize)
        place();
    return QLabel::eventFilter(watched, event);
}

} // namespace vantrel::ui
