#pragma once
// What the assistant server offers, fixed for the life of the process: the 15 tool definitions
// (name, title, description, input schema, behaviour hints) that tools/list answers, the 3 prompts
// that prompts/list answers, and the message of each prompt. Together with the server's
// instructions, these texts are all an assistant knows of the tools. The handlers read and bound
// their arguments themselves; the schemas only inform.
//
// The lists are built on first use, safely from any thread, and never change.

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "BMCoding/Json.h"

namespace tidora::mcp::MCPCatalog {

// The raw values of every CleanCategory and every CleanMode, in declaration order.
const std::vector<std::string>& categories();
const std::vector<std::string>& modes();

// The tool definitions in catalog order, as tools/list sends them.
const Json::Array& tools();
// The prompt definitions in catalog order, as prompts/list sends them.
const Json::Array& prompts();

// The result of prompts/get: one user message with one text item. Throws RpcError invalid params
// "Unknown prompt <name>" for a name outside the catalog (matched exactly).
Json prompt(std::string_view name, const std::map<std::string, std::string>& arguments);

// The schema builders.
// {"type": "object", "properties", "required" (also when empty), "additionalProperties": false}.
Json object(Json::Object properties, std::vector<std::string> required);
// {"type": "string", "description"} and "enum" when values are given.
Json string(std::string_view description,
            std::optional<std::vector<std::string>> oneOf = std::nullopt);
// {"type": "integer", "description", "minimum"} and "maximum" when given.
Json integer(std::string_view description, std::int64_t minimum,
             std::optional<std::int64_t> maximum = std::nullopt);
// {"type": "array", "items": {"type": "string"}, "description"}, values as "enum" inside "items".
Json strings(std::string_view description,
             std::optional<std::vector<std::string>> oneOf = std::nullopt);

}  // namespace tidora::mcp::MCPCatalog
