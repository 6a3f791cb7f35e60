#pragma once
// The percent-encoding of RFC 3986, byte by byte: what goes into a URL's path or query from text
// that may hold anything.

#include <string>
#include <string_view>

namespace tidora::PercentEncoding {

// Every byte but the unreserved characters (letters and digits of ASCII, "-", "_", "." and "~")
// and those in `alsoKept` as "%XX", upper-case hexadecimal.
std::string encoded(std::string_view text, std::string_view alsoKept = {});

}  // namespace tidora::PercentEncoding
