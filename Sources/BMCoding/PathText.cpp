/*
 * Lexical path helpers. components, key, startsWith, join and normalized work on the path split at
 * "/". The byte helpers work on the text as given and return views into their argument.
 * expandingTilde and shownPath map between "~" forms and the home folder.
 */
#include "BMCoding/PathText.h"

#include <algorithm>

#include "BMCoding/Unicode.h"

namespace tidora::PathText {

std::vector<std::string> components(std::string_view path) {
    std::vector<std::string> out;
    std::size_t start = 0;
    // `<=` lets the piece after the last "/" be visited even when empty. "/a//./b/" yields "",
    // "a", "", ".", "b", "", which keeps ["a", "b"].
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
    // The size test comes first, because std::equal reads as many of key's components as prefix
    // has.
    return prefix.size() <= key.size() && std::equal(prefix.begin(), prefix.end(), key.begin());
}

std::string join(const std::vector<std::string>& components) {
    // No components means the root, so both "/" and "/./" normalize to "/".
    if (components.empty()) return "/";
    std::string out;
    for (const auto& component : components) {
        out += '/';
        out += component;
    }
    return out;
}

std::string normalized(std::string_view path) {
    // ".." is kept as a component and never resolved against its parent.
    if (!path.starts_with('/')) return std::string(path);
    return join(components(path));
}

// A lone "/" is never shortened, so "///" becomes "/".
std::string_view trimmed(std::string_view path) {
    while (path.size() > 1 && path.back() == '/') path.remove_suffix(1);
    return path;
}

std::string_view lastComponent(std::string_view path) {
    path = trimmed(path);
    // The root is answered directly, since rfind would find its only "/" and leave an empty name.
    if (path == "/") return path;
    const auto slash = path.rfind('/');
    return slash == std::string_view::npos ? path : path.substr(slash + 1);
}

std::string_view extension(std::string_view name) {
    const auto dot = name.rfind('.');
    if (dot == std::string_view::npos || dot == 0 || dot + 1 == name.size()) return {};
    return name.substr(dot + 1);
}

std::string beforeExtension(std::string_view name, std::string_view suffix) {
    // For "a.tar.gz" the extension is "gz", and 8 - 2 - 1 = 5 bytes "a.tar" are kept, so " 2"
    // gives "a.tar 2.gz". ".profile" has no extension and gives ".profile 2".
    const std::string_view ext = extension(name);
    // Built by appending: GCC 12 misreads the same built with "+" (-Wrestrict).
    std::string result(name.substr(0, ext.empty() ? name.size() : name.size() - ext.size() - 1));
    result.append(suffix);
    if (!ext.empty()) result.append(".").append(ext);
    return result;
}

std::string_view parent(std::string_view path) {
    path = trimmed(path);
    const auto slash = path.rfind('/');
    if (slash == std::string_view::npos) return ".";
    // A "/" only at the start means the parent is the root.
    if (slash == 0) return path.substr(0, 1);
    return path.substr(0, slash);
}

std::string child(std::string_view folder, std::string_view name) {
    std::string path;
    path.reserve(folder.size() + 1 + name.size());
    path = folder;
    // An empty folder also receives the "/", so ("", "x") gives "/x".
    if (path.empty() || path.back() != '/') path += '/';
    path += name;
    return path;
}

bool isUnder(std::string_view path, std::string_view folder) {
    path = trimmed(path);
    folder = trimmed(folder);
    // The root needs its own case: trimmed it is "/", and the byte after it begins the name, not a
    // "/".
    if (folder == "/") return path.size() > 1 && path.front() == '/';
    // A "/" right after the folder's bytes is required, so "/Users/meg" is not under "/Users/me".
    return path.size() > folder.size() && path.starts_with(folder) && path[folder.size()] == '/';
}

bool isAtOrUnder(std::string_view path, std::string_view folder) {
    return trimmed(path) == trimmed(folder) || isUnder(path, folder);
}

std::optional<std::string> expandingTilde(std::string_view path, std::string_view home,
                                          const UserHome& userHome) {
    if (!path.starts_with('~')) return std::string(path);
    // The user name runs from after "~" to the first "/". "~meg/x" gives user "meg" and rest "/x";
    // "~" alone leaves both empty.
    const std::size_t slash = path.find('/');
    const std::string_view user =
        path.substr(1, slash == std::string_view::npos ? std::string_view::npos : slash - 1);
    const std::string_view rest =
        slash == std::string_view::npos ? std::string_view() : path.substr(slash);

    std::string base;
    if (user.empty()) {
        base = home;
    } else {
        // Without a lookup a named user cannot be resolved, so the whole expansion fails.
        if (!userHome) return std::nullopt;
        const std::optional<std::string> found = userHome(user);
        if (!found) return std::nullopt;
        base = *found;
    }
    // The root as home followed by "/x" is "/x", not "//x".
    if (base == "/" && !rest.empty()) return std::string(rest);
    // Home "/" with an empty rest lands here and gives "/".
    return base + std::string(rest);
}

std::string shownPath(std::string_view path, std::string_view home) {
    // With home "/Users/me", "/Users/meg/x" fails because the byte after home is "g". Home itself
    // fails the length test. Both come back unchanged.
    if (home.empty() || path.size() <= home.size() || !path.starts_with(home) ||
        path[home.size()] != '/') {
        return std::string(path);
    }
    std::string shown("~");
    shown.append(path.substr(home.size()));
    return shown;
}

}  // namespace tidora::PathText
