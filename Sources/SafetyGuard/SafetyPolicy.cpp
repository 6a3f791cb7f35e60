/*
 * Compiles the four rule tables for one home folder: each row's "~" is expanded against the
 * resolved home, its path is normalised to components and a folded key, and protected rows also
 * get the key of their link-resolved form. The constructor checks and resolves the home first,
 * because every row depends on it. `standard` builds the row lists from the built-in tables, the
 * extra protected rows and the home Trash, then replaces the Trash path the constructor set.
 */
#include "SafetyGuard/SafetyPolicy.h"

#include <climits>
#include <cstdlib>
#include <memory>
#include <stdexcept>

namespace tidora {

namespace {

std::optional<std::string> realPath(const std::string& path) {
    // realpath allocates its result with malloc; the unique_ptr frees it on every return. Nothing
    // comes back when the path does not exist or cannot be reached.
    std::unique_ptr<char, decltype(&std::free)> resolved(::realpath(path.c_str(), nullptr),
                                                         &std::free);
    if (!resolved) return std::nullopt;
    return std::string(resolved.get());
}

// The path with every symbolic link on it resolved: the longest existing leading part is
// resolved and the rest appended. Nothing when no leading part resolves.
std::optional<std::string> resolvedForm(const std::vector<std::string>& components) {
    // Tries the longest leading part first. Example: for ["Users","me","Gone","x"] with Gone
    // absent and /Users/me a link to /Data/me, n=4 and n=3 fail, and n=2 gives "/Data/me/Gone/x".
    // The root alone is never tried; no components gives nothing.
    for (std::size_t n = components.size(); n >= 1; --n) {
        const std::vector<std::string> head(components.begin(),
                                            components.begin() + static_cast<long>(n));
        const auto resolved = realPath(PathText::join(head));
        if (!resolved) continue;
        std::vector<std::string> full = PathText::components(*resolved);
        full.insert(full.end(), components.begin() + static_cast<long>(n), components.end());
        return PathText::join(full);
    }
    return std::nullopt;
}

template <class Row, class Payload, class MakePayload>
void compileRows(const std::vector<Row>& rows, const std::string& home, MakePayload makePayload,
                 std::vector<SafetyPolicy::Compiled<Payload>>& out, bool withResolvedForm) {
    for (const Row& row : rows) {
        const auto expanded = PathText::expandingTilde(row.path, home);
        if (!expanded || !expanded->starts_with("/")) continue;
        const auto components = PathText::components(*expanded);
        SafetyPolicy::Compiled<Payload> compiled{
            PathText::key(components), PathText::join(components), makePayload(row), std::nullopt};
        if (withResolvedForm) {
            const auto resolved = resolvedForm(components);
            if (resolved) {
                PathKey resolvedKey = PathText::key(PathText::components(*resolved));
                // Only a differing key is kept, so a row with no link on it carries none. Example:
                // with ~/.ssh a link to /Data/ssh, the row keeps the keys of both.
                if (resolvedKey != compiled.key) compiled.resolvedKey = std::move(resolvedKey);
            }
        }
        out.push_back(std::move(compiled));
    }
}

// The Trash folder with the links on its existing part resolved, as canonical paths under it read.
std::string resolvedTrash(std::string_view home, const std::optional<std::string>& homeTrash) {
    // An absent or relative Trash falls back to the default under home; when no leading part
    // resolves, the normalised text is kept.
    const std::string given = homeTrash && homeTrash->starts_with('/')
                                  ? *homeTrash
                                  : PathText::child(home, ".local/share/Trash");
    const auto components = PathText::components(given);
    return resolvedForm(components).value_or(PathText::join(components));
}

// The rows with, after each row for "~/.Trash", the rows `made` for the home Trash.
template <class Row, class Make>
std::vector<Row> withHomeTrash(const std::vector<Row>& rows, Make made) {
    std::vector<Row> out;
    for (const Row& row : rows) {
        out.push_back(row);
        // Matched by the row's text, not its key, so only a row written exactly "~/.Trash" brings
        // in the extra rows, which then sit right after it in test order.
        if (row.path != "~/.Trash") continue;
        for (Row& extra : made(row)) out.push_back(std::move(extra));
    }
    return out;
}

std::string labelOf(const PathRule& row) { return row.label; }
ZoneRule zoneOf(const ZoneRule& row) { return row; }

}  // namespace

SafetyPolicy::SafetyPolicy(std::string_view home, const std::vector<PathRule>& protectedRules,
                           const std::vector<PathRule>& structuralRules,
                           const std::vector<ZoneRule>& zoneRules,
                           const std::vector<PathRule>& autoRules) {
    const std::string given(home);
    if (!given.starts_with("/") || PathText::components(given).empty()) {
        throw std::invalid_argument(
            "The home folder must be an absolute path below the root, not \"" + given + "\".");
    }
    // A home that does not exist keeps its text unresolved; one that is a link to "/" is caught by
    // the next check.
    const auto resolved = realPath(given);
    if (resolved && PathText::components(*resolved).empty()) {
        throw std::invalid_argument("The home folder \"" + given +
                                    "\" resolves to the root folder.");
    }
    m_home = resolved.value_or(given);
    m_homeKey = PathText::key(PathText::components(m_home));

    compileRows(protectedRules, m_home, labelOf, m_protected, true);
    compileRows(structuralRules, m_home, labelOf, m_structural, false);
    compileRows(zoneRules, m_home, zoneOf, m_zones, false);
    compileRows(autoRules, m_home, labelOf, m_autoRoots, false);
    // The default Trash for a policy built directly; `standard` overwrites it with the Trash it
    // computed.
    m_homeTrash = resolvedTrash(m_home, std::nullopt);
}

SafetyPolicy SafetyPolicy::standard(std::string_view home,
                                    const std::vector<PathRule>& additionalProtected,
                                    const std::optional<std::string>& homeTrash) {
    // Extra protected rows go last, so when a built-in row also matches, its label is the one
    // reported.
    std::vector<PathRule> protectedRules = defaultProtected();
    protectedRules.insert(protectedRules.end(), additionalProtected.begin(),
                          additionalProtected.end());
    const std::string trash = resolvedTrash(home, homeTrash);
    // Each "~/.Trash" row gains a row for the Trash itself; the structural table also gains its
    // "files" and "info" folders, all under the "~/.Trash" label.
    const auto structural = withHomeTrash(defaultStructural(), [&](const PathRule& row) {
        return std::vector<PathRule>{
            {trash, row.label}, {trash + "/files", row.label}, {trash + "/info", row.label}};
    });
    const auto zones = withHomeTrash(defaultZones(), [&](const ZoneRule& row) {
        return std::vector<ZoneRule>{{trash, row.zone, row.requiresPrivilege}};
    });
    const auto autoRoots = withHomeTrash(defaultAuto(), [&](const PathRule& row) {
        return std::vector<PathRule>{{trash, row.label}};
    });
    SafetyPolicy policy(home, protectedRules, structural, zones, autoRoots);
    policy.m_homeTrash = trash;
    return policy;
}

}  // namespace tidora
