/*
 * Formats a signed byte count as text. Below 1,000 it gives plain bytes. Otherwise it tries the
 * units from KB upward, rounds the magnitude to the unit's shown digits, and moves up whenever the
 * rounded value reaches 1,000 of that unit. Trailing fraction zeros are then trimmed.
 */
#include "BMCoding/ByteCount.h"

#include <array>
#include <string_view>

namespace tidora::ByteCount {

namespace {

struct Unit {
    std::string_view name;
    std::uint64_t size;
    int fractionDigits;
};

constexpr std::array<Unit, 5> units{{
    {"KB", 1'000ULL, 0},
    {"MB", 1'000'000ULL, 1},
    {"GB", 1'000'000'000ULL, 2},
    {"TB", 1'000'000'000'000ULL, 2},
    {"PB", 1'000'000'000'000'000ULL, 2},
}};

constexpr std::uint64_t pow10(int n) {
    std::uint64_t v = 1;
    while (n-- > 0) v *= 10;
    return v;
}

std::string grouped(std::uint64_t value) {
    std::string digits = std::to_string(value);
    std::string out;
    // The leading group holds one to three digits: "1234567" gives a first group of 1 and then
    // "1,234,567".
    const std::size_t first = digits.size() % 3 == 0 ? 3 : digits.size() % 3;
    out.append(digits, 0, first);
    for (std::size_t i = first; i < digits.size(); i += 3) {
        out += ',';
        out.append(digits, i, 3);
    }
    return out;
}

}  // namespace

std::string format(std::int64_t bytes) {
    if (bytes == 0) return "Zero KB";
    const bool negative = bytes < 0;
    // Two's complement negation in unsigned arithmetic also covers the most negative value.
    const std::uint64_t magnitude =
        negative ? 0 - static_cast<std::uint64_t>(bytes) : static_cast<std::uint64_t>(bytes);
    const std::string sign = negative ? "-" : "";
    if (magnitude == 1) return sign + "1 byte";
    if (magnitude < 1'000) return sign + std::to_string(magnitude) + " bytes";

    // For 1,500,000 bytes: KB rounds to 1500, which is at least 1,000, so MB is tried next. There
    // the step is 100,000 and the value rounds to 15, which prints as "1.5 MB".
    for (std::size_t u = 0; u < units.size(); ++u) {
        const Unit& unit = units[u];
        const std::uint64_t scale = pow10(unit.fractionDigits);
        const std::uint64_t step = unit.size / scale;  // bytes per last shown digit
        const std::uint64_t scaled =
            magnitude / step + (magnitude % step >= (step + 1) / 2 ? 1 : 0);
        const bool last = u + 1 == units.size();
        // PB never moves on, so the loop always returns.
        if (!last && scaled >= 1'000 * scale) continue;

        const std::uint64_t whole = scaled / scale;
        std::uint64_t fraction = scaled % scale;
        int fractionDigits = unit.fractionDigits;
        while (fractionDigits > 0 && fraction % 10 == 0) {
            fraction /= 10;
            --fractionDigits;
        }
        std::string text = sign + grouped(whole);
        if (fractionDigits > 0) {
            std::string f = std::to_string(fraction);
            // Leading zeros of the fraction are restored. For 1,050,000,000 bytes the GB value is
            // 105, so the fraction 5 has two digits and prints as "1.05 GB".
            text += '.' + std::string(static_cast<std::size_t>(fractionDigits) - f.size(), '0') + f;
        }
        return text + " " + std::string(unit.name);
    }
    return sign + std::to_string(magnitude) + " bytes";  // not reached: PB takes every count
}

}  // namespace tidora::ByteCount
