#pragma once

#include <QColor>
#include <QStackedWidget>

class QLabel;

namespace vantrel::ui {
class LoadFailure;
}

namespace vantrel::panels {

// What a content box (or a part of it) shows: a centred progress indicator while loading, a
// centred message (an empty list's text, a failure shown without a way to retry), a failed load
// with its "重试" button, or the body.
class LoadingStack : public QStackedWidget {
    Q_OBJECT
public:
    enum class Page { Spinner, Message, Failure, Body };

    explicit LoadingStack(QWidget* parent = nullptr);

    void setBody(QWidget* body);
    QWidget* body() const { return m_body; }
    void showSpinner();
    void showMessage(const QString& text, const QColor& color);
    // "加载失败：" and the failure's text in red, over a "重试" button that emits retryRequested().
    void showFailure(const QString& error);
    void showBody();
    Page page() const;
    // The text of the message or failure page while it shows, else "".
    QString message() const;

signals:
    void retryRequested();

private:
    QWidget* m_spinnerPage;
    QLabel* m_message;
    ui::LoadFailure* m_failurePage;
    QWidget* m_body = nullptr;
};

} // namespace vantrel::panels
