#pragma once
// The application's only preference of its own: its appearance, stored under the key "appearance"
// as the case's raw value. A missing or unknown value reads as system.

#include <array>
#include <optional>
#include <string_view>

#include "BMCoding/RawEnum.h"

namespace tidora::app {

struct AppearanceCases {
    enum Value : int { system, light, dark };
    static constexpr std::array<std::string_view, 3> raws{"system", "light", "dark"};
    static constexpr std::string_view typeName = "Appearance";

    // The segment's title in the Settings screen ("Auto" for system).
    constexpr std::string_view title() const;
};
using Appearance = RawEnum<AppearanceCases>;

constexpr std::string_view AppearanceCases::title() const {
    constexpr std::array<std::string_view, 3> titles{"Auto", "Light", "Dark"};
    return titles[static_cast<const Appearance&>(*this).index()];
}

inline constexpr std::string_view appearanceKey = "appearance";

// The stored text as a choice; system for none or anything unknown.
inline Appearance appearanceFromStored(const std::optional<std::string_view>& stored) {
    if (!stored) return Appearance::system;
    return Appearance::fromRaw(*stored).value_or(Appearance::system);
}

}  // namespace tidora::app
