#pragma once

// The review queue of reported exercises: the pending reports loaded once, and one decision per
// report (approve, with or without a corrected version, or reject). FlagItemState holds one
// card's correction form.

#include "education_api/education_records.h"

#include <QList>
#include <QObject>
#include <functional>
#include <memory>
#include <optional>
#include <qcoro/qcorotask.h>
#include <variant>

namespace vantrel::core {
class Session;
}

namespace vantrel::education {

class FlagReviewDialogState : public QObject {
    Q_OBJECT
public:
    explicit FlagReviewDialogState(std::shared_ptr<core::Session> session, QObject* parent = nullptr);

    void load(); // once
    // Sends the decision; a report the server confirmed (a reply with "ok" true) leaves the list
    // with "已通过" or "已驳回"; otherwise "操作失败：…". True when it was confirmed.
    QCoro::Task<bool> review(ExerciseFlag report, QString action,
                             std::optional<api::Json> correction = std::nullopt);

    bool loading() const { return m_loading; }
    const QList<ExerciseFlag>& items() const { return m_items; }
    const std::optional<QString>& error() const { return m_error; }

signals:
    void changed();
    void notice(const QString& text);

private:
    std::shared_ptr<core::Session> m_session;
    bool m_loading = true;
    bool m_loadStarted = false;
    QList<ExerciseFlag> m_items;
    std::optional<QString> m_error;
};

class FlagItemState : public QObject {
    Q_OBJECT
public:
    using Review = std::function<QCoro::Task<bool>(ExerciseFlag, QString, std::optional<api::Json>)>;

    FlagItemState(ExerciseFlag report, Review onReview, QObject* parent = nullptr);

    const ExerciseFlag& report() const { return m_report; }
    bool formOpen() const { return m_formOpen; }
    bool busy() const { return m_busy; }
    void toggleForm();

    // The form's fields, in the order shown.
    QString type = QStringLiteral("single");
    QString subject;
    QString knowledgePoint;
    QString difficulty = QStringLiteral("medium");
    QString content;
    QString correct;

    // "通过": with the open form's correction, refused with a notice when its JSON is invalid.
    QCoro::Task<> approve();
    // "驳回".
    QCoro::Task<> reject();

    // The correction of the form's fields, or the text of why it cannot be read.
    std::variant<api::Json, QString> correction() const;

    // The card's lines.
    static QString heading(const ExerciseFlag& report); // "数学 · 单选"

signals:
    void changed();
    void notice(const QString& text);

private:
    ExerciseFlag m_report;
    Review m_onReview;
    bool m_formOpen = false;
    bool m_busy = false;
};

} // namespace vantrel::education
