/*
 * Converts between Date and the fixed-width text "yyyy-MM-dd HH:mm:ss.SSS". text floors the date
 * to whole milliseconds, clamps it to the four-digit years and formats it with calendar arithmetic
 * from <chrono>. fromText checks every separator and digit before rebuilding the same millisecond
 * count. read applies fromText to a result column and turns a mismatch into a SqliteError. A date
 * inside the range that is written and read back keeps everything except its fraction below a
 * millisecond.
 */
#include "BMEngine/Store/StoredDate.h"

#include <sqlite3.h>

#include <chrono>
#include <cstdint>
#include <cstdio>

namespace tidora::StoredDate {

namespace {

using namespace std::chrono;

constexpr std::int64_t microsPerMilli = 1'000;
constexpr std::int64_t millisPerDay = 86'400'000;

// Division that rounds toward negative infinity, where / truncates toward zero: -1500 / 1000 gives
// q = -1 with remainder -500 and operands of differing sign, so the result is -2. This keeps
// instants before 1970 in the earlier millisecond or day.
std::int64_t floorDiv(std::int64_t a, std::int64_t b) {
    const std::int64_t q = a / b;
    return (a % b != 0 && ((a < 0) != (b < 0))) ? q - 1 : q;
}

std::int64_t daysSince1970(year_month_day date) {
    return sys_days(date).time_since_epoch().count();
}

// The first and last millisecond that the four-digit form can hold.
const std::int64_t firstMilli = daysSince1970(year(0) / January / 1) * millisPerDay;
// One millisecond before the start of the day after 9999-12-31, which prints as 9999-12-31
// 23:59:59.999.
const std::int64_t lastMilli = (daysSince1970(year(9999) / December / 31) + 1) * millisPerDay - 1;

// Reads count digits at text[pos].
int number(std::string_view text, std::size_t pos, std::size_t count, bool& ok) {
    int value = 0;
    for (std::size_t i = pos; i < pos + count; ++i) {
        const char c = text[i];
        // A non-digit only clears ok. The value built from it is meaningless, but fromText tests
        // ok before using any result.
        if (c < '0' || c > '9') ok = false;
        value = value * 10 + (c - '0');
    }
    return value;
}

}  // namespace

std::string text(Date date) {
    std::int64_t millis = floorDiv(date.microsecondsSince1970(), microsPerMilli);
    // With the clamp the year always has four digits, so every result is exactly 23 characters
    // long.
    if (millis < firstMilli) millis = firstMilli;
    if (millis > lastMilli) millis = lastMilli;
    // Example: millis 90,061,001 gives dayCount 1 (1970-01-02) and inDay 3,661,001, which is
    // printed as 01:01:01.001.
    const std::int64_t dayCount = floorDiv(millis, millisPerDay);
    const std::int64_t inDay = millis - dayCount * millisPerDay;
    // Because floorDiv rounds down, inDay stays between 0 and 86,399,999 even before 1970, so the
    // hour field is always 0 to 23.
    const year_month_day ymd{sys_days(days(static_cast<days::rep>(dayCount)))};
    char buffer[32];
    std::snprintf(buffer, sizeof buffer, "%04d-%02u-%02u %02d:%02d:%02d.%03d",
                  static_cast<int>(ymd.year()), static_cast<unsigned>(ymd.month()),
                  static_cast<unsigned>(ymd.day()), static_cast<int>(inDay / 3'600'000),
                  static_cast<int>(inDay / 60'000 % 60), static_cast<int>(inDay / 1'000 % 60),
                  static_cast<int>(inDay % 1'000));
    return buffer;
}

std::optional<Date> fromText(std::string_view text) {
    // yyyy-MM-dd HH:mm:ss.SSS
    if (text.size() != 23 || text[4] != '-' || text[7] != '-' || text[10] != ' ' ||
        text[13] != ':' || text[16] != ':' || text[19] != '.') {
        return std::nullopt;
    }
    bool ok = true;
    // These fixed positions are all in range because the length was checked to be 23 above.
    const int y = number(text, 0, 4, ok);
    const int mo = number(text, 5, 2, ok);
    const int d = number(text, 8, 2, ok);
    const int h = number(text, 11, 2, ok);
    const int mi = number(text, 14, 2, ok);
    const int s = number(text, 17, 2, ok);
    const int ms = number(text, 20, 3, ok);
    const year_month_day ymd{year(y), month(static_cast<unsigned>(mo)),
                             day(static_cast<unsigned>(d))};
    // ymd.ok refuses impossible days such as February 30 or month 00, and a second of 60 is
    // refused too. Milliseconds need no check, since three digits cannot exceed 999 and no field
    // can be negative.
    if (!ok || !ymd.ok() || h > 23 || mi > 59 || s > 59) return std::nullopt;
    const std::int64_t millis =
        daysSince1970(ymd) * millisPerDay + ((h * 60 + mi) * 60 + s) * std::int64_t{1'000} + ms;
    return Date::fromMicrosecondsSince1970(millis * microsPerMilli);
}

Date read(const SqliteStatement& statement, int column) {
    const std::string stored = statement.text(column);
    const auto date = fromText(stored);
    // The error carries SQLITE_MISMATCH and names both the column and the text it held.
    if (!date) {
        throw SqliteError(SQLITE_MISMATCH, "The column " + statement.columnName(column) +
                                               " holds \"" + stored +
                                               "\", which is not a stored date");
    }
    return *date;
}

}  // namespace tidora::StoredDate
