#pragma once
// Writes a Json value as text in exactly the system's two forms.

#include <string>

#include "BMCoding/Json.h"

namespace tidora {

enum class JsonLayout { compact, pretty };

// Compact: no whitespace between tokens. Pretty: one member or element per line, two spaces per
// level, `"key" : value`, closing bracket at the opening line's indentation; empty containers as
// "[]" and "{}". Members in ascending byte order of their keys, "/" never escaped.
// Throws EncodingError, and returns nothing, for NaN, infinities and text that is not UTF-8.
std::string writeJson(const Json& value, JsonLayout layout);

}  // namespace tidora
