/*
 * Creates, parses and prints 16-byte identifiers. The bytes are held in text order, so uuidString
 * and fromString undo each other, apart from the letter case of the digits.
 */
#include "BMCoding/UUID.h"

#include <random>

namespace tidora {

namespace {

int hexValue(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    return -1;
}

bool isHyphenPosition(std::size_t i) { return i == 8 || i == 13 || i == 18 || i == 23; }

}  // namespace

UUID UUID::random() {
    // random_device reads the kernel's generator on Linux; a fresh one per call keeps this
    // free of shared state.
    std::random_device device;
    UUID id;
    // Four 32-bit draws fill the sixteen bytes, each word's low byte first.
    for (std::size_t i = 0; i < id.m_bytes.size(); i += 4) {
        const std::uint32_t word = device();
        for (std::size_t k = 0; k < 4; ++k)
            id.m_bytes[i + k] = static_cast<std::uint8_t>(word >> (8 * k));
    }
    // These masks give the version 4 layout: high nibble of byte 6 set to 4, top two bits of byte
    // 8 set to 10. A drawn 0xFF becomes 0x4F and 0xBF.
    id.m_bytes[6] = static_cast<std::uint8_t>((id.m_bytes[6] & 0x0F) | 0x40);
    id.m_bytes[8] = static_cast<std::uint8_t>((id.m_bytes[8] & 0x3F) | 0x80);
    return id;
}

std::optional<UUID> UUID::fromString(std::string_view text) {
    // 36 is 32 digits plus 4 hyphens. With hyphens at 8, 13, 18 and 23, every digit pair ends
    // inside the text and exactly 16 bytes are filled.
    if (text.size() != 36) return std::nullopt;
    UUID id;
    std::size_t byte = 0;
    for (std::size_t i = 0; i < text.size();) {
        if (isHyphenPosition(i)) {
            if (text[i] != '-') return std::nullopt;
            ++i;
            continue;
        }
        const int hi = hexValue(text[i]);
        const int lo = hexValue(text[i + 1]);
        if (hi < 0 || lo < 0 || isHyphenPosition(i + 1)) return std::nullopt;
        id.m_bytes[byte++] = static_cast<std::uint8_t>(hi * 16 + lo);
        i += 2;
    }
    return id;
}

std::string UUID::uuidString() const {
    static constexpr char digitsUpper[] = "0123456789ABCDEF";
    std::string out;
    out.reserve(36);
    for (std::size_t i = 0; i < m_bytes.size(); ++i) {
        // Hyphens before bytes 4, 6, 8 and 10 give the 8-4-4-4-12 grouping.
        if (i == 4 || i == 6 || i == 8 || i == 10) out += '-';
        out += digitsUpper[m_bytes[i] >> 4];
        out += digitsUpper[m_bytes[i] & 0x0F];
    }
    return out;
}

}  // namespace tidora
