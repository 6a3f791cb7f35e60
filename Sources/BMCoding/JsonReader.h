#pragma once
// Reads JSON text into a Json value.

#include <cstddef>
#include <string_view>

#include "BMCoding/Json.h"

namespace tidora {

// Deeper nesting than this is refused: reading and decoding recurse once per level.
inline constexpr std::size_t maxJsonDepth = 10'000;

// Throws CodingError (corrupt data) when the text is not one JSON value, is nested deeper than
// maxJsonDepth, or holds a number beyond the double range. A key given twice keeps its last value.
Json readJson(std::string_view text);

}  // namespace tidora
