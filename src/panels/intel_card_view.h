#pragma once

#include "api/intel_records.h"
#include "panels/workflow_widgets.h"

#include <QDateTime>

class QHBoxLayout;

namespace vantrel::panels {

// The pills line of a card and of the detail: the category pill, the sentiment and impact pills
// when set, and at the right end the published time when set.
QHBoxLayout* intelPillsRow(const api::IntelCard& card, const QString& time, QWidget* parent);

// One card of the intelligence list: its unread bar or read line on the left, the pills and time,
// the title and summary (two lines each at most), and the source with the star and "查看原文 ›".
// A tap elsewhere than the star and the link emits clicked().
class IntelCardView : public CardFrame {
    Q_OBJECT
public:
    IntelCardView(const api::IntelCard& card, const QString& time, QWidget* parent = nullptr);

    qint64 cardId() const { return m_id; }
    const std::optional<QString>& publishedAt() const { return m_publishedAt; }
    // The published time's text, again: relative times move on.
    void setTime(const QString& time);

signals:
    void bookmarkClicked();
    void sourceClicked();

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    qint64 m_id;
    bool m_read;
    std::optional<QString> m_publishedAt;
};

} // namespace vantrel::panels
