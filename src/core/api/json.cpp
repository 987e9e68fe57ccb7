#include "core/api/json.h"

namespace vantrel::api {

namespace {

// The parser's own tree builder, refusing to open a level beyond kMaxJsonDepth. The parser itself
// and the destruction of a value work without recursion; the limit keeps everything after safe.
class DepthLimitedBuilder : public nlohmann::detail::json_sax_dom_parser<Json> {
    using Base = nlohmann::detail::json_sax_dom_parser<Json>;

public:
    explicit DepthLimitedBuilder(Json& root) : Base(root, /*allow_exceptions=*/false) {}

    bool start_object(std::size_t size) { return enter() && Base::start_object(size); }
    bool start_array(std::size_t size) { return enter() && Base::start_array(size); }
    bool end_object() {
        --m_depth;
        return Base::end_object();
    }
    bool end_array() {
        --m_depth;
        return Base::end_array();
    }

private:
    bool enter() { return ++m_depth <= kMaxJsonDepth; }
    int m_depth = 0;
};

} // namespace

std::optional<Json> parseJson(const char* data, qsizetype size) {
    Json value;
    DepthLimitedBuilder builder(value);
    const char* end = data + size;
    const bool ok = Json::sax_parse(data, end, &builder, nlohmann::detail::input_format_t::json,
                                    /*strict=*/true, /*ignore_comments=*/false);
    if (!ok || builder.is_errored())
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
