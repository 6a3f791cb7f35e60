#include "BMCoding/JsonReader.h"

#include <cmath>
#include <vector>

#include <nlohmann/json.hpp>

#include "BMCoding/CodingError.h"

namespace tidora {

namespace {

// Builds the tree directly from the parser's events, with an explicit stack, so that the
// nesting depth is bounded here and nowhere recursion is driven by the input.
class TreeBuilder : public nlohmann::json_sax<nlohmann::json> {
public:
    Json result;
    std::string failure;

    bool null() override { return add(Json(nullptr)); }
    bool boolean(bool value) override { return add(Json(value)); }
    bool number_integer(number_integer_t value) override { return add(Json(static_cast<std::int64_t>(value))); }
    bool number_unsigned(number_unsigned_t value) override { return add(Json(static_cast<std::uint64_t>(value))); }
    bool number_float(number_float_t value, const string_t&) override {
        if (!std::isfinite(value)) {
            failure = "The number is out of range.";
            return false;
        }
        return add(Json(static_cast<double>(value)));
    }
    bool string(string_t& value) override { return add(Json(std::move(value))); }
    bool binary(binary_t&) override {
        failure = "Binary values are not JSON.";
        return false;
    }
    bool start_object(std::size_t) override { return open(Json::Type::object); }
    bool key(string_t& value) override {
        m_keys.back() = std::move(value);
        return true;
    }
    bool end_object() override { return close(); }
    bool start_array(std::size_t) override { return open(Json::Type::array); }
    bool end_array() override { return close(); }
    bool parse_error(std::size_t position, const std::string&, const nlohmann::detail::exception&) override {
        if (failure.empty()) failure = "The given data was not valid JSON (at byte " + std::to_string(position) + ").";
        return false;
    }

private:
    bool open(Json::Type type) {
        if (m_open.size() >= maxJsonDepth) {
            failure = "The JSON is nested too deeply.";
            return false;
        }
        if (type == Json::Type::object) {
            m_open.emplace_back(Json::Object{});
        } else {
            m_open.emplace_back(Json::Array{});
        }
        m_keys.emplace_back();
        return true;
    }

    bool close() {
        Json done = std::move(m_open.back());
        m_open.pop_back();
        m_keys.pop_back();
        return add(std::move(done));
    }

    bool add(Json value) {
        if (m_open.empty()) {
            result = std::move(value);
            return true;
        }
        Json& top = m_open.back();
        if (top.isArray()) {
            top.array().push_back(std::move(value));
        } else {
            top.object().insert_or_assign(std::move(m_keys.back()), std::move(value));
        }
        return true;
    }

    std::vector<Json> m_open;
    std::vector<std::string> m_keys;
};

}  // namespace

Json readJson(std::string_view text) {
    TreeBuilder builder;
    const bool ok = nlohmann::json::sax_parse(text.begin(), text.end(), &builder, nlohmann::json::input_format_t::json,
                                              /*strict=*/true);
    if (!ok) {
        throw CodingError(CodingError::Kind::corruptData, "",
                          builder.failure.empty() ? "The given data was not valid JSON." : builder.failure);
    }
    return std::move(builder.result);
}

}  // namespace tidora
