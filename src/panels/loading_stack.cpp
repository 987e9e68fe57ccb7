/*
 * Switches one content box among fixed pages: a centred spinner, a plain-text message label, a
 * failure page whose retry is forwarded as retryRequested(), and a body widget the owner hands in
 * with setBody(). The three fixed pages are built once in the constructor. The show*() calls only
 * pick the current page, and page() and message() find out which page is up by comparing the
 * current widget with them.
 */
#include "panels/loading_stack.h"

#include "ui/load_failure.h"
#include "ui/spinner.h"
#include "ui/text.h"
#include "ui/theme.h"

#include <QLabel>
#include <QVBoxLayout>

namespace vantrel::panels {

using namespace ui::theme;

// The spinner page is added first, so a new stack shows the spinner until another page is chosen;
// the body comes after the three fixed pages.
LoadingStack::LoadingStack(QWidget* parent) : QStackedWidget(parent) {
    m_spinnerPage = new QWidget(this);
    auto* spinnerLayout = new QVBoxLayout(m_spinnerPage);
    auto* spinner = new ui::Spinner(color::brand, size::spinner, size::spinnerStroke, m_spinnerPage);
    spinner->setObjectName(QStringLiteral("loadingSpinner"));
    spinnerLayout->addWidget(spinner, 0, Qt::AlignCenter);
    addWidget(m_spinnerPage);

    m_message = new QLabel(this);
    m_message->setObjectName(QStringLiteral("stackMessage"));
    // Plain text: a message shows exactly as given and is never read as rich text.
    m_message->setTextFormat(Qt::PlainText);
    m_message->setAlignment(Qt::AlignCenter);
    m_message->setWordWrap(true);
    m_message->setContentsMargins(space::xl, space::xl, space::xl, space::xl);
    addWidget(m_message);

    m_failurePage = new ui::LoadFailure(this);
    connect(m_failurePage, &ui::LoadFailure::retryRequested, this, &LoadingStack::retryRequested);
    addWidget(m_failurePage);
}

void LoadingStack::setBody(QWidget* body) {
    // Replacing a body takes the old one out of the stack and deletes it later, so earlier bodies
    // do not pile up among the pages.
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
    m_failurePage->setError(error);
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
        return m_failurePage->text();
    case Page::Spinner:
    case Page::Body:
        break;
    }
    return {};
}

} // namespace vantrel::panels
