#pragma once

// The learning panel ("📊 学情看板", or one subject's "📊 数学 学情"): totals, mastery per subject,
// weak points, recommendations and the latest attempts to redo; the full history and, for
// administrators, the review queue open from it. The work is done by LearningPanelDialogState.

#include "education_api/education_records.h"
#include "ui/dialog_frame.h"

#include <functional>
#include <memory>
#include <optional>

class QVBoxLayout;

namespace vantrel::core {
class Session;
}

namespace vantrel::education {

class LearningPanelDialogState;

class LearningPanelDialog : public ui::DialogFrame {
    Q_OBJECT
public:
    LearningPanelDialog(QWidget* opener, std::shared_ptr<core::Session> session, QString grade, bool isAdmin,
                        std::function<void(QString)> onAsk, std::optional<QString> track,
                        std::optional<QString> subject, QWidget* parent = nullptr);

    LearningPanelDialogState* state() const { return m_state; }

protected:
    void showEvent(QShowEvent* event) override;

private:
    void refresh();
    QWidget* buildOverview(QWidget* parent);
    QWidget* buildSubjects(QWidget* parent);
    QWidget* buildWeakPoints(QWidget* parent);
    QWidget* buildRecommend(QWidget* parent);
    QWidget* buildRecent(QWidget* parent);
    void openRedoDialog(const Exercise& exercise);
    void openHistory();
    void reopenFor(const QString& subject);
    void closePanel();

    LearningPanelDialogState* m_state;
    QPointer<QWidget> m_opener;
    std::shared_ptr<core::Session> m_session;
    QString m_grade;
    bool m_isAdmin;
    std::function<void(QString)> m_onAsk;
    std::optional<QString> m_track;
    std::optional<QString> m_subject;
    QWidget* m_body = nullptr;
    QWidget* m_scroll = nullptr;
};

// Opens the panel over the window of `anyWidget`. The track is given for high-school grades only;
// `subject` limits the panel to one subject.
void showLearningPanel(QWidget* anyWidget, std::shared_ptr<core::Session> session, QString grade,
                       bool isAdmin, std::function<void(QString)> onAsk, std::optional<QString> track,
                       std::optional<QString> subject = {});

} // namespace vantrel::education
