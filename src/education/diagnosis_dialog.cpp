/*
 * Shows the learning diagnosis and the paper dialog it can lead to. DiagnosisDialog owns a
 * DiagnosisDialogState, asks it to load when shown, and rebuilds its whole body from the state on
 * each changed signal. The start button calls start, and paperReady opens showPaperDialog before
 * this dialog's overlay is closed. showDiagnosisModal creates the dialog and opens it in
 * anyWidget's window. showPaperDialog wraps a PaperView in a scrolling panel of its own, capped to
 * the paper dialog's size.
 */
#include "education/diagnosis_dialog.h"

#include "education/diagnosis_dialog_state.h"
#include "education/learning_widgets.h"
#include "education/paper_view.h"
#include "ui/flow_layout.h"
#include "ui/overlay.h"
#include "ui/text.h"
#include "ui/theme.h"

#include <QHBoxLayout>
#include <QPushButton>
#include <QScrollArea>
#include <QVBoxLayout>

namespace vantrel::education {

using namespace ui::theme;

namespace {

// "weak" and "observing" get their own tints; any other reason, the empty one included, gets the
// unpractised tint.
QColor focusBackground(const QString& reason) {
    if (reason == QLatin1String("weak"))
        return color::focusWeak;
    if (reason == QLatin1String("observing"))
        return color::focusObserving;
    return color::focusUnpracticed;
}

// Uses the same reasons as the background, so each chip's text colour matches its tint.
QColor focusText(const QString& reason) {
    if (reason == QLatin1String("weak"))
        return color::danger;
    if (reason == QLatin1String("observing"))
        return color::warning;
    return color::learningAccent;
}

} // namespace

DiagnosisDialog::DiagnosisDialog(QWidget* opener, std::shared_ptr<core::Session> session,
                                 std::function<void(QString)> onAsk, QWidget* parent)
    : DialogFrame(QStringLiteral("📈 学情诊断"), learningGeometry(size::diagnosisWidth, 0), parent),
      m_state(new DiagnosisDialogState(session, this)), m_opener(opener), m_session(std::move(session)),
      m_onAsk(std::move(onAsk)) {
    setObjectName(QStringLiteral("diagnosisDialog"));
    setStyleSheet(inputStyle());
    auto* column = new QVBoxLayout(contentBox());
    column->setContentsMargins(0, 0, 0, 0);
    m_spinner = centredSpinner(contentBox());
    // Three spinner heights keep the loading view from collapsing to the spinner's own size.
    m_spinner->setMinimumHeight(size::spinner * 3);
    column->addWidget(m_spinner);

    m_body = new QWidget;
    m_body->setObjectName(QStringLiteral("diagnosisBody"));
    // The layout is not kept in a member; refresh reaches it again through m_body->layout().
    new QVBoxLayout(m_body);
    m_scroll = scrolling(m_body, contentBox(), "diagnosisScroll");
    column->addWidget(m_scroll, 1);
    setNaturalContent(m_body);

    m_start = new BusyButton(QStringLiteral("🚀 开始诊断练习"), color::textOnBrand);
    m_start->setObjectName(QStringLiteral("startDiagnosisButton"));
    m_start->setStyleSheet(primaryButtonStyle(m_start->objectName()));
    m_start->setCursor(Qt::PointingHandCursor);
    addAction(m_start);
    // The click checks canStart again, so a click while loading, while starting, or with no focus
    // items does nothing.
    connect(m_start, &QPushButton::clicked, this, [this] {
        if (m_state->canStart())
            m_state->start();
    });
    connect(m_state, &DiagnosisDialogState::changed, this, &DiagnosisDialog::refresh);
    connect(m_state, &DiagnosisDialogState::paperReady, this, &DiagnosisDialog::openPaper);
    refresh();
}

void DiagnosisDialog::showEvent(QShowEvent* event) {
    DialogFrame::showEvent(event);
    // load ignores calls after the first, so showing the dialog again does not fetch again.
    m_state->load();
}

void DiagnosisDialog::refresh() {
    const DiagnosisDialogState& s = *m_state;
    m_spinner->setVisible(s.loading());
    m_scroll->setVisible(!s.loading());
    m_start->setBusy(s.starting());
    // Blocked only when it cannot start and is not already starting, so a running start shows as
    // busy rather than blocked.
    m_start->setBlocked(!s.canStart() && !s.starting());

    auto* column = static_cast<QVBoxLayout*>(m_body->layout());
    // Each refresh empties the body first. Stretch items carry no widget, and deleting that null
    // pointer does nothing.
    while (QLayoutItem* item = column->takeAt(0)) {
        delete item->widget();
        delete item;
    }
    // While loading, only the spinner is visible, so the body stays empty; contentChanged still
    // runs.
    if (s.loading())
        return contentChanged();
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(space::l);
    if (s.message()) {
        QLabel* message = ui::paragraph(*s.message(), ui::text::body.in(color::learningNotice), m_body);
        message->setObjectName(QStringLiteral("diagnosisMessage"));
        column->addWidget(message);
    }
    // Tiles appear only once the report has arrived and its overview is an object.
    if (const auto tiles = s.tiles()) {
        auto* row = new QWidget(m_body);
        row->setObjectName(QStringLiteral("overviewTiles"));
        auto* flow = new ui::FlowLayout(row, space::m, space::m);
        for (const DiagnosisDialogState::Tile& t : *tiles) {
            auto* tile = new QFrame(row);
            tile->setObjectName(QStringLiteral("overviewTile"));
            tile->setStyleSheet(QStringLiteral("QFrame#overviewTile { background: %1; border-radius: %2; }")
                                    .arg(css(color::brandTintSubtle), px(radius::pill)));
            auto* l = new QVBoxLayout(tile);
            l->setContentsMargins(space::l, space::m, space::l, space::m);
            l->setSpacing(space::xxs);
            QLabel* value = ui::label(t.value, ui::TextLook{color::textAccent, font::heading, 700}, tile);
            value->setObjectName(QStringLiteral("tileValue"));
            QLabel* label = ui::label(t.label, ui::text::caption, tile);
            label->setObjectName(QStringLiteral("tileLabel"));
            l->addWidget(value);
            l->addWidget(label);
            flow->addWidget(tile);
        }
        column->addWidget(row);
    }
    QLabel* heading =
        ui::paragraph(QStringLiteral("🎯 诊断聚焦（薄弱 → 待观察 → 未练习）"), ui::text::strong, m_body);
    column->addWidget(heading);
    const QList<DiagnosisDialogState::FocusChip> focus = s.focus();
    // An empty focus list also means canStart is false, so the hint below goes with a blocked
    // start button.
    if (focus.isEmpty()) {
        QLabel* empty = ui::paragraph(QStringLiteral("暂无数据：先做几道题或让老师出题，再来诊断吧～"),
                                      ui::text::hint, m_body);
        empty->setObjectName(QStringLiteral("focusEmpty"));
        column->addWidget(empty);
    } else {
        auto* chips = new QWidget(m_body);
        auto* flow = new ui::FlowLayout(chips, space::s, space::s);
        for (const DiagnosisDialogState::FocusChip& f : focus) {
            QLabel* chip = ui::label(f.text, chips);
            chip->setObjectName(QStringLiteral("focusChip"));
            chip->setProperty("reason", f.reason);
            const auto style = [&](int corner) {
                return QStringLiteral("background: %1; color: %2; border-radius: %3; padding: %4 %5;"
                                      " font-size: %6;")
                    .arg(css(focusBackground(f.reason)), css(focusText(f.reason)), px(corner), px(space::xs),
                         px(space::l), px(font::small));
            };
            // Qt drops a radius above half the height: the ends are as round as the chip allows.
            chip->setStyleSheet(style(0));
            chip->ensurePolished();
            chip->setStyleSheet(style(qMin(radius::learningChip, chip->sizeHint().height() / 2)));
            flow->addWidget(chip);
        }
        column->addWidget(chips);
    }
    column->addStretch(1);
    contentChanged();
}

void DiagnosisDialog::openPaper(qint64 paperId) {
    // m_opener is a QPointer, so if the opener has been destroyed the paper opens over this
    // dialog's window.
    QWidget* opener = m_opener ? m_opener.data() : window();
    std::shared_ptr<core::Session> session = m_session;
    std::function<void(QString)> onAsk = m_onAsk;
    ui::Overlay* mine = overlay();
    // The paper dialog opens before this dialog's overlay closes. Everything it needs was copied
    // out beforehand, and nothing of this dialog is used after the close.
    showPaperDialog(opener, session, paperId, onAsk);
    // overlay() can be null, for example when the dialog is not shown in an overlay; then nothing
    // is closed.
    if (mine)
        mine->close();
}

ui::Overlay* showDiagnosisModal(QWidget* anyWidget, std::shared_ptr<core::Session> session,
                                std::function<void(QString)> onAsk) {
    // anyWidget serves both as the opener the paper dialog falls back to and as the widget whose
    // window hosts the dialog.
    auto* dialog = new DiagnosisDialog(anyWidget, std::move(session), std::move(onAsk));
    return dialog->openInWindow(anyWidget);
}

namespace {

// At most the paper dialog's size; the paper scrolls inside.
class PaperPanel : public QFrame {
public:
    PaperPanel() {
        setObjectName(QStringLiteral("paperDialog"));
        setStyleSheet(QStringLiteral("QFrame#paperDialog { background: %1; border-radius: %2; }")
                          .arg(css(color::surface), px(radius::dialog)));
    }
    // The panel's preferred size equals the paper dialog's size; the overlay options below cap the
    // width at the same value.
    QSize sizeHint() const override { return {size::paperDialogWidth, size::paperDialogHeight}; }
};

} // namespace

ui::Overlay* showPaperDialog(QWidget* anyWidget, std::shared_ptr<core::Session> session, qint64 paperId,
                             std::function<void(QString)> onAsk) {
    auto* panel = new PaperPanel;
    auto* column = new QVBoxLayout(panel);
    column->setContentsMargins(space::m, space::m, space::m, space::m);
    auto* body = new QWidget;
    auto* bodyColumn = new QVBoxLayout(body);
    bodyColumn->setContentsMargins(0, 0, 0, 0);
    // The view gets the session and onAsk. Its other arguments stay default-constructed, apart
    // from the standard openers.
    bodyColumn->addWidget(new PaperView(paperId, {}, std::move(session), std::move(onAsk), {},
                                        PaperViewOpeners::standard(), body));
    // The stretch keeps the paper view at the top when it is shorter than the scroll area.
    bodyColumn->addStretch(1);
    column->addWidget(scrolling(body, panel, "paperDialogScroll"));

    ui::Overlay::Options options;
    options.maxWidth = size::paperDialogWidth;
    options.maxHeightPercent = 100;
    // The inset is kept between the panel and the window's edges.
    options.margin = size::paperDialogInset;
    return ui::Overlay::open(anyWidget, panel, options);
}

} // namespace vantrel::education
