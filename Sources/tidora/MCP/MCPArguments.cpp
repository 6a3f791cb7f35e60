/*
 * Reads values out of one tool call's arguments by name. Every accessor starts from value(), so an
 * absent key and a key of the wrong JSON kind fall back in the same way. Only required throws.
 */
#include "tidora/MCP/MCPArguments.h"

#include <cmath>

#include "BMProtocol/BMError.h"

namespace tidora::mcp {

const Json* MCPArguments::value(std::string_view name) const {
    const auto found = m_values.find(name);
    return found == m_values.end() ? nullptr : &found->second;
}

std::optional<std::int64_t> MCPArguments::int_(std::string_view name) const {
    const Json* found = value(name);
    if (found == nullptr) return std::nullopt;
    switch (found->type()) {
    case Json::Type::integer: return found->integer();
    case Json::Type::floating: {
        // Truncation is toward zero: 2.9 gives 2 and -2.9 gives -2.
        const double number = std::trunc(found->floating());
        // -2^63 is the smallest value that fits; 2^63 is the first that does not.
        constexpr double limit = 9223372036854775808.0;
        // NaN and infinities fail isfinite; 9.3e18 is at or above the limit and reads as absent,
        // while -9223372036854775808.0 equals -limit and is accepted.
        if (!std::isfinite(number) || number < -limit || number >= limit) return std::nullopt;
        return static_cast<std::int64_t>(number);
    }
    // Only integers beyond the signed 64-bit range are read as unsigned.
    default: return std::nullopt;
    }
}

std::vector<std::string> MCPArguments::strings(std::string_view name) const {
    const Json* found = value(name);
    if (found == nullptr) return {};
    // A lone string becomes a list of one, so a caller takes one value or many the same way.
    if (found->isString()) return {found->string()};
    std::vector<std::string> texts;
    if (found->isArray()) {
        for (const Json& element : found->array()) {
            // Elements of other kinds are skipped: ["a", 1, "b"] gives ["a", "b"].
            if (element.isString()) texts.push_back(element.string());
        }
    }
    return texts;
}

std::string MCPArguments::required(std::string_view name) const {
    const Json* found = value(name);
    // An empty string counts as missing, so "" throws just as an absent key or a number does.
    if (found == nullptr || !found->isString() || found->string().empty()) {
        throw BMError(BMErrorCode::invalidRequest, "Missing argument '" + std::string(name) + "'");
    }
    return found->string();
}

std::optional<std::string> MCPArguments::text(std::string_view name) const {
    const Json* found = value(name);
    // Unlike required, this returns an empty string as it is.
    if (found == nullptr || !found->isString()) return std::nullopt;
    return found->string();
}

bool MCPArguments::flag(std::string_view name) const {
    const Json* found = value(name);
    // The string "true" or the number 1 reads as false.
    return found != nullptr && found->type() == Json::Type::boolean && found->boolean();
}

}  // namespace tidora::mcp
