#include "panels/loading_stack.h"

#include "ui/spinner.h"
#include "ui/text.h"
#include "ui/theme.h"

#include <QLabel>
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

void LoadingStack::showBody() {
    if (m_body)
        setCurrentWidget(m_body);
}

LoadingStack::Page LoadingStack::page() const {
    if (currentWidget() == m_spinnerPage)
        return Page::Spinner;
    if (currentWidget() == m_message)
        return Page::Message;
    return Page::Body;
}

QString LoadingStack::message() const {
    return page() == Page::Message ? m_message->text() : QString();
}

} // namespace vantrel::panels
