#pragma once
// Whole decimal integers read from text.

#include <cstdint>
#include <optional>
#include <string_view>

namespace tidora {

// The value of a whole decimal integer with an optional leading sign ("+" or "-"); none when the
// text is anything else (empty, other characters, a second sign) or does not fit 64 bits.
std::optional<std::int64_t> decimalInteger(std::string_view text);

}  // namespace tidora
