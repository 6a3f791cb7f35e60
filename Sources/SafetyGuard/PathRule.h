#pragma once
// Rows of the safety policy's tables as written: a path ("/abs", "~" or "~/inside") with a label,
// or, for the zone table, with a zone and a privilege flag.

#include <string>

#include "BMCoding/Coder.h"
#include "SafetyGuard/PathVerdict.h"

namespace tidora {

struct PathRule {
    std::string path;
    // What the row covers; becomes the rule of a verdict it decides.
    std::string label;

    friend bool operator==(const PathRule&, const PathRule&) = default;

    static constexpr auto codingFields() {
        return FieldList{field("path", &PathRule::path), field("label", &PathRule::label)};
    }
};

struct ZoneRule {
    std::string path;
    PathZone zone;
    bool requiresPrivilege = false;

    friend bool operator==(const ZoneRule&, const ZoneRule&) = default;
};

}  // namespace tidora
