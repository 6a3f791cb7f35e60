/*
 * Checks the conversion between a Date and the text the store keeps, "YYYY-MM-DD HH:MM:SS.mmm" in
 * UTC. Writing keeps whole milliseconds, rounding toward the earlier time, and holds dates to the
 * years 0 through 9999. Reading accepts that exact form and nothing else.
 */
#include "BMEngine/Store/StoredDate.h"

#include <gtest/gtest.h>

namespace tidora {
namespace {

TEST(StoredDate, WritesMillisecondsInUtc) {
    const struct {
        std::int64_t micros;
        const char* text;
    } cases[] = {
        {0, "1970-01-01 00:00:00.000"},
        {1'740'000'000'123'999, "2025-02-19 21:20:00.123"},  // below a millisecond: dropped
        {-1, "1969-12-31 23:59:59.999"},                     // rounded down, also before 1970
        {951'782'400'000'000, "2000-02-29 00:00:00.000"},
        {-30'610'224'000'000'000, "1000-01-01 00:00:00.000"},
        {-62'167'219'200'000'000, "0000-01-01 00:00:00.000"},
        {-62'167'219'200'000'001, "0000-01-01 00:00:00.000"},  // before year 0: the first date
        {253'402'300'800'000'000, "9999-12-31 23:59:59.999"},  // after year 9999: the last date
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(StoredDate::text(Date::fromMicrosecondsSince1970(c.micros)), c.text);
    }
    // Reading gives whole milliseconds only, so a Date of -1 microsecond written and read back
    // becomes -1000 microseconds, not -1.
    EXPECT_EQ(StoredDate::fromText("2025-02-19 21:20:00.123"),
              Date::fromMicrosecondsSince1970(1'740'000'000'123'000));
    EXPECT_EQ(StoredDate::fromText("1969-12-31 23:59:59.999"),
              Date::fromMicrosecondsSince1970(-1'000));
}

TEST(StoredDate, ReadsOnlyTheStoredForm) {
    // Each text differs from the stored form in one way: a T separator, no milliseconds, a zone
    // suffix, an impossible day, hour, minute or month, a non-digit, or a sign before the year.
    for (const char* text :
         {"2025-02-19T21:20:00.123", "2025-02-19 21:20:00", "2025-02-19 21:20:00.123Z",
          "2025-02-30 00:00:00.000", "2025-02-19 24:00:00.000", "2025-02-19 21:60:00.000",
          "2025-13-01 00:00:00.000", "2025-02-19 21:20:0a.123", "+025-02-19 21:20:00.123", ""}) {
        SCOPED_TRACE(text);
        EXPECT_EQ(StoredDate::fromText(text), std::nullopt);
    }
}

}  // namespace
}  // namespace tidora
