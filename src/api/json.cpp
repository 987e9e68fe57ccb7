#include "api/json.h"

#include <vector>

namespace vantrel::api {

namespace {

// Builds the tree for nlohmann's parser (which works without recursion, as does destroying a
// value), refusing to open a level beyond kMaxJsonDepth: copying, comparing and dumping a value
// recurse once per level. Texts and keys are moved out of the parser, not copied.
class TreeBuilder {
public:
    using number_integer_t = Json::number_integer_t;
    using number_unsigned_t = Json::number_unsigned_t;
    using number_float_t = Json::number_float_t;
    using string_t = Json::string_t;
    using binary_t = Json::binary_t;

    explicit TreeBuilder(Json& root) : m_root(root), m_open(openStack()) { m_open.clear(); }

    bool null() { return put(nullptr); }
    bool boolean(bool value) { return put(value); }
    bool number_integer(number_integer_t value) { return put(value); }
    bool number_unsigned(number_unsigned_t value) { return put(value); }
    bool number_float(number_float_t value, const string_t&) { return put(value); }
    bool string(string_t& value) { return put(std::move(value)); }
    bool binary(binary_t& value) { return put(Json::binary(std::move(value))); }

    bool start_object(std::size_t) { return open(Json::value_t::object); }
    bool key(string_t& name) {
        auto& object = m_open.back()->get_ref<Json::object_t&>();
        m_slot = &object.emplace(std::move(name), Json()).first->second; // a repeated key: the last wins
        return true;
    }
    bool end_object() { return close(); }
    bool start_array(std::size_t) { return open(Json::value_t::array); }
    bool end_array() { return close(); }

    bool parse_error(std::size_t, const std::string&, const nlohmann::detail::exception&) {
        m_failed = true;
        return false;
    }
    bool failed() const { return m_failed; }

private:
    // Places a value where the parser is: the root, the next item of a list, or an object's slot.
    template <typename V> Json* place(V&& value) {
        if (m_open.empty()) {
            m_root = Json(std::forward<V>(value));
            return &m_root;
        }
        Json* parent = m_open.back();
        if (parent->is_array()) {
            auto& items = parent->get_ref<Json::array_t&>();
            items.emplace_back(std::forward<V>(value));
            return &items.back();
        }
        *m_slot = Json(std::forward<V>(value));
        return m_slot;
    }
    template <typename V> bool put(V&& value) {
        place(std::forward<V>(value));
        return true;
    }
    bool open(Json::value_t kind) {
        if (static_cast<int>(m_open.size()) >= kMaxJsonDepth)
            return false;
        m_open.push_back(place(kind));
        return true;
    }
    bool close() {
        m_open.pop_back();
        return true;
    }

    Json& m_root;
    Json* m_slot = nullptr;
    // The open objects and lists, innermost last. Pointers stay valid: a list's items move only
    // when a sibling is added, and by then the earlier sibling is closed. One stack per thread,
    // kept from parse to parse (a parse never starts another).
    static std::vector<Json*>& openStack() {
        thread_local std::vector<Json*> stack;
        return stack;
    }
    std::vector<Json*>& m_open;
    bool m_failed = false;
};

} // namespace

std::optional<Json> parseJson(const char* data, qsizetype size) {
    Json value;
    TreeBuilder builder(value);
    const char* end = data + size;
    const bool ok = Json::sax_parse(data, end, &builder, nlohmann::detail::input_format_t::json,
                                    /*strict=*/true, /*ignore_comments=*/false);
    if (!ok || builder.failed())
        return std::nullopt;
    return value;
}

std::optional<Json> parseJson(const QByteArray& utf8) {
    return parseJson(utf8.constData(), utf8.size());
}

std::optional<Json> parseJson(const QString& text) {
    return parseJson(text.toUtf8());
}

QByteArray dumpJson(const Json& value) {
    const std::string s = value.dump(-1, ' ', false, Json::error_handler_t::replace);
    return QByteArray(s.data(), static_cast<qsizetype>(s.size()));
}

} // namespace vantrel::api
