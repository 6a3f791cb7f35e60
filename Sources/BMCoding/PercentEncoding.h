#pragma once
// The percent-encoding of RFC 3986, byte by byte: what goes into a URL's path or query from text
// that may hold anything, and what such text says once its escapes are undone.

#include <optional>
#include <string>
#include <string_view>

namespace tidora::PercentEncoding {

// Every byte but the unreserved characters (letters and digits of ASCII, "-", "_", "." and "~")
// and those in `alsoKept` as "%XX", upper-case hexadecimal.
std::string encoded(std::string_view text, std::string_view alsoKept = {});

// The bytes the text stands for: each "%XX" (either case) becomes its byte, everything else stays
// as it is. Nothing when a "%" is not followed by two hexadecimal digits. The bytes need not be
// valid UTF-8.
std::optional<std::string> decoded(std::string_view text);

}  // namespace tidora::PercentEncoding
