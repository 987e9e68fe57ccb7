/*
 * Holds an input field's text and caret, clamping the caret given to set and emitting changed only
 * when something actually differs.
 */
#include "workbench/state/text_input.h"

namespace vantrel::workbench {

void TextInput::set(const QString& text, int caret) {
    // A negative caret means the text's end; for example, caret 9 on "hello" becomes 5.
    const int at = caret < 0 ? int(text.size()) : qMin(caret, int(text.size()));
    if (text == m_text && at == m_caret)
        return;
    m_text = text;
    m_caret = at;
    emit changed();
}

void TextInput::setCaret(int caret) {
    if (caret == m_caret)
        return;
    m_caret = caret;
    emit changed();
}

} // namespace vantrel::workbench
