#include "SafetyGuard/SafetyGuard.h"

#include <sys/stat.h>

#include <climits>
#include <cstdlib>
#include <memory>

#include "BMCoding/PathText.h"

namespace tidora {

namespace {

PathVerdict denied(std::string_view input, DenialReason reason, std::string rule,
                   std::optional<std::string> canonicalPath = std::nullopt,
                   bool isSymlink = false) {
    return PathVerdict{std::string(input),
                       std::move(canonicalPath),
                       PathVerdict::Decision::denied,
                       reason,
                       std::move(rule),
                       std::nullopt,
                       std::nullopt,
                       /*requiresPrivilege=*/false,
                       isSymlink};
}

bool isLink(const std::string& path) {
    struct stat info {};
    return ::lstat(path.c_str(), &info) == 0 && S_ISLNK(info.st_mode);
}

// The keys a protected row is matched against: the row as written and, when a link lies on it, as
// resolved.
template <class Test>
const SafetyPolicy::Compiled<std::string>* firstProtected(const SafetyPolicy& policy, Test test) {
    for (const auto& row : policy.protected_()) {
        if (test(row.key) || (row.resolvedKey && test(*row.resolvedKey))) return &row;
    }
    return nullptr;
}

}  // namespace

PathVerdict SafetyGuard::evaluate(std::string_view path) const {
    // 1. Empty or NUL.
    if (path.empty() || path.find('\0') != std::string_view::npos) {
        return denied(path, DenialReason::invalidPath, "Path is empty or contains a NUL byte");
    }

    // 2. "~" expansion.
    const std::optional<std::string> tilde = PathText::expandingTilde(path, m_policy.home());
    if (!tilde) return denied(path, DenialReason::invalidPath, "'~user' paths are not supported");
    const std::string& expanded = *tilde;

    // 3. Absolute.
    if (!expanded.starts_with("/")) {
        return denied(path, DenialReason::invalidPath, "Path must be absolute");
    }

    // 4. No "..".
    const std::vector<std::string> components = PathText::components(expanded);
    for (const auto& component : components) {
        if (component == "..")
            return denied(path, DenialReason::invalidPath, "'..' components are not allowed");
    }

    // 5. The root itself.
    if (components.empty()) return denied(path, DenialReason::protectedPath, "Filesystem root");

    // 6. Resolve the parent folder.
    const std::vector<std::string> parentComponents(components.begin(), components.end() - 1);
    std::unique_ptr<char, decltype(&std::free)> resolvedParent(
        ::realpath(PathText::join(parentComponents).c_str(), nullptr), &std::free);
    if (!resolvedParent) {
        return denied(path, DenialReason::resolutionFailed,
                      "Parent directory does not exist or is not accessible");
    }

    // 7. Canonical path: resolved parent plus the last component as given, never followed.
    std::string canonical(resolvedParent.get());
    if (canonical != "/") canonical += '/';
    canonical += components.back();
    const bool symlink = isLink(canonical);

    // 8. Keys of the canonical path and of the path as given (the same unless a link lies on it).
    const PathKey key = PathText::key(PathText::components(canonical));
    const bool sameAsGiven = PathText::join(components) == canonical;
    const PathKey keyAsGiven = sameAsGiven ? PathKey{} : PathText::key(components);
    const PathKey& givenKey = sameAsGiven ? key : keyAsGiven;

    // 9. Is, or lies under, a protected path.
    const auto* underProtected = firstProtected(m_policy, [&](const PathKey& row) {
        return PathText::startsWith(key, row) || PathText::startsWith(givenKey, row);
    });
    if (underProtected) {
        return denied(path, DenialReason::protectedPath, underProtected->payload, canonical,
                      symlink);
    }

    // 10. Exactly a structural folder.
    for (const auto& row : m_policy.structural()) {
        if (row.key == key)
            return denied(path, DenialReason::structuralPath, row.payload, canonical, symlink);
    }

    // 11. Holds a protected path.
    const auto* holdsProtected = firstProtected(m_policy, [&](const PathKey& row) {
        return PathText::startsWith(row, key) || PathText::startsWith(row, givenKey);
    });
    if (holdsProtected) {
        return denied(path, DenialReason::containsProtectedPath,
                      "Contains: " + holdsProtected->payload, canonical, symlink);
    }

    // 12. The longest containing zone; the earlier row wins a tie.
    const SafetyPolicy::Compiled<ZoneRule>* zoneRow = nullptr;
    for (const auto& row : m_policy.zones()) {
        if (PathText::startsWith(key, row.key) &&
            (zoneRow == nullptr || row.key.size() > zoneRow->key.size())) {
            zoneRow = &row;
        }
    }
    if (zoneRow == nullptr) {
        return denied(path, DenialReason::outsideAllowedRoots,
                      "Outside the folders Tidora may clean", canonical, symlink);
    }
    PathZone zone = zoneRow->payload.zone;

    // 13. Inside the home folder: hidden entries are dotfiles, the rest is the user's content.
    const PathKey& homeKey = m_policy.homeKey();
    if (zoneRow->key == homeKey && key.size() > homeKey.size()) {
        zone =
            key[homeKey.size()].starts_with(".") ? PathZone::userDotfiles : PathZone::userContent;
    }

    // 14. Automatic roots.
    std::optional<std::string> rule;
    Autonomy autonomy = Autonomy::confirm;
    for (const auto& row : m_policy.autoRoots()) {
        if (PathText::startsWith(key, row.key)) {
            rule = row.payload;
            autonomy = zone == PathZone::userContent ? Autonomy::confirm : Autonomy::auto_;
            break;
        }
    }

    // 15. Allowed.
    return PathVerdict{std::string(path),
                       canonical,
                       PathVerdict::Decision::allowed,
                       std::nullopt,
                       rule,
                       zone,
                       autonomy,
                       zoneRow->payload.requiresPrivilege,
                       symlink};
}

}  // namespace tidora
