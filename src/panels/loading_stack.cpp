#include "panels/loading_stack.h"

#include "ui/buttons.h"
#include "ui/spinner.h"
#include "ui/text.h"
#include "ui/theme.h"

#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

namespace vantrel::panels {

using namespace ui::theme;

LoadingStack::LoadingStack(QWidget* parent) : QStackedWidget(parent) {
    m_spinnerPage = new QWidget(this);
    auto* spinnerLayout = new QVBoxLayout(m_spinnerPage);
    auto* spinner = new ui::Spinner(color::brand, size::spinner, size::spinnerStroke, m_spinnerPage);
    spinner->setObjectName(QStringLiteral("loadingSpinner"));
    spinnerLayout->addWidget(spinner, 0, Qt::AlignCenter);
    addWidget(m_spinnerPage);

    m_message = new QLabel(this);
    m_message->setObjectName(QStringLiteral("stackMessage"));
    m_message->setTextFormat(Qt::PlainText);
    m_message->setAlignment(Qt::AlignCenter);
    m_message->setWordWrap(true);
    m_message->setContentsMargins(space::xl, space::xl, space::xl, space::xl);
    addWidget(m_message);

    m_failurePage = new QWidget(this);
    auto* failureLayout = new QVBoxLayout(m_failurePage);
    failureLayout->setContentsMargins(space::xl, space::xl, space::xl, space::xl);
    failureLayout->setSpacing(space::l);
    failureLayout->addStretch(1);
    m_failure = new QLabel(m_failurePage);
    m_failure->setObjectName(QStringLiteral("stackFailure"));
    m_failure->setTextFormat(Qt::PlainText);
    m_failure->setAlignment(Qt::AlignCenter);
    m_failure->setWordWrap(true);
    m_failure->setStyleSheet(ui::textStyle(ui::text::body.in(color::danger)));
    failureLayout->addWidget(m_failure);
    QPushButton* retry = ui::makeButton(ui::ButtonLook::Outlined, QStringLiteral("重试"), color::brand,
                                        QStringLiteral("retryButton"), m_failurePage);
    retry->setCursor(Qt::PointingHandCursor);
    connect(retry, &QPushButton::clicked, this, &LoadingStack::retryRequested);
    failureLayout->addWidget(retry, 0, Qt::AlignHCenter);
    failureLayout->addStretch(1);
    addWidget(m_failurePage);
}

void LoadingStack::setBody(QWidget* body) {
    if (m_body) {
        removeWidget(m_body);
        m_body->deleteLater();
    }
    m_body = body;
    addWidget(body);
}

void LoadingStack::showSpinner() {
    setCurrentWidget(m_spinnerPage);
}

void LoadingStack::showMessage(const QString& text, const QColor& c) {
    m_message->setText(text);
    m_message->setStyleSheet(ui::textStyle(ui::text::body.in(c)));
    setCurrentWidget(m_message);
}

void LoadingStack::showFailure(const QString& error) {
    m_failure->setText(QStringLiteral("加载失败：") + error);
    setCurrentWidget(m_failurePage);
}

void LoadingStack::showBody() {
    if (m_body)
        setCurrentWidget(m_body);
}

LoadingStack::Page LoadingStack::page() const {
    if (currentWidget() == m_spinnerPage)
        return Page::Spinner;
    if (currentWidget() == m_message)
        return Page::Message;
    if (currentWidget() == m_failurePage)
        return Page::Failure;
    return Page::Body;
}

QString LoadingStack::message() const {
    switch (page()) {
    case Page::Message:
        return m_message->text();
    case Page::Failure:
        return m_failure->text();
    case Page::Spinner:
    case Page::Body:
        break;
    }
    return {};
}

} // namespace vantrel::panels
