#pragma once

// "🛠 纠错审核": one card per pending report with "通过", "驳回" and "提供修正版" (a small
// form for a corrected version of the exercise). The work is done by FlagReviewDialogState and one
// FlagItemState per card.

#include "ui/dialog_frame.h"

#include <QFrame>
#include <QHash>
#include <memory>

class QLineEdit;
class QPushButton;
class QVBoxLayout;

namespace vantrel::core {
class Session;
}

namespace vantrel::ui {
class Overlay;
}

namespace vantrel::education {

class FlagItemState;
class FlagReviewDialogState;

// One report's card.
class FlagItem : public QFrame {
    Q_OBJECT
public:
    FlagItem(FlagItemState* state, QWidget* parent = nullptr);
    FlagItemState* state() const { return m_state; }

private:
    void refresh();

    FlagItemState* m_state;
    QPushButton* m_approve;
    QPushButton* m_reject;
    QWidget* m_form;
};

class FlagReviewDialog : public ui::DialogFrame {
    Q_OBJECT
public:
    explicit FlagReviewDialog(std::shared_ptr<core::Session> session, QWidget* parent = nullptr);
    FlagReviewDialogState* state() const { return m_state; }

protected:
    void showEvent(QShowEvent* event) override;

private:
    void refresh();

    FlagReviewDialogState* m_state;
    int m_shownKind = -1;
    QHash<qint64, FlagItem*> m_cards;
};

// Opens the review queue over the window of `anyWidget`.
ui::Overlay* showFlagReview(QWidget* anyWidget, std::shared_ptr<core::Session> session);

} // namespace vantrel::education
