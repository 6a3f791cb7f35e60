#pragma once
// The safety policy's answer about one path, with its enumerations: the zone an allowed path lies
// in, how far it may be cleaned without a person, and why a path was denied.

#include <array>
#include <optional>
#include <string>
#include <string_view>

#include "BMCoding/Coder.h"
#include "BMCoding/RawEnum.h"

namespace tidora {

struct PathZoneCases {
    enum Value : int { userLibrary, userDotfiles, userContent, trash, applications, systemLibrary };
    static constexpr std::array<std::string_view, 6> raws{
        "user_library", "user_dotfiles", "user_content", "trash", "applications", "system_library"};
    static constexpr std::string_view typeName = "PathZone";
};
using PathZone = RawEnum<PathZoneCases>;

// Ordered: confirm < auto.
struct AutonomyCases {
    enum Value : int { confirm, auto_ };
    static constexpr std::array<std::string_view, 2> raws{"confirm", "auto"};
    static constexpr std::string_view typeName = "Autonomy";
};
using Autonomy = RawEnum<AutonomyCases>;

struct DenialReasonCases {
    enum Value : int {
        invalidPath,
        resolutionFailed,
        outsideAllowedRoots,
        protectedPath,
        containsProtectedPath,
        structuralPath,
    };
    static constexpr std::array<std::string_view, 6> raws{
        "invalid_path",   "resolution_failed",       "outside_allowed_roots",
        "protected_path", "contains_protected_path", "structural_path"};
    static constexpr std::string_view typeName = "DenialReason";
};
using DenialReason = RawEnum<DenialReasonCases>;

struct PathVerdict {
    struct DecisionCases {
        enum Value : int { allowed, denied };
        static constexpr std::array<std::string_view, 2> raws{"allowed", "denied"};
        static constexpr std::string_view typeName = "Decision";
    };
    using Decision = RawEnum<DecisionCases>;

    // The path exactly as passed in, before "~" expansion.
    std::string input;
    // Parent folders resolved, last component kept; absent when evaluation stopped before that.
    std::optional<std::string> canonicalPath;
    Decision decision;
    // Present exactly when denied.
    std::optional<DenialReason> reason;
    // Denied: the deciding row's label or a fixed message. Allowed: the first containing automatic
    // root's label, if any.
    std::optional<std::string> rule;
    // Present exactly when allowed.
    std::optional<PathZone> zone;
    std::optional<Autonomy> maxAutonomy;
    bool requiresPrivilege = false;
    // The entry at canonicalPath is itself a symbolic link (never followed).
    bool isSymlink = false;

    bool isAllowed() const { return decision == Decision::allowed; }

    friend bool operator==(const PathVerdict&, const PathVerdict&) = default;

    static constexpr auto codingFields() {
        return FieldList{field("input", &PathVerdict::input),
                         field("canonicalPath", &PathVerdict::canonicalPath),
                         field("decision", &PathVerdict::decision),
                         field("reason", &PathVerdict::reason),
                         field("rule", &PathVerdict::rule),
                         field("zone", &PathVerdict::zone),
                         field("maxAutonomy", &PathVerdict::maxAutonomy),
                         field("requiresPrivilege", &PathVerdict::requiresPrivilege),
                         field("isSymlink", &PathVerdict::isSymlink)};
    }
};

}  // namespace tidora
