// The workbench's factories: each library above the workbench plugs its screens in here.
#include "app/workbench_wiring.h"

#include "app/navigator.h"
#include "education/learning_panel.h"
#include "panels/intelligence_panel.h"
#include "preview/file_previewer.h"

#include <QPointer>

namespace vantrel::app {

namespace {
// A file handed on by a screen (a local path or an address) in the previewer on top; its back
// button takes it off again.
void openPreview(const QPointer<Navigator>& navigator, const QString& title, const QString& source) {
    if (!navigator)
        return;
    const bool local = !source.startsWith(QStringLiteral("http://")) && !source.startsWith(QStringLiteral("https://"));
    auto* screen = new preview::FilePreviewerScreen(title, local ? source : QString(), local ? QString() : source);
    QPointer<QWidget> shown = screen;
    QObject::connect(screen, &preview::FilePreviewerScreen::closeRequested, navigator, [navigator, shown] {
        if (navigator && shown && navigator->current() == shown)
            navigator->pop();
    });
    navigator->push(screen);
}
} // namespace

workbench::WorkbenchPanels workbenchPanels(Navigator& navigator) {
    workbench::WorkbenchPanels panels;
    QPointer<Navigator> nav = &navigator;
    panels.openPreview = [nav](QString title, QString source) { openPreview(nav, title, source); };
    panels.learningPanel = [](QWidget* anyWidget, workbench::WorkbenchPanels::SessionRef session, QString grade,
                              bool isAdmin, workbench::WorkbenchPanels::OnAsk onAsk, std::optional<QString> track,
                              std::optional<QString> subject) {
        education::showLearningPanel(anyWidget, std::move(session), std::move(grade), isAdmin, std::move(onAsk),
                                     std::move(track), std::move(subject));
    };
    panels.intelligence = [](auto session, auto onBack, QWidget* parent) -> QWidget* {
        return new panels::IntelligencePanel(std::move(session), std::move(onBack), parent);
    };
    return panels;
}

} // namespace vantrel::app
