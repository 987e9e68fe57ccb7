/*
 * Keeps a line of transient notices for each window, as direct children named kName. A counter
 * shared by all windows orders them by arrival: the first undismissed notice is the one showing,
 * and later ones wait hidden. show() either refreshes a repeat of the last notice, presents a new
 * notice when none is in line, or asks the showing one to make way. Each notice's single-shot
 * timer calls dismiss(), which presents the next notice in line. A filter on the window re-places
 * the notice whenever the window is resized.
 */
#include "ui/notice.h"

#include "ui/icons.h"
#include "ui/theme.h"

#include <QEvent>

#include <algorithm>

namespace vantrel::ui {

using namespace theme;

namespace {
const char* const kName = "transientNotice";
// Shared by all windows; only the relative order within one window matters.
quint64 arrivals = 0;
} // namespace

Notice::Notice(QWidget* window, Tone tone, int durationMs)
    : QLabel(window), m_tone(tone), m_durationMs(durationMs > 0 ? durationMs : kDefaultMs),
      m_turn(++arrivals) {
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
    connect(&m_timer, &QTimer::timeout, this, &Notice::dismiss);
    // The window's resizes reach eventFilter, so the notice stays at the bottom centre.
    window->installEventFilter(this);
}

QList<Notice*> Notice::line(QWidget* window) {
    QList<Notice*> out;
    for (Notice* n : window->findChildren<Notice*>(QLatin1String(kName), Qt::FindDirectChildrenOnly)) {
        // A dismissed notice stays a child until deleteLater runs, so it is skipped here.
        if (!n->m_dismissed)
            out << n;
    }
    // Raising the one that shows reorders the window's children: arrival decides.
    std::sort(out.begin(), out.end(), [](const Notice* a, const Notice* b) { return a->m_turn < b->m_turn; });
    return out;
}

Notice* Notice::show(QWidget* anyWidget, const QString& text, int durationMs, Tone tone) {
    if (!anyWidget)
        return nullptr;
    QWidget* window = anyWidget->window();
    const QList<Notice*> waiting = line(window);
    // Only the last notice in line is compared, so the same text queued behind a different notice
    // is added again. When others wait, the repeat is returned unchanged.
    if (!waiting.isEmpty() && waiting.last()->text() == text && waiting.last()->m_tone == tone) {
        // A repeat of the one showing alone shows for its time again.
        if (waiting.size() == 1)
            waiting.last()->m_timer.start(waiting.last()->m_durationMs);
        return waiting.last();
    }
    auto* notice = new Notice(window, tone, durationMs);
    notice->setText(text);
    // When others wait, the new notice stays hidden, and the showing one shortens its stay so the
    // line moves on.
    if (waiting.isEmpty())
        notice->present();
    else
        waiting.first()->makeWay();
    return notice;
}

void Notice::present() {
    place();
    QLabel::show();
    raise();
    m_shown.start();
    m_timer.start(m_durationMs);
    // A notice presented while others already wait shortens its own stay at once.
    if (line(parentWidget()).size() > 1)
        makeWay();
}

void Notice::makeWay() {
    // A notice that was never presented has no start time, so nothing is shortened.
    if (!m_shown.isValid())
        return;
    // Example: with a duration of 4000 ms and 600 ms already shown, left = 1500 - 600 = 900, which
    // is below the remaining 3400, so the timer restarts at 900. After 2000 ms shown, left is
    // negative and the timer fires at 0.
    const qint64 left = std::min(m_durationMs, kHandOverMs) - m_shown.elapsed();
    // Only ever shortens the stay; a notice whose remaining time is already shorter keeps it.
    if (left < m_timer.remainingTime())
        m_timer.start(int(std::max<qint64>(0, left)));
}

void Notice::dismiss() {
    // Set before the next notice is looked up, so line() leaves this one out.
    m_dismissed = true;
    hide();
    deleteLater();
    if (const QList<Notice*> next = line(parentWidget()); !next.isEmpty())
        next.first()->present();
}

QString Notice::current(QWidget* anyWidget) {
    if (!anyWidget)
        return {};
    for (Notice* n :
         anyWidget->window()->findChildren<Notice*>(QLatin1String(kName), Qt::FindDirectChildrenOnly)) {
        // Only the presented notice is visible; waiting ones are hidden.
        if (n->isVisible())
            return n->text();
    }
    return {};
}

// At the bottom centre, at most 560 px wide, 24 px above the window's lower edge.
void Notice::place() {
    QWidget* window = parentWidget();
    // Example: a window 400 wide gives 352; a window 150 wide gives 102, which is raised to the
    // 120 minimum.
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
