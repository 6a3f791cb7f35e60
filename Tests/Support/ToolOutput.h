#pragma once
// Reading what the tool printed: its lines, and the member names of a JSON document. Used by the
// tool's tests and the end-to-end tests.

#include <string>
#include <vector>

#include "BMCoding/Json.h"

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
