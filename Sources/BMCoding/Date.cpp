/*
 * Converts between a microsecond count since the Unix epoch, seconds since 1970 or 2001, shifted
 * dates and ISO 8601 text. Conversions from seconds go through long double and clampedMicros, so
 * NaN becomes the epoch and values out of range pin to the int64 limits. Both iso8601 and
 * wholeSecond floor toward negative infinity with floorDiv. A date before 1970 that has a fraction
 * therefore prints as, and truncates to, the earlier second, and the two agree on what a JSON
 * round trip keeps. fromISO8601 reads through the digits and expect helpers, which share and
 * advance one position.
 */
#include "BMCoding/Date.h"

#include <chrono>
#include <cmath>
#include <cstdio>
#include <limits>

namespace tidora {

namespace {

constexpr std::int64_t microsPerSecond = 1'000'000;
// The shift between the two epochs in seconds; it is added when reading reference-date seconds and
// subtracted when producing them.
constexpr std::int64_t referenceDateSeconds = 978'307'200;  // 2001-01-01T00:00:00Z

// Divides rounding toward negative infinity, where C++ division truncates: for -7 / 2, q is -3,
// the remainder -1 is nonzero and the signs differ, so -4 is returned; 7 / 2 stays 3.
std::int64_t floorDiv(std::int64_t a, std::int64_t b) {
    const std::int64_t q = a / b;
    return (a % b != 0 && ((a < 0) != (b < 0))) ? q - 1 : q;
}

// NaN maps to 0, the epoch, and values at or past either int64 limit saturate, so llround is
// reached only for values between the limits; it rounds halves away from zero, so 0.5 µs becomes
// 1.
std::int64_t clampedMicros(long double micros) {
    if (std::isnan(micros)) return 0;
    constexpr auto lo = static_cast<long double>(std::numeric_limits<std::int64_t>::min());
    constexpr auto hi = static_cast<long double>(std::numeric_limits<std::int64_t>::max());
    if (micros <= lo) return std::numeric_limits<std::int64_t>::min();
    if (micros >= hi) return std::numeric_limits<std::int64_t>::max();
    return static_cast<std::int64_t>(std::llround(micros));
}

// Reads exactly `count` decimal digits at text[pos], advancing pos.
std::optional<int> digits(std::string_view text, std::size_t& pos, std::size_t count) {
    // Fails without moving pos when the text is too short or any of the count characters is not an
    // ASCII digit.
    if (pos + count > text.size()) return std::nullopt;
    int value = 0;
    for (std::size_t i = 0; i < count; ++i) {
        const char c = text[pos + i];
        if (c < '0' || c > '9') return std::nullopt;
        value = value * 10 + (c - '0');
    }
    pos += count;
    return value;
}

bool expect(std::string_view text, std::size_t& pos, char c) {
    if (pos < text.size() && text[pos] == c) {
        ++pos;
        return true;
    }
    return false;
}

}  // namespace

Date Date::now() {
    const auto since = std::chrono::system_clock::now().time_since_epoch();
    // system_clock counts from the Unix epoch, the same origin as m_microseconds, so its count is
    // used as is after truncation to microseconds.
    return Date(std::chrono::duration_cast<std::chrono::microseconds>(since).count());
}

Date Date::fromSecondsSince1970(double seconds) {
    return Date(clampedMicros(static_cast<long double>(seconds) * microsPerSecond));
}

Date Date::fromSecondsSinceReferenceDate(double seconds) {
    // The reference-date seconds are moved to the 1970 epoch before scaling: 0 gives
    // 978,307,200,000,000 µs.
    return Date(clampedMicros((static_cast<long double>(seconds) + referenceDateSeconds) *
                              microsPerSecond));
}

double Date::secondsSince1970() const {
    return static_cast<double>(m_microseconds) / microsPerSecond;
}

double Date::secondsSinceReferenceDate() const {
    return static_cast<double>(m_microseconds - referenceDateSeconds * microsPerSecond) /
           microsPerSecond;
}

double Date::secondsSince(Date other) const {
    return static_cast<double>(m_microseconds - other.m_microseconds) / microsPerSecond;
}

Date Date::addingSeconds(double seconds) const {
    return Date(clampedMicros(static_cast<long double>(m_microseconds) +
                              static_cast<long double>(seconds) * microsPerSecond));
}

// Example: -1,500,000 µs floors to -2 s, giving -2,000,000 µs, the same second that iso8601
// prints.
Date Date::wholeSecond() const {
    return Date(floorDiv(m_microseconds, microsPerSecond) * microsPerSecond);
}

std::string Date::iso8601() const {
    using namespace std::chrono;
    // Floors the seconds, then the days, and keeps the second of the day as the remainder. -1 µs
    // gives totalSeconds -1, dayNumber -1 and secondOfDay 86,399, which prints as
    // 1969-12-31T23:59:59Z.
    const std::int64_t totalSeconds = floorDiv(m_microseconds, microsPerSecond);
    const std::int64_t dayNumber = floorDiv(totalSeconds, 86'400);
    const std::int64_t secondOfDay = totalSeconds - dayNumber * 86'400;
    // sys_days counts days from 1970-01-01, and year_month_day turns that count into the civil
    // date.
    const year_month_day ymd{sys_days{days{dayNumber}}};
    char buffer[48];
    std::snprintf(buffer, sizeof buffer, "%04d-%02u-%02uT%02d:%02d:%02dZ",
                  static_cast<int>(ymd.year()), static_cast<unsigned>(ymd.month()),
                  static_cast<unsigned>(ymd.day()), static_cast<int>(secondOfDay / 3600),
                  static_cast<int>(secondOfDay / 60 % 60), static_cast<int>(secondOfDay % 60));
    return buffer;
}

std::optional<Date> Date::fromISO8601(std::string_view text) {
    using namespace std::chrono;
    std::size_t pos = 0;
    const auto y = digits(text, pos, 4);
    if (!y || !expect(text, pos, '-')) return std::nullopt;
    const auto mo = digits(text, pos, 2);
    if (!mo || !expect(text, pos, '-')) return std::nullopt;
    const auto d = digits(text, pos, 2);
    if (!d || !expect(text, pos, 'T')) return std::nullopt;
    const auto h = digits(text, pos, 2);
    if (!h || !expect(text, pos, ':')) return std::nullopt;
    const auto mi = digits(text, pos, 2);
    if (!mi || !expect(text, pos, ':')) return std::nullopt;
    const auto s = digits(text, pos, 2);
    if (!s) return std::nullopt;

    // Each fraction digit is weighted by the next power of ten down from 100,000 µs, so ".25" adds
    // 200,000 + 50,000 = 250,000. After six digits the scale is 0, so further digits are consumed
    // but add nothing.
    std::int64_t fractionMicros = 0;
    if (expect(text, pos, '.')) {
        std::int64_t scale = 100'000;
        std::size_t count = 0;
        while (pos < text.size() && text[pos] >= '0' && text[pos] <= '9') {
            fractionMicros += (text[pos] - '0') * scale;
            scale /= 10;
            ++pos;
            ++count;
        }
        if (count == 0) return std::nullopt;
    }

    std::int64_t offsetSeconds = 0;
    // Z leaves the offset at zero, and a signed offset takes hours and minutes with an optional
    // colon between them. Any other ending is rejected, so text without a zone fails.
    if (expect(text, pos, 'Z')) {
    } else if (pos < text.size() && (text[pos] == '+' || text[pos] == '-')) {
        const int sign = text[pos] == '+' ? 1 : -1;
        ++pos;
        const auto oh = digits(text, pos, 2);
        if (!oh) return std::nullopt;
        expect(text, pos, ':');
        const auto om = digits(text, pos, 2);
        if (!om || *oh > 23 || *om > 59) return std::nullopt;
        offsetSeconds = sign * (*oh * 3600 + *om * 60);
    } else {
        return std::nullopt;
    }
    // Anything left after the zone makes the whole text invalid.
    if (pos != text.size()) return std::nullopt;

    const year_month_day ymd{year{*y}, month{static_cast<unsigned>(*mo)},
                             day{static_cast<unsigned>(*d)}};
    // ok() rejects impossible calendar dates such as February 30; a seconds value of 60 is refused
    // as well.
    if (!ymd.ok() || *h > 23 || *mi > 59 || *s > 59) return std::nullopt;
    const std::int64_t dayNumber = sys_days{ymd}.time_since_epoch().count();
    // The offset is subtracted to reach UTC: 12:00:00+02:00 becomes 10:00:00Z, and -05:00 adds
    // five hours.
    const std::int64_t seconds = dayNumber * 86'400 + *h * 3600 + *mi * 60 + *s - offsetSeconds;
    return Date(seconds * microsPerSecond + fractionMicros);
}

}  // namespace tidora
