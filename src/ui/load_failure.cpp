/*
 * Builds the failure view: a centred, wrapping red label between two equal stretches, with an
 * outlined retry button below it whose click is forwarded as retryRequested(). setError() prefixes
 * the message, and text() reads the label back.
 */
#include "ui/load_failure.h"

#include "ui/buttons.h"
#include "ui/text.h"
#include "ui/theme.h"

#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

namespace vantrel::ui {

using namespace theme;

LoadFailure::LoadFailure(QWidget* parent) : QWidget(parent) {
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(space::xl, space::xl, space::xl, space::xl);
    layout->setSpacing(space::l);
    layout->addStretch(1);
    m_text = new QLabel(this);
    m_text->setObjectName(QStringLiteral("stackFailure"));
    // Plain text, so an error message that contains markup shows literally and is not rendered as
    // rich text.
    m_text->setTextFormat(Qt::PlainText);
    m_text->setAlignment(Qt::AlignCenter);
    m_text->setWordWrap(true);
    m_text->setStyleSheet(textStyle(text::body.in(color::danger)));
    layout->addWidget(m_text);
    QPushButton* retry = makeButton(ButtonLook::Outlined, QStringLiteral("重试"), color::brand,
                                    QStringLiteral("retryButton"), this);
    retry->setCursor(Qt::PointingHandCursor);
    connect(retry, &QPushButton::clicked, this, &LoadFailure::retryRequested);
    layout->addWidget(retry, 0, Qt::AlignHCenter);
    layout->addStretch(1);
}

// Replaces the label's text rather than adding to it, so only the latest error shows.
void LoadFailure::setError(const QString& error) {
    m_text->setText(QStringLiteral("加载失败：") + error);
}

QString LoadFailure::text() const {
    return m_text->text();
}

} // namespace vantrel::ui
