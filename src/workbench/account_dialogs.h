#pragma once

#include "ui/dialog_frame.h"
#include "workbench/state/workbench_screen_state.h"

#include <QPointer>

class QLabel;
class QLineEdit;
class QPushButton;

namespace vantrel::workbench {

// "关于": the product, the version and build, and what it is for.
class AboutDialog : public ui::DialogFrame {
    Q_OBJECT
public:
    AboutDialog(const QString& text, QWidget* parent = nullptr);
};

// "个人资料": label-value rows.
class ProfileDialog : public ui::DialogFrame {
    Q_OBJECT
public:
    ProfileDialog(const QList<WorkbenchScreenState::ProfileRow>& rows, QWidget* parent = nullptr);
};

// "修改密码": the current password, the new one and its confirmation, masked with "•". "保存"
// checks them, then sends the change with the screen's session; on success the dialog closes and
// "修改成功" follows, on failure the fields keep their contents under "修改失败：…".
class ChangePasswordDialog : public ui::DialogFrame {
    Q_OBJECT
public:
    ChangePasswordDialog(WorkbenchScreenState& state, QWidget* parent = nullptr);

    QString errorText() const;
    bool submitting() const { return m_submitting; }

signals:
    // The change went through while the dialog was shown (it has closed).
    void changed();

private:
    void save();
    QCoro::Task<> submit(QString current, QString next);
    void setError(const QString& text);
    void setSubmitting(bool on);

    QPointer<WorkbenchScreenState> m_state;
    QLineEdit* m_current;
    QLineEdit* m_next;
    QLineEdit* m_confirm;
    QLabel* m_error;
    QPushButton* m_cancel;
    QPushButton* m_save;
    bool m_submitting = false;
};

// "修改成功" after a password change.
class PasswordChangedDialog : public ui::DialogFrame {
    Q_OBJECT
public:
    explicit PasswordChangedDialog(QWidget* parent = nullptr);
};

// Where a dialog of another part of the program is not built in: its title and a way out.
class StandInDialog : public ui::DialogFrame {
    Q_OBJECT
public:
    StandInDialog(const QString& title, QWidget* parent = nullptr);
};

} // namespace vantrel::workbench
