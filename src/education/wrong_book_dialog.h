#pragma once

// "📕 错题本" (the wrong answers, each to redo or mark mastered) and "📚 从题库追加到本卷" (bank
// exercises ticked and added to the open paper). The work is done by their states.

#include "education_api/education_records.h"
#include "ui/dialog_frame.h"

#include <QHash>
#include <functional>
#include <memory>

class QCheckBox;
class QLabel;
class QPushButton;
class QVBoxLayout;

namespace vantrel::core {
class Session;
}

namespace vantrel::ui {
class Overlay;
}

namespace vantrel::education {

class BankComposeDialogState;
class WrongBookDialogState;

class WrongBookDialog : public ui::DialogFrame {
    Q_OBJECT
public:
    WrongBookDialog(std::shared_ptr<core::Session> session, std::function<void(QString)> onAsk,
                    QWidget* parent = nullptr);
    WrongBookDialogState* state() const { return m_state; }

protected:
    void showEvent(QShowEvent* event) override;

private:
    void refresh();
    void openRedo(const Exercise& exercise);

    WrongBookDialogState* m_state;
    std::shared_ptr<core::Session> m_session;
    std::function<void(QString)> m_onAsk;
    int m_shownKind = -1;
    QVBoxLayout* m_list = nullptr;
    QHash<qint64, QWidget*> m_rows; // entry id → its row and divider holder
};

class BankComposeDialog : public ui::DialogFrame {
    Q_OBJECT
public:
    BankComposeDialog(QWidget* opener, std::shared_ptr<core::Session> session, qint64 paperId,
                      std::function<void(qint64)> onAdded, QWidget* parent = nullptr);
    BankComposeDialogState* state() const { return m_state; }

protected:
    void showEvent(QShowEvent* event) override;

private:
    void refresh();
    QWidget* buildList();

    BankComposeDialogState* m_state;
    QPointer<QWidget> m_opener;
    std::function<void(qint64)> m_onAdded;
    int m_shownKind = -1;
    QLabel* m_count = nullptr;
    QPushButton* m_clear = nullptr;
    QLabel* m_error = nullptr;
    QList<QPair<qint64, QCheckBox*>> m_checks;
    QPushButton* m_compose = nullptr;
};

// Each opens its dialog over the window of `anyWidget`.
ui::Overlay* showWrongBook(QWidget* anyWidget, std::shared_ptr<core::Session> session,
                           std::function<void(QString)> onAsk);
ui::Overlay* showBankCompose(QWidget* anyWidget, std::shared_ptr<core::Session> session, qint64 paperId,
                             std::function<void(qint64)> onAdded);

} // namespace vantrel::education
