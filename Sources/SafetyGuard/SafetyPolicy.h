#pragma once
// The rule set every path is judged against: four tables (protected, structural, zones, automatic
// roots) compiled for one home folder. Built once by each process that judges paths, then only
// read; safe to share between threads.

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "SafetyGuard/PathRule.h"
#include "BMCoding/PathText.h"

namespace tidora {

class SafetyPolicy {
public:
    // One compiled row. Rows keep their table order: the first matching row decides.
    template <class Payload>
    struct Compiled {
        PathKey key;
        // The expanded, normalised path ("~" replaced by the home folder, no "//" or "." parts).
        std::string path;
        // The label, or for a zone row the row as written.
        Payload payload;
        // Protected rows only: the key of the row's path with its symbolic links resolved, when a
        // link lies on it, so the row also protects what it points at.
        std::optional<PathKey> resolvedKey;
    };

    // Compiles the rows for home. Rows whose path is a "~user" form or not absolute are left out.
    // Throws std::invalid_argument when home, as given or resolved, is not an absolute path with at
    // least one component: "~" rows would otherwise widen to the whole disk.
    SafetyPolicy(std::string_view home, const std::vector<PathRule>& protectedRules,
                 const std::vector<PathRule>& structuralRules,
                 const std::vector<ZoneRule>& zoneRules, const std::vector<PathRule>& autoRules);

    // The built-in tables, with extra protected rows after the built-in ones; and the user's Trash
    // (`homeTrash`, the freedesktop.org home Trash, absolute; "<home>/.local/share/Trash" when it is
    // absent or relative) judged as "~/.Trash" is: right after each "~/.Trash" row comes the same
    // row for it, and structural rows for its "files" and "info" folders after its own. "~/.Trash"
    // keeps its rows for what earlier versions put there.
    static SafetyPolicy standard(std::string_view home,
                                 const std::vector<PathRule>& additionalProtected = {},
                                 const std::optional<std::string>& homeTrash = std::nullopt);

    static const std::vector<PathRule>& defaultProtected();
    static const std::vector<PathRule>& defaultStructural();
    static const std::vector<ZoneRule>& defaultZones();
    static const std::vector<PathRule>& defaultAuto();

    // The home folder, symbolic links resolved when it resolves.
    const std::string& home() const { return m_home; }
    const PathKey& homeKey() const { return m_homeKey; }
    // The user's Trash folder as `standard` was given it (by default "<home>/.local/share/Trash"),
    // with the symbolic links on its existing part resolved.
    const std::string& homeTrash() const { return m_homeTrash; }
    const std::vector<Compiled<std::string>>& protected_() const { return m_protected; }
    const std::vector<Compiled<std::string>>& structural() const { return m_structural; }
    const std::vector<Compiled<ZoneRule>>& zones() const { return m_zones; }
    const std::vector<Compiled<std::string>>& autoRoots() const { return m_autoRoots; }

private:
    std::string m_home;
    PathKey m_homeKey;
    std::string m_homeTrash;
    std::vector<Compiled<std::string>> m_protected;
    std::vector<Compiled<std::string>> m_structural;
    std::vector<Compiled<ZoneRule>> m_zones;
    std::vector<Compiled<std::string>> m_autoRoots;
};

}  // namespace tidora
