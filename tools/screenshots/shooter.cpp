/*
 * Drives the running client as a user would and saves screenshots. Waiting is done by polling:
 * waitFor checks a predicate every 50 ms, and expect, filled, moreMenu and openRow build on it.
 * Every missing step is counted through fail, and the run carries on. Input helpers send synthetic
 * mouse, key, wheel, context-menu and input-method events straight to widgets. scene and perSize
 * repeat a step at every size in m_sizes, keeping m_size current so snap can name its files. snap
 * writes a composite of the root window and its visible dialogs and menus. run shows the login
 * screen, then signs in one account after another and calls the screen groups in order.
 */
#include "shooter.h"

#include "app/navigator.h"
#include "app/vantrel_desktop_app.h"
#include "core/app_state.h"
#include "core/screens/login_screen.h"
#include "platform/async.h"
#include "ui/overlay.h"
#include "ui/theme.h"
#include "workbench/part_slot.h"
#include "workbench/sidebar_rows.h"
#include "workbench/sidebar_view.h"
#include "workbench/timeline_view.h"
#include "workbench/top_bar.h"
#include "workbench/workbench_screen.h"

#include <QAbstractButton>
#include <QApplication>
#include <QContextMenuEvent>
#include <QDialog>
#include <QDir>
#include <QFile>
#include <QInputMethodEvent>
#include <QLineEdit>
#include <QMenu>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QPainter>
#include <QPushButton>
#include <QScrollBar>
#include <QTest>
#include <QWheelEvent>
#include <algorithm>
#include <cstdio>

namespace vantrel::screenshots {

using namespace std::chrono_literals;

// m_window is the root seen as a widget and is the search root for dialogs and cards. m_size
// starts at the first entry of m_sizes, so m_sizes must not be empty.
Shooter::Shooter(app::VantrelDesktopApp& root, QString server, QString outDir, QString program)
    : m_root(root), m_window(&root), m_server(std::move(server)), m_outDir(std::move(outDir)),
      m_program(std::move(program)), m_size(m_sizes.first()) {}

app::Navigator* Shooter::nav() const {
    return m_root.navigator();
}

workbench::WorkbenchScreen* Shooter::workbench() const {
    // Null while there is no navigator or while its current screen is not the workbench, for
    // example at login.
    return nav() ? qobject_cast<workbench::WorkbenchScreen*>(nav()->current()) : nullptr;
}

void Shooter::fail(const QString& what) {
    // Only reports and counts; the caller decides whether to go on.
    std::fprintf(stderr, "screenshots: %s\n", qPrintable(what));
    ++m_failures;
}

// ---- waiting and looking things up ----

QCoro::Task<bool> Shooter::waitFor(std::function<bool()> ready, std::chrono::milliseconds limit) {
    // With a 10 s limit, the predicate is checked at most 200 times, 50 ms apart. A final check
    // after the deadline lets a condition that became true during the last sleep still count.
    for (auto waited = 0ms; waited < limit; waited += 50ms) {
        if (ready())
            co_return true;
        co_await sleepFor(50ms);
    }
    co_return ready();
}

QCoro::Task<bool> Shooter::expect(std::function<bool()> ready, const char* what,
                                  std::chrono::milliseconds limit) {
    // Same polling as waitFor, plus one failure line naming what did not come.
    const bool came = co_await waitFor(ready, limit);
    if (!came)
        fail(QStringLiteral("%1 did not come").arg(QString::fromUtf8(what)));
    co_return came;
}

QCoro::Task<> Shooter::untilStill(std::function<int()> probe, std::chrono::milliseconds quiet) {
    // A changed reading resets the still time to zero, so a quiet time of 500 ms needs five equal
    // readings in a row, 100 ms apart. It gives up after 30 s without reporting anything.
    int last = probe();
    auto still = 0ms;
    for (auto waited = 0ms; still < quiet && waited < 30s; waited += 100ms) {
        co_await sleepFor(100ms);
        const int now = probe();
        still = now == last ? still + 100ms : 0ms;
        last = now;
    }
}

QCoro::Task<> Shooter::settle(std::chrono::milliseconds time) {
    co_await sleepFor(time);
}

QCoro::Task<> Shooter::filled(QString dialog, QString content, const char* what) {
    // If the dialog never comes, returns without waiting for its content. The content is looked up
    // window-wide, not only inside the dialog.
    if (!co_await await<QWidget>(dialog, what))
        co_return;
    const auto loaded = [this, content] { return find(content) != nullptr; };
    co_await expect(loaded, what, 10s);
}

// ---- input ----

void Shooter::click(QWidget* widget, Qt::MouseButton button) {
    // Clicks the widget's centre; null is ignored, so callers can pass lookups straight in.
    if (widget)
        QTest::mouseClick(widget, button, {}, widget->rect().center());
}

void Shooter::clickAt(QWidget* widget, const QPoint& at) {
    if (widget)
        QTest::mouseClick(widget, Qt::LeftButton, {}, at);
}

// Returns whether the widget was found; nothing is clicked when it was not.
bool Shooter::clickNamed(const QString& objectName) {
    QWidget* w = find(objectName);
    click(w);
    return w != nullptr;
}

bool Shooter::clickText(const QString& text) {
    QAbstractButton* b = findText<QAbstractButton>(text);
    click(b);
    return b != nullptr;
}

bool Shooter::clickCard(const QString& objectName) {
    // The first card of the newest dialog.
    QWidget* within = find<QDialog>(QString());
    QWidget* card = nullptr;
    for (QWidget* w : (within ? within : m_window)->findChildren<QWidget*>(objectName))
        if (!card && w->isVisible())
            card = w;
    clickAt(card, card ? QPoint(card->width() / 3, card->height() / 2) : QPoint());
    return card != nullptr;
}

void Shooter::type(QWidget* field, const QString& text) {
    if (!field)
        return;
    // Focus first, with a mouse reason, as a user's click into the field would give it.
    field->setFocus(Qt::MouseFocusReason);
    // Letters and digits key by key; Chinese text as an input method commits it.
    QString keys;
    const auto flushKeys = [&] {
        QTest::keyClicks(field, keys);
        keys.clear();
    };
    QString composed;
    const auto commit = [&] {
        QInputMethodEvent event;
        event.setCommitString(composed);
        QApplication::sendEvent(field, &event);
        composed.clear();
    };
    // Splits the text into runs. For "A 的": "A " is gathered as keys; '的' flushes it with
    // keyClicks and starts a composed run, which is committed at the end. Order is kept because
    // each run is flushed before a run of the other kind starts.
    for (const QChar c : text) {
        if (c.unicode() < 0x80) {
            if (!composed.isEmpty())
                commit();
            keys += c;
        } else {
            if (!keys.isEmpty())
                flushKeys();
            composed += c;
        }
    }
    if (!keys.isEmpty())
        flushKeys();
    if (!composed.isEmpty())
        commit();
}

void Shooter::key(QWidget* widget, Qt::Key k) {
    if (widget)
        QTest::keyClick(widget, k);
}

void Shooter::wheel(QWidget* widget, int steps) {
    if (!widget)
        return;
    const QPointF at = QRectF(widget->rect()).center();
    // Each step is one notch of -120 on the vertical angle delta, so positive steps scroll the
    // content down and negative steps scroll up.
    QWheelEvent event(at, widget->mapToGlobal(at), QPoint(), QPoint(0, -120 * steps), Qt::NoButton,
                      Qt::NoModifier, Qt::NoScrollPhase, false);
    QApplication::sendEvent(widget, &event);
}

void Shooter::contextMenu(QWidget* widget, const QPoint& at) {
    if (!widget)
        return;
    // A mouse-reason context-menu event at the local point, with its global position worked out
    // from the widget.
    QContextMenuEvent event(QContextMenuEvent::Mouse, at, widget->mapToGlobal(at));
    QApplication::sendEvent(widget, &event);
}

bool Shooter::pick(QMenu* menu, const QString& actionName) {
    if (!menu)
        return false;
    // Clicks the action's geometry centre in the menu; false when the menu is null or has no
    // action of that name.
    for (QAction* a : menu->actions()) {
        if (a->objectName() == actionName) {
            clickAt(menu, menu->actionGeometry(a).center());
            return true;
        }
    }
    return false;
}

QCoro::Task<bool> Shooter::moreMenu(QString entry) {
    // The menu and its button come from the top bar in the workbench's top-bar slot; any missing
    // piece counts as one failure.
    auto* bar =
        workbench() ? qobject_cast<workbench::TopBar*>(workbench()->topBarSlot()->content()) : nullptr;
    QMenu* menu = bar ? bar->moreMenu() : nullptr;
    auto* more = bar ? bar->findChild<QAbstractButton*>(QStringLiteral("moreButton")) : nullptr;
    if (!menu || !more) {
        fail(QStringLiteral("the 更多 menu is missing"));
        co_return false;
    }
    click(more);
    if (!co_await waitFor([menu] { return menu->isVisible(); }, 5s)) {
        fail(QStringLiteral("the 更多 menu did not open"));
        co_return false;
    }
    if (entry.isEmpty())
        co_return true;
    // The entry is picked 150 ms after the menu shows. The result tells whether the entry existed.
    co_await settle(150ms);
    co_return pick(menu, entry);
}

QCoro::Task<bool> Shooter::openRow(QString title) {
    auto* sidebar =
        workbench() ? qobject_cast<workbench::SidebarView*>(workbench()->sidebarSlot()->content()) : nullptr;
    if (!sidebar) {
        fail(QStringLiteral("no sidebar for %1").arg(title));
        co_return false;
    }
    workbench::SidebarList* list = sidebar->list();
    // Recomputed on each call, because the rows can change while it is waited for; returns the
    // first exact title match, or -1.
    const auto rowOf = [sidebar, title] {
        const QList<workbench::ListRow>& rows = sidebar->model()->rows();
        for (int i = 0; i < rows.size(); ++i)
            if (rows[i].title == title)
                return i;
        return -1;
    };
    if (!co_await waitFor([&] { return rowOf() >= 0; })) {
        fail(QStringLiteral("the sidebar has no row %1").arg(title));
        co_return false;
    }
    const QModelIndex index = sidebar->model()->index(rowOf());
    // Out of view: the wheel brings it in.
    for (int i = 0; i < 40 && !list->viewport()->rect().contains(list->visualRect(index)); ++i) {
        wheel(list->viewport(), list->visualRect(index).top() > 0 ? 1 : -1);
        co_await settle(60ms);
    }
    // Clicks the row's centre even if 40 steps did not bring it fully into view.
    clickAt(list->viewport(), list->visualRect(index).center());
    co_await settle();
    co_return true;
}

workbench::TimelineView* Shooter::timeline() const {
    return find<workbench::TimelineView>(QStringLiteral("chatTimeline"));
}

QCoro::Task<> Shooter::send(QString text) {
    auto* input = find(QStringLiteral("composerInput"));
    if (!input) {
        fail(QStringLiteral("no composer to write %1").arg(text));
        co_return;
    }
    type(input, text);
    co_await settle(150ms);
    // Return is pressed 150 ms after typing, on the same field.
    key(input, Qt::Key_Return);
}

QCoro::Task<> Shooter::scrollIntoView(std::function<QWidget*()> target, int margin) {
    workbench::TimelineView* view = timeline();
    if (!view)
        co_return;
    // A widget of a row that is not built yet is searched for upwards first, then downwards.
    int searching = -1;
    int stepSize = 120; // how far one step of the wheel scrolls, measured on the way
    for (int i = 0; i < 200; ++i) {
        QWidget* w = target();
        const QScrollBar* bar = view->verticalScrollBar();
        int step = 0;
        if (!w) {
            if (searching < 0 && bar->value() <= bar->minimum())
                searching = 1;
            else if (searching > 0 && bar->value() >= bar->maximum())
                break;
            step = searching;
        } else {
            // Stop with the widget's top at or a little below the margin: less than one step.
            const int delta = w->mapTo(view->viewport(), QPoint(0, 0)).y() - margin;
            if ((delta >= 0 && delta < stepSize) || (delta > 0 && bar->value() >= bar->maximum()) ||
                (delta < 0 && bar->value() <= bar->minimum()))
                break;
            step = delta > 0 ? 1 : -1;
        }
        const int before = bar->value();
        wheel(view->viewport(), step);
        co_await settle(60ms);
        // The step size is taken from how far the last wheel step actually moved the bar; an
        // unmoved bar keeps the old value.
        if (bar->value() != before)
            stepSize = std::abs(bar->value() - before);
    }
    co_await settle();
}

QCoro::Task<> Shooter::closeAll() {
    // At most 8 rounds. Each round closes the last overlay listed, or, when there is none, rejects
    // the last visible dialog found under the window. It stops as soon as nothing is open; menus
    // are not touched.
    for (int i = 0; i < 8; ++i) {
        const QList<ui::Overlay*> overlays = ui::Overlay::openIn(m_window);
        QDialog* dialog = nullptr;
        for (QDialog* d : m_window->findChildren<QDialog*>())
            if (d->isVisible())
                dialog = d;
        if (!overlays.isEmpty())
            overlays.last()->close();
        else if (dialog)
            dialog->reject();
        else
            break;
        co_await settle(200ms);
    }
}

// ---- shots ----

QImage Shooter::composite() const {
    // Positions are taken relative to the root's global origin, so dialogs and menus land where
    // they show on screen.
    QImage image = m_root.grab().toImage();
    QPainter painter(&image);
    const QPoint origin = m_root.mapToGlobal(QPoint(0, 0));
    // The windows over the root: dialogs in the order they stack (one opened over another comes
    // later), then menus where they popped up.
    QList<QWidget*> floating;
    for (QWidget* w : m_window->findChildren<QWidget*>())
        if (w->isWindow() && w->isVisible() && (qobject_cast<QDialog*>(w) || qobject_cast<QMenu*>(w)))
            floating << w;
    // Depth counts window ancestors, so a dialog opened from a dialog sorts later. Menus get 100
    // extra and are painted above any dialog. The stable sort keeps findChildren order among
    // equals.
    const auto depth = [](QWidget* w) {
        int n = qobject_cast<QMenu*>(w) ? 100 : 0;
        for (QWidget* p = w->parentWidget(); p; p = p->parentWidget())
            n += p->isWindow() ? 1 : 0;
        return n;
    };
    std::stable_sort(floating.begin(), floating.end(),
                     [&](QWidget* a, QWidget* b) { return depth(a) < depth(b); });
    for (QWidget* w : floating) {
        const QPoint at = w->mapToGlobal(QPoint(0, 0)) - origin;
        if (qobject_cast<QDialog*>(w)) {
            // A modal dialog dims the window below it.
            painter.fillRect(image.rect(), ui::theme::rgb(0x000000, 90));
        }
        painter.drawPixmap(at, w->grab());
    }
    return image;
}

void Shooter::snap(const QString& name) {
    // Named "<name>-<width>x<height>.png" from m_size. A saved path is printed to stdout, and
    // stdout is flushed after each shot.
    const QString file = QDir(m_outDir).filePath(
        QStringLiteral("%1-%2x%3.png").arg(name).arg(m_size.width()).arg(m_size.height()));
    if (!composite().save(file))
        fail(QStringLiteral("cannot write %1").arg(file));
    else
        std::printf("%s\n", qPrintable(file));
    std::fflush(stdout);
}

QCoro::Task<> Shooter::perSize(Step body) {
    for (const QSize& size : m_sizes) {
        // m_size is set before the body runs, so snap inside it names files for this size.
        // Afterwards the window goes back to the first size for the steps that follow.
        m_size = size;
        m_root.resize(size);
        co_await settle();
        co_await body();
    }
    m_size = m_sizes.first();
    m_root.resize(m_size);
    co_await settle(200ms);
}

QCoro::Task<> Shooter::scene(QString name, Step open, Step close) {
    // The steps are captured by copy, because perSize calls the body once per size. An empty open
    // or close step is skipped.
    const Step body = [this, name, open, close]() -> QCoro::Task<> {
        if (open)
            co_await open();
        co_await settle();
        snap(name);
        if (close)
            co_await close();
    };
    co_await perSize(body);
}

// ---- the demo tenant ----

QCoro::Task<bool> Shooter::signIn(QString tenant, QString account, QString password) {
    // Once the login screen shows, the three fields are filled and login clicked. Fields that are
    // missing are skipped silently by type and click.
    const bool atLogin =
        co_await waitFor([this] { return nav() && qobject_cast<core::LoginScreen*>(nav()->current()); });
    if (!atLogin) {
        fail(QStringLiteral("the login screen did not show"));
        co_return false;
    }
    // The login screen points at the demo tenant already (the default server of the script).
    auto* login = qobject_cast<core::LoginScreen*>(nav()->current());
    type(login->findChild<QLineEdit*>(QStringLiteral("tenantField")), tenant);
    type(login->findChild<QLineEdit*>(QStringLiteral("accountField")), account);
    type(login->findChild<QLineEdit*>(QStringLiteral("passwordField")), password);
    click(login->findChild<QPushButton*>(QStringLiteral("loginButton")));
    // Signed in means a workbench is current and the login screen has left.
    const bool opened = co_await waitFor([this, login] { return workbench() && nav()->current() != login; });
    if (!opened) {
        fail(QStringLiteral("signing in as %1 of %2 failed").arg(account, tenant));
        co_return false;
    }
    // The lists fill in and the update check answers.
    co_await waitFor([this] { return !workbench()->state().lists().listsLoading(); });
    co_await settle(1500ms);
    co_return true;
}

QCoro::Task<> Shooter::post(QNetworkAccessManager& net, QString path) {
    QNetworkRequest request(QUrl(m_server + path));
    // The signed-in account's token: the demo tenant makes its tokens afresh at every start.
    request.setRawHeader("Authorization", "Bearer " + m_root.state().token().value_or(QString()).toUtf8());
    request.setHeader(QNetworkRequest::ContentTypeHeader, QStringLiteral("application/json"));
    // Posts an empty JSON object and waits up to 10 s. The reply's status is never checked, and it
    // is deleted later either way.
    QNetworkReply* reply = net.post(request, QByteArray("{}"));
    co_await waitFor([reply] { return reply->isFinished(); }, 10s);
    reply->deleteLater();
}

QCoro::Task<QString> Shooter::download(QNetworkAccessManager& net, QString path, QString fileName) {
    QNetworkReply* reply = net.get(QNetworkRequest(QUrl(m_server + path)));
    co_await waitFor([reply] { return reply->isFinished(); }, 10s);
    // deleteLater only deletes once control returns to the event loop. The reads below have no
    // co_await between them and this call, so they still see the reply.
    reply->deleteLater();
    const QString file =
        QDir(qEnvironmentVariable("VANTREL_APP_SUPPORT_DIR", QDir::tempPath())).filePath(fileName);
    QFile out(file);
    // A network error or an unopenable file gives an empty path, which callers test before using
    // it.
    if (reply->error() != QNetworkReply::NoError || !out.open(QIODevice::WriteOnly)) {
        fail(QStringLiteral("cannot fetch %1").arg(path));
        co_return QString();
    }
    out.write(reply->readAll());
    co_return file;
}

QCoro::Task<> Shooter::addAccount() {
    // Closes everything first so the menu button is reachable, then opens the account sheet and
    // clicks its add row; the caller signs in next.
    co_await closeAll();
    co_await moreMenu(QStringLiteral("switchAccount"));
    co_await await<QWidget>(QStringLiteral("addAccountRow"), "the account sheet");
    clickNamed(QStringLiteral("addAccountRow"));
}

// ---- the order of the screens ----

QCoro::Task<> Shooter::run() {
    // Lives for the whole run and is lent by reference to the steps that fetch or post.
    QNetworkAccessManager net;
    if (!co_await waitFor([this] { return nav() != nullptr; })) {
        fail(QStringLiteral("the client did not start"));
        co_return;
    }
    // The login screen's update check runs after its first frame; its banner is part of the shot.
    const std::function<bool()> bannerShown = [this] {
        return m_root.findChild<QWidget*>(QStringLiteral("updateBannerBox")) != nullptr;
    };
    // Waits at most 5 s for the banner; the login scene is shot whether or not it came.
    co_await waitFor(bannerShown, 5s);
    co_await scene(QStringLiteral("login"), {});

    // The education team first: a learner, then its administrator; then the standard team.
    if (m_only != u"standard") {
        if (!co_await signIn(QStringLiteral("school"), QStringLiteral("student"), QStringLiteral("demo123")))
            co_return;
        co_await educationScreens();
        co_await addAccount();
        if (co_await signIn(QStringLiteral("school"), QStringLiteral("teacher"), QStringLiteral("demo123")))
            co_await reviewQueue();
        if (m_only == u"education")
            co_return;
        co_await addAccount();
    }
    // The standard account signs in last; if that fails, nothing more is shot.
    if (!co_await signIn(QStringLiteral("demo"), QStringLiteral("demo"), QStringLiteral("demo123")))
        co_return;
    co_await standardScreens(net);
}

} // namespace vantrel::screenshots
