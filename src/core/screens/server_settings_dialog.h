#pragma once

#include <QDialog>
#include <QObject>
#include <QString>

class QLabel;
class QLineEdit;

namespace vantrel::core {

// The server settings dialog's state: the address being typed and the address it will give.
class ServerSettingsState : public QObject {
    Q_OBJECT
public:
    explicit ServerSettingsState(QString initial, QObject* parent = nullptr);
    QString text() const { return m_text; }
    void setText(const QString& text);
    // "实际使用：" and the address that the text normalises to (the default one when blank).
    QString previewText() const;
    // What "保存" hands back: the text trimmed.
    QString savedText() const { return m_text.trimmed(); }

signals:
    void changed();

private:
    QString m_text;
};

// Opened with open(); "保存" emits saved, "取消" or any other close changes nothing.
class ServerSettingsDialog : public QDialog {
    Q_OBJECT
public:
    ServerSettingsDialog(const QString& serverText, QWidget* parent);
    ServerSettingsState& state() { return m_state; }

signals:
    void saved(const QString& serverText);

private:
    ServerSettingsState m_state;
    QLineEdit* m_field;
    QLabel* m_preview;
};

} // namespace vantrel::core
