/*
 * Rebuilds a path from its non-empty, non-"." components, each with a leading '/'. For example,
 * "/a//b/./c/" gives "/a/b/c".
 */
#include "BMEngine/Disk/DiskPaths.h"

namespace tidora::DiskPaths {

std::optional<std::string> canonical(std::string_view path) {
    if (!path.starts_with('/')) return std::nullopt;
    std::string out;
    out.reserve(path.size());
    std::size_t start = 0;
    while (start < path.size()) {
        std::size_t end = path.find('/', start);
        if (end == std::string_view::npos) end = path.size();
        const std::string_view component = path.substr(start, end - start);
        start = end + 1;
        if (component.empty() || component == ".") continue;
        if (component == "..") return std::nullopt;
        out += '/';
        out += component;
    }
    // A path of only slashes and dots, such as "/./", leaves nothing, so it becomes "/".
    if (out.empty()) out.push_back('/');
    return out;
}

}  // namespace tidora::DiskPaths
