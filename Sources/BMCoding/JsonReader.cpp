#include "BMCoding/JsonReader.h"

#include <clocale>
#include <cmath>
#include <cstdlib>
#include <vector>

#include <nlohmann/json.hpp>

#include "BMCoding/CodingError.h"

namespace tidora {

namespace {

// Builds the tree directly from the parser's events, with an explicit stack, so that the
// nesting depth is bounded here and nowhere recursion is driven by the input.
class TreeBuilder : public nlohmann::json_sax<nlohmann::json> {
public:
    TreeBuilder() = default;
    // Reads a text in which each number beyond the double range was written as null: `standsFor`
    // tells, for each null in document order, whether it is such a number, whose path then goes
    // into `outOfRange`.
    TreeBuilder(std::vector<JsonPath>& outOfRange, const std::vector<bool>& standsFor)
        : m_outOfRange(&outOfRange), m_standsFor(&standsFor) {}

    Json result;
    std::string failure;

    bool null() override {
        if (m_standsFor != nullptr && m_nulls < m_standsFor->size() && (*m_standsFor)[m_nulls++]) {
            m_outOfRange->push_back(here());
        }
        return add(Json(nullptr));
    }
    bool boolean(bool value) override { return add(Json(value)); }
    bool number_integer(number_integer_t value) override {
        return add(Json(static_cast<std::int64_t>(value)));
    }
    bool number_unsigned(number_unsigned_t value) override {
        return add(Json(static_cast<std::uint64_t>(value)));
    }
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
    bool parse_error(std::size_t position, const std::string&,
                     const nlohmann::detail::exception&) override {
        if (failure.empty())
            failure =
                "The given data was not valid JSON (at byte " + std::to_string(position) + ").";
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

    // The path of the value about to be added: each open container's key, or the position the
    // next element takes.
    JsonPath here() const {
        JsonPath path;
        for (std::size_t level = 0; level < m_open.size(); ++level) {
            if (m_open[level].isArray()) {
                path.emplace_back(m_open[level].array().size());
            } else {
                path.emplace_back(m_keys[level]);
            }
        }
        return path;
    }

    std::vector<JsonPath>* m_outOfRange = nullptr;
    const std::vector<bool>* m_standsFor = nullptr;
    std::size_t m_nulls = 0;
    std::vector<Json> m_open;
    std::vector<std::string> m_keys;
};

Json read(std::string_view text, TreeBuilder& builder) {
    const bool ok = nlohmann::json::sax_parse(text.begin(), text.end(), &builder,
                                              nlohmann::json::input_format_t::json,
                                              /*strict=*/true);
    if (!ok) {
        throw CodingError(
            CodingError::Kind::corruptData, "",
            builder.failure.empty() ? "The given data was not valid JSON." : builder.failure);
    }
    return std::move(builder.result);
}

bool isSpace(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }

std::size_t skipSpace(std::string_view text, std::size_t at) {
    while (at < text.size() && isSpace(text[at])) ++at;
    return at;
}

// The position just past the string that opens at `at` (a quote); npos when it never ends.
std::size_t skipString(std::string_view text, std::size_t at) {
    for (++at; at < text.size(); ++at) {
        if (text[at] == '\\') {
            ++at;
        } else if (text[at] == '"') {
            return at + 1;
        }
    }
    return std::string_view::npos;
}

// The position just past the value that starts at `at`: a string, a nested object or array
// (counted, not recursed into), or a scalar running up to the next delimiter; npos when the text
// ends first.
std::size_t skipValue(std::string_view text, std::size_t at) {
    if (at >= text.size()) return std::string_view::npos;
    if (text[at] == '"') return skipString(text, at);
    if (text[at] == '{' || text[at] == '[') {
        std::size_t depth = 0;
        while (at < text.size()) {
            const char c = text[at];
            if (c == '"') {
                at = skipString(text, at);
                if (at == std::string_view::npos) return at;
                continue;
            }
            if (c == '{' || c == '[') ++depth;
            if ((c == '}' || c == ']') && --depth == 0) return at + 1;
            ++at;
        }
        return std::string_view::npos;
    }
    while (at < text.size() && text[at] != ',' && text[at] != '}' && text[at] != ']' &&
           !isSpace(text[at]))
        ++at;
    return at;
}

// A number token that reads as an infinity: the parser refuses it without telling where it lies.
bool beyondDoubleRange(std::string_view token) {
    static const locale_t c = ::newlocale(LC_ALL_MASK, "C", nullptr);
    const std::string text(token);
    return std::isinf(::strtod_l(text.c_str(), nullptr, c));
}

// The text with each number beyond the double range written as null, and for each null of it, in
// document order, whether it stands for such a number; nothing when the text holds none. Strings
// are passed over. Only valid JSON gets meaningful marks; anything else fails to parse anyway.
struct Nulled {
    std::string text;
    std::vector<bool> standsFor;
};
std::optional<Nulled> nullingOutOfRange(std::string_view text) {
    Nulled nulled;
    std::size_t copied = 0;
    for (std::size_t at = 0; at < text.size();) {
        const char c = text[at];
        if (c == '"') {
            at = skipString(text, at);
            if (at == std::string_view::npos) break;
        } else if (c == 'n') {
            // Outside strings, only the literal null holds an "n".
            nulled.standsFor.push_back(false);
            ++at;
        } else if (c == '-' || (c >= '0' && c <= '9')) {
            std::size_t end = at;
            while (end < text.size() &&
                   std::string_view("0123456789+-.eE").find(text[end]) != std::string_view::npos) {
                ++end;
            }
            if (beyondDoubleRange(text.substr(at, end - at))) {
                nulled.text.append(text.substr(copied, at - copied)).append("null");
                nulled.standsFor.push_back(true);
                copied = end;
            }
            at = end;
        } else {
            ++at;
        }
    }
    if (copied == 0) return std::nullopt;
    nulled.text.append(text.substr(copied));
    return nulled;
}

}  // namespace

std::optional<std::string_view> topLevelMemberText(std::string_view text, std::string_view key) {
    std::optional<std::string_view> found;
    std::size_t at = skipSpace(text, 0);
    if (at >= text.size() || text[at] != '{') return std::nullopt;
    at = skipSpace(text, at + 1);
    if (at < text.size() && text[at] == '}') return std::nullopt;
    while (at < text.size() && text[at] == '"') {
        const std::size_t keyEnd = skipString(text, at);
        if (keyEnd == std::string_view::npos) return std::nullopt;
        const std::string_view name = text.substr(at + 1, keyEnd - at - 2);
        at = skipSpace(text, keyEnd);
        if (at >= text.size() || text[at] != ':') return std::nullopt;
        const std::size_t valueStart = skipSpace(text, at + 1);
        const std::size_t valueEnd = skipValue(text, valueStart);
        if (valueEnd == std::string_view::npos || valueEnd == valueStart) return std::nullopt;
        if (name == key) found = text.substr(valueStart, valueEnd - valueStart);
        at = skipSpace(text, valueEnd);
        if (at >= text.size()) return std::nullopt;
        if (text[at] == '}') return found;
        if (text[at] != ',') return std::nullopt;
        at = skipSpace(text, at + 1);
    }
    return std::nullopt;
}

Json readJson(std::string_view text) {
    TreeBuilder builder;
    return read(text, builder);
}

Json readJson(std::string_view text, std::vector<JsonPath>& outOfRange) {
    const std::optional<Nulled> nulled = nullingOutOfRange(text);
    if (!nulled) return readJson(text);
    TreeBuilder builder(outOfRange, nulled->standsFor);
    return read(nulled->text, builder);
}

std::string pathText(const JsonPath& path) {
    CodingPath coding;
    for (const JsonStep& step : path) {
        if (const auto* key = std::get_if<std::string>(&step)) {
            coding.pushKey(*key);
        } else {
            coding.pushIndex(std::get<std::size_t>(step));
        }
    }
    return coding.text();
}

}  // namespace tidora
