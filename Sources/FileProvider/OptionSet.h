#pragma once
// A set of bit flags with a fixed raw value per member, the shape of the File Provider's option
// types (capabilities, file-system flags, changed fields, operation options). Each such type
// derives from OptionSet<Self> and names its members as static constants.

#include <cstdint>

namespace tidora::FileProvider {

template <class Self>
struct OptionSet {
    std::uint64_t rawValue = 0;

    constexpr OptionSet() = default;
    constexpr explicit OptionSet(std::uint64_t raw) : rawValue(raw) {}

    // Every member of `other` is in this set (the empty set is in every set).
    constexpr bool contains(Self other) const {
        return (rawValue & other.rawValue) == other.rawValue;
    }
    constexpr bool isEmpty() const { return rawValue == 0; }

    friend constexpr Self operator|(Self a, Self b) { return Self(a.rawValue | b.rawValue); }
    friend constexpr Self operator&(Self a, Self b) { return Self(a.rawValue & b.rawValue); }
    // The members of a that are not in b.
    friend constexpr Self operator-(Self a, Self b) { return Self(a.rawValue & ~b.rawValue); }
    friend constexpr bool operator==(Self a, Self b) { return a.rawValue == b.rawValue; }
};

}  // namespace tidora::FileProvider
