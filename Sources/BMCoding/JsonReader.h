#pragma once
// Reads JSON text into a Json value.

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "BMCoding/Json.h"

namespace tidora {

// Deeper nesting than this is refused: reading and decoding recurse once per level.
inline constexpr std::size_t maxJsonDepth = 10'000;

// Throws CodingError (corrupt data) when the text is not one JSON value, is nested deeper than
// maxJsonDepth, or holds a number beyond the double range. A key given twice keeps its last value.
Json readJson(std::string_view text);

// One step from a JSON value down into it: a member's key or an element's position.
using JsonStep = std::variant<std::string, std::size_t>;
using JsonPath = std::vector<JsonStep>;

// Reads as readJson does, except that a number beyond the double range does not fail the text: it
// is read as null, and its path from the top is added to `outOfRange`, in document order. For a
// reader that must still tell which value was out of range (and answer for the rest).
Json readJson(std::string_view text, std::vector<JsonPath>& outOfRange);

// "items[1].size"; empty for the top of the document (CodingPath's form).
std::string pathText(const JsonPath& path);

// The text of the value of a member of the top-level object (the last one, when the key is given
// twice), found by skipping over the other members without reading them; none when the text does
// not start with an object holding that key written without escapes. Nothing else is checked: only
// readJson tells whether the whole text is valid.
std::optional<std::string_view> topLevelMemberText(std::string_view text, std::string_view key);

}  // namespace tidora
