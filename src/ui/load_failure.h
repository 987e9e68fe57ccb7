#pragma once

#include <QWidget>

class QLabel;

namespace vantrel::ui {

// A load that failed, shown in place of what it would have filled: "加载失败：" and why, in red,
// over a "重试" button that emits retryRequested().
class LoadFailure : public QWidget {
    Q_OBJECT
public:
    explicit LoadFailure(QWidget* parent = nullptr);

    // The failure's text, shown after "加载失败：".
    void setError(const QString& error);
    // What it shows: "加载失败：" and the failure's text.
    QString text() const;

signals:
    void retryRequested();

private:
    QLabel* m_text;
};

} // namespace vantrel::ui
