/*
 * Offers the in-app update as one widget whose look follows the updater's state.
 * UpdateActionButtonState owns an InAppUpdater, forwards its changed signal, and starts either the
 * prepare-then-apply coroutine or the apply-only one through whenDone. UpdateActionButton turns
 * clicks into those calls and redraws in render on every change. Idle and Extracted show a
 * clickable text button, Applying shows a disabled one, Downloading shows a progress bar with
 * text, and Error shows the failure text with a manual download button.
 */
#include "update/update_action_button.h"

#include "platform/async.h"
#include "ui/display_helpers.h"
#include "ui/notice.h"
#include "ui/theme.h"
#include "update/update_checker.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QTextLayout>
#include <QVBoxLayout>

namespace vantrel::update {

UpdateActionButtonState::UpdateActionButtonState(api::AppVersionInfo info, QObject* parent)
    : QObject(parent), m_info(std::move(info)), m_updater(new InAppUpdater(this)) {
    connect(m_updater, &InAppUpdater::changed, this, &UpdateActionButtonState::changed);
}

UpdateActionButtonState::~UpdateActionButtonState() {
    // Cuts the updater's connections to this object before QObject deletes its child updater, so
    // no changed signal reaches a partly destroyed state.
    if (m_updater)
        m_updater->disconnect(this);
}

void UpdateActionButtonState::prepare() {
    // Both callbacks are empty, so the outcome reaches the widget only through the updater's state
    // and its changed signal.
    whenDone(
        prepareAndApply(), this, [] {}, [](const std::exception_ptr&) {});
}

void UpdateActionButtonState::apply() {
    whenDone(
        applyOnly(), this, [] {}, [](const std::exception_ptr&) {});
}

void UpdateActionButtonState::openManualDownload() {
    if (const std::optional<QString> refused = UpdateChecker::openDownload(m_info))
        emit notice(*refused);
}

// The QPointers are checked after the long prepare: if this object or the updater is gone by then,
// applying is skipped. Otherwise the restart follows at once, so one click in Idle both downloads
// and restarts.
QCoro::Task<> UpdateActionButtonState::prepareAndApply() {
    QPointer<UpdateActionButtonState> self(this);
    QPointer<InAppUpdater> updater = m_updater;
    co_await updater->prepare(m_info);
    if (!self || !updater)
        co_return;
    co_await updater->applyAndRestart();
}

// Used in the Extracted state, when a package is already prepared; if the updater is gone, nothing
// happens.
QCoro::Task<> UpdateActionButtonState::applyOnly() {
    QPointer<InAppUpdater> updater = m_updater;
    if (updater)
        co_await updater->applyAndRestart();
}

namespace {
// %1 is the point size (12 when compact, 13 otherwise); %2 and %3 are the theme colours for
// enabled and disabled text.
QString textButtonStyle(bool compact) {
    return QStringLiteral("QPushButton { color: %2; font-weight: 600; font-size: %1pt; padding: 4px 10px;"
                          " border: none; background: transparent; min-width: 0px; min-height: 0px; }"
                          "QPushButton:disabled { color: %3; }")
        .arg(compact ? 12 : 13)
        .arg(ui::theme::css(ui::theme::color::updateAction),
             ui::theme::css(ui::theme::color::updateActionDisabled));
}
} // namespace

UpdateActionButton::UpdateActionButton(api::AppVersionInfo info, bool compact, QWidget* parent)
    : QWidget(parent), m_compact(compact), m_state(new UpdateActionButtonState(std::move(info), this)) {
    setObjectName(QStringLiteral("updateActionButton"));
    auto* layout = new QHBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);

    m_action = new QPushButton(this);
    m_action->setObjectName(QStringLiteral("updateActionButtonAction"));
    m_action->setFlat(true);
    m_action->setCursor(Qt::PointingHandCursor);
    m_action->setStyleSheet(textButtonStyle(compact));
    layout->addWidget(m_action, 0, Qt::AlignRight | Qt::AlignVCenter);

    m_progressColumn = new QWidget(this);
    m_progressColumn->setFixedWidth(compact ? 130 : 160);
    auto* progressLayout = new QVBoxLayout(m_progressColumn);
    progressLayout->setContentsMargins(0, 0, 0, 0);
    progressLayout->setSpacing(3);
    m_progress = new QProgressBar(m_progressColumn);
    m_progress->setObjectName(QStringLiteral("updateActionButtonProgress"));
    m_progress->setFixedHeight(4);
    m_progress->setTextVisible(false);
    // A range of 0 to 1000 gives the bar steps of a tenth of a percent; render maps a progress of
    // 0.5 to 500.
    m_progress->setRange(0, 1000);
    m_progressText = new QLabel(m_progressColumn);
    m_progressText->setObjectName(QStringLiteral("updateActionButtonProgressText"));
    m_progressText->setTextFormat(Qt::PlainText);
    m_progressText->setAlignment(Qt::AlignRight);
    m_progressText->setStyleSheet(
        QStringLiteral("color: %1; font-size: 10pt;").arg(ui::theme::css(ui::theme::color::textHint)));
    progressLayout->addWidget(m_progress);
    progressLayout->addWidget(m_progressText);
    layout->addWidget(m_progressColumn, 0, Qt::AlignRight | Qt::AlignVCenter);

    m_errorColumn = new QWidget(this);
    auto* errorLayout = new QVBoxLayout(m_errorColumn);
    errorLayout->setContentsMargins(0, 0, 0, 0);
    errorLayout->setSpacing(4);
    m_manual = new QPushButton(QStringLiteral("手动下载"), m_errorColumn);
    m_manual->setObjectName(QStringLiteral("updateActionButtonManual"));
    m_manual->setFlat(true);
    m_manual->setCursor(Qt::PointingHandCursor);
    m_manual->setStyleSheet(textButtonStyle(compact));
    m_errorText = new QLabel(m_errorColumn);
    m_errorText->setObjectName(QStringLiteral("updateActionButtonError"));
    m_errorText->setTextFormat(Qt::PlainText);
    m_errorText->setWordWrap(true);
    m_errorText->setAlignment(Qt::AlignRight | Qt::AlignTop);
    m_errorText->setStyleSheet(
        QStringLiteral("color: %1; font-size: 10pt;").arg(ui::theme::css(ui::theme::color::error)));
    m_errorText->setFixedWidth(compact ? 180 : 220);
    errorLayout->addWidget(m_manual, 0, Qt::AlignRight);
    errorLayout->addWidget(m_errorText, 0, Qt::AlignRight);
    layout->addWidget(m_errorColumn, 0, Qt::AlignRight | Qt::AlignVCenter);

    // Clicks in any other state do nothing, and in Applying the button is disabled as well.
    connect(m_action, &QPushButton::clicked, this, [this] {
        const UpdaterState s = m_state->updater()->state();
        if (s == UpdaterState::Idle)
            m_state->prepare();
        else if (s == UpdaterState::Extracted)
            m_state->apply();
    });
    connect(m_manual, &QPushButton::clicked, m_state, &UpdateActionButtonState::openManualDownload);
    connect(m_state, &UpdateActionButtonState::changed, this, &UpdateActionButton::render);
    connect(m_state, &UpdateActionButtonState::notice, this,
            [this](const QString& text) { ui::Notice::show(this, text); });
    // Draws once at construction, so the widget matches the updater's starting state before any
    // change arrives.
    render();
}

void UpdateActionButton::render() {
    const InAppUpdater* u = m_state->updater();
    const UpdaterState s = u->state();
    // For each state, exactly one of the three areas is visible.
    const bool text = s == UpdaterState::Idle || s == UpdaterState::Extracted || s == UpdaterState::Applying;
    m_action->setVisible(text);
    m_progressColumn->setVisible(s == UpdaterState::Downloading);
    m_errorColumn->setVisible(s == UpdaterState::Error);
    switch (s) {
    case UpdaterState::Idle:
        m_action->setText(QStringLiteral("立即更新"));
        m_action->setEnabled(true);
        break;
    case UpdaterState::Extracted:
        m_action->setText(QStringLiteral("重启并更新"));
        m_action->setEnabled(true);
        break;
    case UpdaterState::Applying:
        m_action->setText(QStringLiteral("正在安装…"));
        m_action->setEnabled(false);
        break;
    case UpdaterState::Downloading: {
        // A negative progress means the size is unknown, and a range of 0 to 0 shows a busy bar.
        // Otherwise, for example, 0.4237 becomes 423 after clamping and scaling.
        if (u->progress() < 0) {
            m_progress->setRange(0, 0); // indeterminate
        } else {
            m_progress->setRange(0, 1000);
            m_progress->setValue(int(std::clamp(u->progress(), 0.0, 1.0) * 1000));
        }
        const QString msg = u->message().value_or(QString());
        m_progressText->setText(msg.isEmpty() ? QStringLiteral("下载中…") : msg);
        break;
    }
    case UpdaterState::Error: {
        const QString msg = u->message().value_or(QString());
        // An empty message hides only the label, so the manual download button stays.
        m_errorText->setVisible(!msg.isEmpty());
        // The label has a fixed width, so the text is cut to three lines of that width while the
        // tool tip keeps the full message.
        m_errorText->setText(elideToLines(msg, m_errorText->font(), m_errorText->width(), 3));
        m_errorText->setToolTip(ui::plainToolTip(msg));
        break;
    }
    }
}

QString UpdateActionButton::elideToLines(const QString& text, const QFont& font, int width, int maxLines) {
    if (text.isEmpty() || width <= 0)
        return text;
    QTextLayout layout(text, font);
    layout.beginLayout();
    QStringList lines;
    int lastStart = 0;
    for (;;) {
        QTextLine line = layout.createLine();
        if (!line.isValid())
            break;
        line.setLineWidth(width);
        // On the last allowed line, only its start offset is kept; the text from there on is
        // elided after the loop.
        if (lines.size() == maxLines - 1) {
            lastStart = line.textStart();
            lines.append(QString()); // the rest, elided below
            break;
        }
        lines.append(text.mid(line.textStart(), line.textLength()));
    }
    layout.endLayout();
    // Fewer lines means the layout ran out before reaching the last allowed line, so the whole
    // text fits.
    if (lines.size() < maxLines)
        return text;
    const QFontMetrics metrics(font);
    lines.last() = metrics.elidedText(text.mid(lastStart), Qt::ElideRight, width);
    // The earlier lines break where the layout broke them.
    for (int i = 0; i < lines.size() - 1; ++i) {
        // A line ending in '\n' would get a second break from join, so that '\n' is dropped.
        if (lines[i].endsWith(QLatin1Char('\n')))
            lines[i].chop(1);
    }
    return lines.join(QLatin1Char('\n'));
}

} // namespace vantrel::update
