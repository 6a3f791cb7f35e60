/*
 * Turns path text into components and comparison keys, and back: a key folds each component
 * through Unicode::foldedKey, and prefix tests compare whole components, never characters.
 */
#include "SafetyGuard/PathText.h"

#include <algorithm>

#include "BMCoding/Unicode.h"

namespace tidora::PathText {

std::vector<std::string> components(std::string_view path) {
    std::vector<std::string> out;
    std::size_t start = 0;
    // Using <= visits the piece after a trailing slash; leading, doubled and "." pieces are
    // dropped, so "/a//./b/" gives ["a","b"].
    while (start <= path.size()) {
        const std::size_t slash = path.find('/', start);
        const std::size_t end = slash == std::string_view::npos ? path.size() : slash;
        const std::string_view piece = path.substr(start, end - start);
        if (!piece.empty() && piece != ".") out.emplace_back(piece);
        if (slash == std::string_view::npos) break;
        start = slash + 1;
    }
    return out;
}

PathKey key(const std::vector<std::string>& components) {
    PathKey out;
    out.reserve(components.size());
    for (const auto& component : components) out.push_back(Unicode::foldedKey(component));
    return out;
}

bool startsWith(const PathKey& key, const PathKey& prefix) {
    return prefix.size() <= key.size() && std::equal(prefix.begin(), prefix.end(), key.begin());
}

std::string join(const std::vector<std::string>& components) {
    // No components joins to "/", matching how components("/") comes back empty.
    if (components.empty()) return "/";
    std::string out;
    for (const auto& component : components) {
        out += '/';
        out += component;
    }
    return out;
}

}  // namespace tidora::PathText
