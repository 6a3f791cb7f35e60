#pragma once
// A 128-bit identifier. Its text (and JSON) form is 36 characters, 8-4-4-4-12 hexadecimal
// digits in upper case; reading also accepts lower case.

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace tidora {

class UUID {
public:
    // The nil identifier (all zero).
    constexpr UUID() = default;
    // A new random (version 4) identifier.
    static UUID random();
    static std::optional<UUID> fromString(std::string_view text);

    std::string uuidString() const;
    const std::array<std::uint8_t, 16>& bytes() const { return m_bytes; }

    friend bool operator==(const UUID&, const UUID&) = default;
    friend auto operator<=>(const UUID&, const UUID&) = default;

private:
    std::array<std::uint8_t, 16> m_bytes{};
};

}  // namespace tidora
