/*
 * Keeps one window part behind an exception guard. The Builder creates the content, run and update
 * apply changes to it, and any exception replaces the content with a FailedPartView that holds the
 * exception's text. m_failed records that state, so the next run first retries the build and goes
 * on only if the build succeeds. show swaps the slot's single child and defers deletion of the old
 * one.
 */
#include "workbench/part_slot.h"

#include "ui/text.h"
#include "ui/theme.h"
#include "workbench/rendered_body.h"

#include <QLabel>
#include <QScrollArea>
#include <QVBoxLayout>
#include <exception>

namespace vantrel::workbench {

using namespace ui::theme;

FailedPartView::FailedPartView(const QString& description, QWidget* parent)
    : QWidget(parent), m_text(QStringLiteral("页面渲染出错（已隔离，不影响其他区域）：\n") + description) {
    setObjectName(QStringLiteral("failedPart"));
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    // The description sits in a scroll area, so a long failure text scrolls instead of growing the
    // part. The style sheet colours both the area and the widget it holds.
    auto* scroll = new QScrollArea(this);
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setObjectName(QStringLiteral("failedPartScroll"));
    scroll->setStyleSheet(
        QStringLiteral("QScrollArea#failedPartScroll, QScrollArea#failedPartScroll > QWidget > QWidget"
                       " { background: %1; }")
            .arg(css(color::errorBackground)));
    auto* label = ui::paragraph(m_text, ui::text::error, nullptr);
    label->setObjectName(QStringLiteral("failedPartText"));
    label->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
    label->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    label->setContentsMargins(space::l, space::l, space::l, space::l);
    scroll->setWidget(label);
    layout->addWidget(scroll);
}

QString FailedPartView::text() const {
    return m_text;
}

PartSlot::PartSlot(const QString& name, Builder build, QWidget* parent)
    : QWidget(parent), m_build(std::move(build)), m_layout(new QVBoxLayout(this)) {
    setObjectName(QStringLiteral("part_") + name);
    m_layout->setContentsMargins(0, 0, 0, 0);
    m_layout->setSpacing(0);
    // The part is built in the constructor, so a builder that throws shows the failure view from
    // the start.
    rebuild();
}

namespace {
QString describe(const std::exception_ptr& error) {
    try {
        // Rethrowing is the way to reach what(). An empty message and any exception not derived
        // from std::exception both fall back to the fixed text.
        std::rethrow_exception(error);
    } catch (const std::exception& e) {
        const QString text = QString::fromUtf8(e.what());
        return text.isEmpty() ? QStringLiteral("未知错误") : text;
    } catch (...) {
    }
    return QStringLiteral("未知错误");
}
} // namespace

void PartSlot::rebuild() {
    QWidget* built = nullptr;
    try {
        // With no builder, or a builder that returns null, the slot shows an empty QWidget.
        // m_failed is cleared only once a build has returned.
        built = m_build ? m_build(this) : new QWidget(this);
    } catch (...) {
        fail(describe(std::current_exception()));
        return;
    }
    m_failed = false;
    show(built ? built : new QWidget(this));
}

void PartSlot::run(const std::function<void()>& fn) {
    // A failed part is rebuilt before fn runs. If the rebuild fails again, fn is skipped, because
    // it would otherwise act on the failure view.
    if (m_failed)
        rebuild();
    if (m_failed)
        return;
    try {
        fn();
    } catch (...) {
        fail(describe(std::current_exception()));
    }
}

void PartSlot::fail(const QString& description) {
    m_failed = true;
    show(new FailedPartView(description, this));
}

// The part that goes is deleted later: the failure may come from inside one of its own calls.
void PartSlot::show(QWidget* widget) {
    if (m_content) {
        m_layout->removeWidget(m_content);
        // Hidden at once so it is not painted in the meantime; setParent makes the slot the new
        // widget's owner.
        m_content->hide();
        m_content->deleteLater();
    }
    m_content = widget;
    widget->setParent(this);
    m_layout->addWidget(widget);
    widget->show();
}

void forgetLastMarkdownText() {
    // Forwards to the markdown side so that callers of this header can clear the shared slot.
    clearLastMarkdownText();
}

} // namespace vantrel::workbench
