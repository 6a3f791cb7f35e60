#pragma once
// The arguments of one tool call as the handlers read them: leniently. A number is read as an
// integer, a flag counts only when it is the JSON literal true, a text only when it is a JSON
// string; a value of another kind reads as absent and the tool's default applies. Only a required
// text that is missing or empty is an error.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "BMCoding/Json.h"

namespace tidora::mcp {

class MCPArguments {
public:
    // A call without an arguments object has none.
    explicit MCPArguments(Json::Object values = {}) : m_values(std::move(values)) {}

    // An integer as it is; a floating-point number truncated toward zero. Absent for anything
    // else, and for a number that is not finite or lies outside the signed 64-bit range.
    std::optional<std::int64_t> int_(std::string_view name) const;

    // The string elements of an array, in order (others skipped); a single string as a list of
    // one; anything else the empty list.
    std::vector<std::string> strings(std::string_view name) const;

    // A string of at least one character, unchanged. Throws BMError invalid_request
    // "Missing argument '<name>'" otherwise.
    std::string required(std::string_view name) const;

    // The value when it is a JSON string (an empty one included).
    std::optional<std::string> text(std::string_view name) const;

    // True only for the JSON literal true.
    bool flag(std::string_view name) const;

    // The raw value; nullptr when the call has no such argument.
    const Json* value(std::string_view name) const;

private:
    Json::Object m_values;
};

}  // namespace tidora::mcp
