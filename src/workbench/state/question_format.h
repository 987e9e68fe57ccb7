#pragma once

// How an agent question's request is read: the questions it holds, the key under which each
// answer is recorded, the options of a question with their labels and values, and whether a
// question takes several choices. Shared by the state (answer summaries) and the question sheet.

#include "api/json.h"

#include <QList>
#include <QString>

namespace vantrel::workbench::questions {

// The question maps of a request: the maps of its "questions" list, else the one question of a
// request holding "question"; nothing for anything else.
QList<api::Json> normalize(const api::Json& request);
// "header" when not empty, else "question" when not empty, else "q" + the position from 0.
QString key(const api::Json& question, int position);
// The question's "options" list (empty when it is not a list); an option that is not a map
// reads as an empty map.
QList<api::Json> options(const api::Json& question);
// Several choices only when "multiSelect" is the literal true.
bool multi(const api::Json& question);
// "label", else "text", else "value", else "id", else "".
QString optionLabel(const api::Json& option);
// "value", else "id", else "text", else "label", else the label.
QString optionValue(const api::Json& option);
// The label of the option of `question` whose value is `answer`; the answer itself when none is.
QString labelFor(const api::Json& question, const QString& answer);

} // namespace vantrel::workbench::questions
