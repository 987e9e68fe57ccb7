// Signs in to a running demo tenant through the real client and saves the main screens as PNG
// files: the workbench of both editions, the "更多" menu, the account sheet, the local-command
// dialogs, the profile and change-password dialogs, the approvals, task board and inbox, each at
// the window's least size and at a large one.
//
//   vantrel-screenshots --server http://127.0.0.1:8765/vantrel --out docs/screenshots
//
// Started with "-Command <script>" it stands in for PowerShell, so that the progress dialog shows
// a command's output on any system.
#include "app/navigator.h"
#include "app/vantrel_desktop_app.h"
#include "core/app_state.h"
#include "core/screens/login_screen.h"
#include "core/session.h"
#include "platform/async.h"
#include "ui/overlay.h"
#include "ui/theme.h"
#include "workbench/local_tool_dialogs.h"
#include "workbench/part_guard.h"
#include "workbench/top_bar.h"
#include "workbench/workbench_screen.h"

#include <QAbstractButton>
#include <QApplication>
#include <QCursor>
#include <QDir>
#include <QLineEdit>
#include <QMenu>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QPainter>
#include <QPushButton>
#include <QTextStream>
#include <cstdio>
#include <functional>

using namespace vantrel;
using namespace std::chrono_literals;

namespace {

// Writes a fixed listing to stdout, with one warning line on stderr between its parts, and exits
// with 0.
int standInPowerShell() {
    std::fputs("    目录: C:\\Users\\demo\n\n", stdout);
    std::fputs("Mode                 LastWriteTime         Length Name\n", stdout);
    std::fputs("----                 -------------         ------ ----\n", stdout);
    std::fputs("d-r---         2025/3/14     9:12                Desktop\n", stdout);
    std::fputs("d-r---         2025/3/14     9:12                Documents\n", stdout);
    // Flushing each stream before switching keeps the stdout and stderr lines in the order they
    // were written when both are read.
    std::fflush(stdout);
    std::fputs("警告: 已跳过 1 个无权访问的项目\n", stderr);
    std::fflush(stderr);
    std::fputs("d-r---         2025/3/12    18:40                Downloads\n", stdout);
    std::fputs("-a----         2025/3/10    11:02          24576 季度汇报.pptx\n", stdout);
    return 0;
}

// Drives the signed-in window through its screens and saves each one at every size in sizes.
// failures counts every screen that could not be reached or written, and main turns a nonzero
// count into exit code 1.
struct Shooter {
    app::VantrelDesktopApp& root;
    QString server;
    QString outDir;
    // The first size is also the size the window returns to after each save.
    QList<QSize> sizes{QSize(1400, 900), QSize(900, 600)};
    int failures = 0;

    app::Navigator* nav() const { return root.navigator(); }
    workbench::WorkbenchScreen* workbench() const {
        // Null while there is no navigator or the current screen is not the workbench.
        return nav() ? qobject_cast<workbench::WorkbenchScreen*>(nav()->current()) : nullptr;
    }

    // Polls every 50 ms until ready holds or limit passes, then gives a last check. With 20 s that
    // is 400 polls plus that final one.
    QCoro::Task<bool> waitFor(std::function<bool()> ready, std::chrono::milliseconds limit = 20s) {
        for (auto waited = 0ms; waited < limit; waited += 50ms) {
            if (ready())
                co_return true;
            co_await sleepFor(50ms);
        }
        co_return ready();
    }

    // The window with what floats over it: a dialog centred over a dimmed window, a menu where it
    // popped up.
    QImage shot(const QList<QWidget*>& floating) {
        // grab renders only the window, so dialogs and menus are painted onto the image
        // afterwards.
        QImage image = root.grab().toImage();
        QPainter painter(&image);
        const QPoint origin = root.mapToGlobal(QPoint(0, 0));
        for (QWidget* w : floating) {
            if (!w || !w->isVisible())
                continue;
            const QPixmap pm = w->grab();
            // Menus are drawn where they popped up, relative to the window's origin, with no
            // dimming.
            if (qobject_cast<QMenu*>(w)) {
                painter.drawPixmap(w->mapToGlobal(QPoint(0, 0)) - origin, pm);
                continue;
            }
            // Each dialog dims everything painted so far, then is centred with a shadow offset 2
            // px right and 4 px down. With several dialogs, the later ones dim the earlier ones.
            painter.fillRect(image.rect(), ui::theme::rgb(0x000000, 90));
            const QPoint at((image.width() - pm.width()) / 2, (image.height() - pm.height()) / 2);
            painter.fillRect(QRect(at + QPoint(2, 4), pm.size()), ui::theme::color::shadow);
            painter.drawPixmap(at, pm);
        }
        return image;
    }

    // Files are named name-WxH.png, so "login" at 900×600 becomes login-900x600.png. floating is
    // asked again after each resize, and a write error is counted without stopping the other
    // sizes.
    QCoro::Task<> save(const QString& name, std::function<QList<QWidget*>()> floating = {}) {
        for (const QSize& size : sizes) {
            root.resize(size);
            // Gives the layout time to settle at the new size before the grab.
            co_await sleepFor(300ms);
            const QString file = QDir(outDir).filePath(
                QStringLiteral("%1-%2x%3.png").arg(name).arg(size.width()).arg(size.height()));
            const QImage image = shot(floating ? floating() : QList<QWidget*>{});
            if (!image.save(file)) {
                std::fprintf(stderr, "screenshots: cannot write %s\n", qPrintable(file));
                ++failures;
            } else {
                std::printf("%s\n", qPrintable(file));
            }
        }
        root.resize(sizes.first());
    }

    // Returns false if the login screen never appears or no workbench replaces it within the wait.
    // The caller counts that as a failure.
    QCoro::Task<bool> signIn(QString tenant, QString account, QString password) {
        const bool atLogin =
            co_await waitFor([this] { return nav() && qobject_cast<core::LoginScreen*>(nav()->current()); });
        if (!atLogin)
            co_return false;
        auto* login = qobject_cast<core::LoginScreen*>(nav()->current());
        // The server goes through the screen's state, not a field.
        login->state().setServerText(server);
        // Typed as the user types: the fields report edits to the screen's state.
        const auto type = [login](const char* field, const QString& text) {
            auto* edit = login->findChild<QLineEdit*>(QLatin1String(field));
            edit->setText(text);
            // setText does not emit textEdited, so the signal is emitted by hand for the screen's
            // state to pick up the edit.
            emit edit->textEdited(text);
        };
        type("tenantField", tenant);
        type("accountField", account);
        type("passwordField", password);
        login->findChild<QPushButton*>(QStringLiteral("loginButton"))->click();
        const bool opened =
            co_await waitFor([this, login] { return workbench() && nav()->current() != login; });
        if (!opened)
            co_return false;
        // The lists fill in and the update check answers.
        co_await sleepFor(1500ms);
        co_return true;
    }

    // Triggers the workbench action with that object name; a missing action does nothing.
    void menu(const char* entry) {
        if (QAction* a = workbench()->findChild<QAction*>(QLatin1String(entry)))
            a->trigger();
    }

    // Walks findChildren's list from its end and returns the last visible widget of type T. Null
    // when there is no workbench or none is visible.
    template <typename T> T* top() const {
        QList<T*> all = workbench() ? workbench()->findChildren<T*>() : QList<T*>{};
        for (auto it = all.crbegin(); it != all.crend(); ++it)
            if ((*it)->isVisible())
                return *it;
        return nullptr;
    }

    // Posts an empty JSON object to the tenant's push route and waits up to 10 s. The reply is
    // scheduled for deletion whether it finished or not.
    QCoro::Task<> pushLocalCommand(QNetworkAccessManager& net) {
        QNetworkRequest request(QUrl(server + QStringLiteral("/demo/push-local-tool")));
        request.setRawHeader("Authorization", "Bearer demo-token-7f3a");
        request.setHeader(QNetworkRequest::ContentTypeHeader, QStringLiteral("application/json"));
        QNetworkReply* reply = net.post(request, QByteArray("{}"));
        co_await waitFor([reply] { return reply->isFinished(); }, 10s);
        reply->deleteLater();
    }

    // Scenes run in a fixed order, each leaving the window as the next expects it. A client that
    // does not start, or a failed sign-in, counts one failure and ends the run. Scenes whose
    // widgets never appear are still saved, and shot skips the missing ones.
    QCoro::Task<> run() {
        QNetworkAccessManager net;
        const bool started = co_await waitFor([this] { return nav() != nullptr; });
        if (!started) {
            std::fprintf(stderr, "screenshots: the client did not start\n");
            ++failures;
            co_return;
        }
        // The login screen's update check runs after its first frame; its banner is part of the shot.
        co_await waitFor(
            [this] { return root.findChild<QWidget*>(QStringLiteral("updateBannerBox")) != nullptr; }, 5s);
        co_await save(QStringLiteral("login"));

        // The education team first, then the standard one added beside it.
        if (!co_await signIn(QStringLiteral("school"), QStringLiteral("student"),
                             QStringLiteral("demo123"))) {
            std::fprintf(stderr, "screenshots: signing in to the education team failed\n");
            ++failures;
            co_return;
        }
        co_await save(QStringLiteral("workbench-education"));
        // signIn then waits for the login screen again before typing.
        workbench()->state().addAccount();
        if (!co_await signIn(QStringLiteral("demo"), QStringLiteral("demo"), QStringLiteral("demo123"))) {
            std::fprintf(stderr, "screenshots: signing in to the demo team failed\n");
            ++failures;
            co_return;
        }
        // Makes this program the shell for local commands; main answers a "-Command" call with the
        // fixed listing.
        workbench()->session()->device().setPowerShellRunner(
            platform::PowerShellRunner(QCoreApplication::applicationFilePath()));
        co_await save(QStringLiteral("workbench"));

        // The "更多" menu.
        auto* bar = qobject_cast<workbench::TopBar*>(workbench()->topBarSlot()->content());
        QMenu* moreMenu = bar ? bar->moreMenu() : nullptr;
        if (moreMenu) {
            auto* more = bar->findChild<QAbstractButton*>(QStringLiteral("moreButton"));
            for (const QSize& size : sizes) {
                root.resize(size);
                co_await sleepFor(300ms);
                more->click();
                // The offscreen screen is smaller than the window: put the menu where a real
                // screen shows it, under the button's right edge.
                moreMenu->move(more->mapToGlobal(QPoint(more->width() - moreMenu->width(), more->height())));
                co_await sleepFor(300ms);
                const QString file = QDir(outDir).filePath(
                    QStringLiteral("more-menu-%1x%2.png").arg(size.width()).arg(size.height()));
                // A failed write counts, without the message save prints.
                shot({moreMenu}).save(file) ? void(std::printf("%s\n", qPrintable(file))) : void(++failures);
                moreMenu->hide();
            }
            root.resize(sizes.first());
        }

        // The account sheet.
        menu("switchAccount");
        co_await sleepFor(200ms);
        co_await save(QStringLiteral("account-sheet"));
        // Closes every overlay in the window before the next scene.
        for (ui::Overlay* o : ui::Overlay::openIn(&root))
            o->close();

        // The local-command dialogs.
        co_await pushLocalCommand(net);
        // If the dialog never shows within 10 s, the save still runs and shot skips the null
        // entry.
        co_await waitFor([this] { return top<workbench::LocalToolConfirmDialog>() != nullptr; }, 10s);
        co_await save(QStringLiteral("local-command-confirm"),
                      [this] { return QList<QWidget*>{top<workbench::LocalToolConfirmDialog>()}; });
        if (auto* confirm = top<workbench::LocalToolConfirmDialog>())
            confirm->findChild<QPushButton*>(QStringLiteral("runButton"))->click();
        co_await waitFor(
            [this] {
                auto* d = top<workbench::LocalToolProgressDialog>();
                // The progress dialog is shot only once its title reports the command as done, or
                // after 10 s.
                return d && d->title().startsWith(QStringLiteral("本机执行完成"));
            },
            10s);
        co_await save(QStringLiteral("local-command-progress"),
                      [this] { return QList<QWidget*>{top<workbench::LocalToolProgressDialog>()}; });
        if (auto* progress = top<workbench::LocalToolProgressDialog>())
            progress->accept();

        // The account dialogs.
        menu("profile");
        co_await sleepFor(200ms);
        co_await save(QStringLiteral("profile"), [this] { return QList<QWidget*>{top<QDialog>()}; });
        if (auto* d = top<QDialog>())
            d->accept();
        menu("pwd");
        co_await sleepFor(200ms);
        // The two new-password entries differ, and the dialog is shot after save is clicked, then
        // rejected.
        if (auto* d = top<QDialog>()) {
            d->findChild<QLineEdit*>(QStringLiteral("currentPasswordField"))
                ->setText(QStringLiteral("demo123"));
            d->findChild<QLineEdit*>(QStringLiteral("newPasswordField"))->setText(QStringLiteral("newpass1"));
            d->findChild<QLineEdit*>(QStringLiteral("confirmPasswordField"))
                ->setText(QStringLiteral("newpass2"));
            d->findChild<QPushButton*>(QStringLiteral("saveButton"))->click();
        }
        co_await save(QStringLiteral("change-password"), [this] { return QList<QWidget*>{top<QDialog>()}; });
        if (auto* d = top<QDialog>())
            d->reject();
        co_await sleepFor(200ms);

        // The dialogs of the top bar, filled by the demo tenant.
        const QList<std::pair<QString, QString>> dialogs{
            {QStringLiteral("approvalsButton"), QStringLiteral("approvals")},
            {QStringLiteral("taskBoardButton"), QStringLiteral("task-board")},
            {QStringLiteral("inboxButton"), QStringLiteral("inbox")}};
        // Each button opens a dialog the tenant fills. One second is allowed for that before the
        // shot, and the dialog is rejected before the next button.
        for (const auto& [button, name] : dialogs) {
            // A missing button means nothing is clicked, and the shot takes whatever dialog is on
            // top.
            if (auto* b = workbench()->findChild<QAbstractButton*>(button))
                b->click();
            co_await sleepFor(1000ms);
            co_await save(name, [this] { return QList<QWidget*>{top<QDialog>()}; });
            if (auto* d = top<QDialog>())
                d->reject();
            co_await sleepFor(300ms);
        }
    }
};

} // namespace

int main(int argc, char** argv) {
    // Answered before any QApplication exists, so a shell call opens no window.
    if (argc >= 3 && QByteArray(argv[1]) == "-Command")
        return standInPowerShell();
    QApplication application(argc, argv);
    QApplication::setApplicationName(QStringLiteral("VantrelDesktop"));
    QString server = QStringLiteral("http://127.0.0.1:8765/vantrel");
    QString out = QStringLiteral("docs/screenshots");
    const QStringList args = QApplication::arguments();
    // Flags are read in pairs. A flag given as the last argument has no value and is ignored,
    // since i + 1 must stay below the count.
    for (int i = 1; i + 1 < args.size(); ++i) {
        if (args.at(i) == QStringLiteral("--server"))
            server = args.at(++i);
        else if (args.at(i) == QStringLiteral("--out"))
            out = args.at(++i);
    }
    // Creates the output folder and any missing parents.
    QDir().mkpath(out);
    ui::theme::apply(application);
    app::VantrelDesktopApp root;
    root.resize(1400, 900);
    root.show();
    // The pointer away from the window: nothing shows as hovered.
    QCursor::setPos(root.mapToGlobal(QPoint(-1000, -1000)));
    Shooter shooter{root, server, out};
    int code = 0;
    // Runs the whole sequence, then ends the event loop with 0 when nothing failed and 1
    // otherwise.
    auto script = [&]() -> QCoro::Task<> {
        co_await shooter.run();
        code = shooter.failures == 0 ? 0 : 1;
        QApplication::exit(code);
    };
    // The task runs up to its first wait; the rest proceeds once exec runs the event loop.
    script();
    application.exec();
    // The code set by the script is returned, not exec's result.
    return code;
}
