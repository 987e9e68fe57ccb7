/*
 * Reads an agent question request through the api::read helpers: normalize turns the request into
 * a list of question maps, and the other functions each read one field of one question map or
 * option. When a field is missing or of the wrong type, each function falls back to an empty
 * string, an empty list, false or a position key.
 */
#include "workbench/state/question_format.h"

#include "api/json_read.h"

namespace vantrel::workbench::questions {

namespace {

// A key that is missing or does not read as text gives an empty QString, so callers cannot tell an
// absent field from an empty one.
QString textAt(const api::Json& obj, std::initializer_list<const char*> keys) {
    return api::read::textOf(api::read::firstOf(obj, keys)).value_or(QString());
}

} // namespace

// A "questions" list without a single map in it is no usable list: a lone "question" beside it
// still counts.
QList<api::Json> normalize(const api::Json& request) {
    QList<api::Json> out;
    if (!request.is_object())
        return out;
    const api::Json& list = api::read::at(request, "questions");
    if (list.is_array()) {
        for (const api::Json& item : list) {
            if (item.is_object())
                out.append(item);
        }
        if (!out.isEmpty())
            return out;
    }
    if (!request.contains("question"))
        return out;
    const api::Json& header = api::read::at(request, "header");
    const api::Json& opts = api::read::at(request, "options");
    // The lone question is rebuilt in the list's shape: a null header becomes "", options that are
    // not an array become [], and multiSelect becomes flag()'s bool, so later readers see the same
    // fields as for a listed question.
    out.append(api::Json{{"question", request.at("question")},
                         {"header", header.is_null() ? api::Json("") : header},
                         {"options", opts.is_array() ? opts : api::Json::array()},
                         {"multiSelect", api::read::flag(request, "multiSelect")}});
    return out;
}

QString key(const api::Json& question, int position) {
    const QString header = textAt(question, {"header"});
    if (!header.isEmpty())
        return header;
    const QString text = textAt(question, {"question"});
    if (!text.isEmpty())
        return text;
    // Example: the third question (position 2), with an empty header and empty text, gets the key
    // "q2".
    return QStringLiteral("q") + QString::number(position);
}

QList<api::Json> options(const api::Json& question) {
    QList<api::Json> out;
    const api::Json& list = api::read::at(question, "options");
    if (!list.is_array())
        return out;
    // Options that are not maps are kept as empty maps rather than dropped, so each option's index
    // here matches its position in the request's list.
    for (const api::Json& item : list)
        out.append(item.is_object() ? item : api::Json::object());
    return out;
}

bool multi(const api::Json& question) {
    return api::read::flag(question, "multiSelect");
}

QString optionLabel(const api::Json& option) {
    return textAt(option, {"label", "text", "value", "id"});
}

QString optionValue(const api::Json& option) {
    const std::optional<QString> value =
        api::read::textOf(api::read::firstOf(option, {"value", "id", "text", "label"}));
    // Example: {"label":"Yes"} has the value "Yes", while {"id":"y","label":"Yes"} has the value
    // "y" and the label "Yes".
    return value ? *value : optionLabel(option);
}

QString labelFor(const api::Json& question, const QString& answer) {
    // A linear scan: when several options share a value, the first one's label wins.
    for (const api::Json& option : options(question)) {
        if (optionValue(option) == answer)
            return optionLabel(option);
    }
    return answer;
}

} // namespace vantrel::workbench::questions
