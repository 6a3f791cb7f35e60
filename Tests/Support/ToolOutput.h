#pragma once
// Reading what the tool printed: its lines, and the member names of a JSON document. Used by the
// tool's tests and the end-to-end tests.

#include <ostream>
#include <string>
#include <vector>

#include "BMCoding/Json.h"
#include "BMCoding/JsonWriter.h"

namespace tidora {

// Failures show a JSON value as its compact text. Every test file that compares Json values
// includes this header, so that one printer serves the whole test program.
inline void PrintTo(const Json& value, std::ostream* out) {
    *out << writeJson(value, JsonLayout::compact);
}

}  // namespace tidora

namespace tidora::testing {

// The member names of a JSON object, in the document's order.
inline std::vector<std::string> keys(const Json& object) {
    std::vector<std::string> names;
    for (const auto& [name, value] : object.object()) names.push_back(name);
    return names;
}

inline std::vector<std::string> lines(const std::string& text) {
    std::vector<std::string> out;
    std::size_t start = 0;
    while (start < text.size()) {
        const std::size_t end = text.find('\n', start);
        if (end == std::string::npos) {
            out.push_back(text.substr(start));
            break;
        }
        out.push_back(text.substr(start, end - start));
        start = end + 1;
    }
    return out;
}

}  // namespace tidora::testing
