#pragma once
// A point in time, in UTC, with microsecond precision. Its JSON form is the whole-second
// ISO 8601 text ("2025-06-01T12:00:00Z"); the history database also stores dates as seconds
// since 2001-01-01.

#include <compare>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace tidora {

class Date {
public:
    // 1970-01-01T00:00:00Z.
    constexpr Date() = default;

    static Date now();
    static constexpr Date fromMicrosecondsSince1970(std::int64_t microseconds) {
        return Date(microseconds);
    }
    // Rounded to the microsecond; values beyond the representable range are clamped.
    static Date fromSecondsSince1970(double seconds);
    static Date fromSecondsSinceReferenceDate(double seconds);

    constexpr std::int64_t microsecondsSince1970() const { return m_microseconds; }
    double secondsSince1970() const;
    // Seconds since 2001-01-01T00:00:00Z, the reference date of stored settings.
    double secondsSinceReferenceDate() const;
    // Seconds from other to this date (positive when this date is later).
    double secondsSince(Date other) const;
    Date addingSeconds(double seconds) const;

    // "yyyy-MM-ddTHH:mm:ssZ"; the fraction of a second is dropped (rounded down).
    std::string iso8601() const;
    // Reads the form above; also a fraction of a second and a numeric offset ("+02:00", "-0500").
    static std::optional<Date> fromISO8601(std::string_view text);

    // The same date without its fraction of a second, as a JSON round trip gives it.
    Date wholeSecond() const;

    friend constexpr auto operator<=>(Date, Date) = default;

private:
    constexpr explicit Date(std::int64_t microseconds) : m_microseconds(microseconds) {}
    std::int64_t m_microseconds = 0;
};

}  // namespace tidora
