#pragma once
// Reads JSON text into a Json value.

#include <cstddef>
#include <optional>
#include <string_view>

#include "BMCoding/Json.h"

namespace tidora {

// Deeper nesting than this is refused: reading and decoding recurse once per level.
inline constexpr std::size_t maxJsonDepth = 10'000;

// Throws CodingError (corrupt data) when the text is not one JSON value, is nested deeper than
// maxJsonDepth, or holds a number beyond the double range. A key given twice keeps its last value.
Json readJson(std::string_view text);

// The text of the value of a member of the top-level object (the last one, when the key is given
// twice), found by skipping over the other members without reading them; none when the text does
// not start with an object holding that key written without escapes. Nothing else is checked: only
// readJson tells whether the whole text is valid.
std::optional<std::string_view> topLevelMemberText(std::string_view text, std::string_view key);

}  // namespace tidora
