#pragma once

#include <QColor>
#include <QStackedWidget>

class QLabel;

namespace vantrel::panels {

// What a content box (or a part of it) shows: a centred progress indicator while loading, a
// centred message (an empty list's text, a failed load), or the body.
class LoadingStack : public QStackedWidget {
    Q_OBJECT
public:
    enum class Page { Spinner, Message, Body };

    explicit LoadingStack(QWidget* parent = nullptr);

    void setBody(QWidget* body);
    QWidget* body() const { return m_body; }
    void showSpinner();
    void showMessage(const QString& text, const QColor& color);
    void showBody();
    Page page() const;
    QString message() const;

private:
    QWidget* m_spinnerPage;
    QLabel* m_message;
    QWidget* m_body = nullptr;
};

} // namespace vantrel::panels
