#pragma once

// The text and caret of an input field, held by a state object and mirrored by the view's field:
// the state reads and replaces the text, the view reports what the user types.

#include <QObject>
#include <QString>

namespace vantrel::workbench {

class TextInput : public QObject {
    Q_OBJECT
public:
    explicit TextInput(QObject* parent = nullptr) : QObject(parent) {}

    QString text() const { return m_text; }
    // The caret (the selection's base offset); -1 when unknown, which counts as the text's end.
    int caret() const { return m_caret; }
    // The caret held within the text: a negative or too large caret is the end.
    int effectiveCaret() const {
        return m_caret < 0 || m_caret > m_text.size() ? int(m_text.size()) : m_caret;
    }

    // Replaces text and caret (the caret -1: at the end); emits changed once when either differs.
    void set(const QString& text, int caret = -1);
    void setText(const QString& text) { set(text, -1); }
    void setCaret(int caret);
    void clear() { set(QString(), 0); }

signals:
    void changed();

private:
    QString m_text;
    int m_caret = 0;
};

} // namespace vantrel::workbench
