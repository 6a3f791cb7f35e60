/*
 * Checks Date's ISO 8601 reading and writing, its rounding to whole seconds, and its arithmetic
 * against the 2001-01-01 reference date. Reading accepts fractions and zone offsets, and in each
 * case here the written text is a whole second in UTC with Z.
 */
#include "BMCoding/Date.h"

#include <gtest/gtest.h>

namespace tidora {
namespace {

TEST(Date, ReadsAndWritesTheWholeSecondForm) {
    const struct {
        const char* text;
        std::int64_t seconds;  // since 1970
        const char* written;
    } cases[] = {
        {"1970-01-01T00:00:00Z", 0, "1970-01-01T00:00:00Z"},
        {"2001-01-01T00:00:00Z", 978307200, "2001-01-01T00:00:00Z"},
        {"2024-02-29T12:34:56Z", 1709210096, "2024-02-29T12:34:56Z"},
        {"2024-02-29T12:34:56.999Z", 1709210096, "2024-02-29T12:34:56Z"},
        {"2024-02-29T14:34:56+02:00", 1709210096, "2024-02-29T12:34:56Z"},
        {"2024-02-29T07:34:56-0500", 1709210096, "2024-02-29T12:34:56Z"},
        {"1969-12-31T23:59:59Z", -1, "1969-12-31T23:59:59Z"},
    };
    // Offsets with or without a colon are moved to UTC, and the .999 fraction is dropped, not
    // rounded up.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        const auto date = Date::fromISO8601(c.text);
        ASSERT_TRUE(date);
        EXPECT_EQ(date->wholeSecond().microsecondsSince1970(), c.seconds * 1'000'000);
        EXPECT_EQ(date->iso8601(), c.written);
    }
}

TEST(Date, RefusesMalformedTexts) {
    // Each text breaks one rule: a day, month or hour out of range, no zone, a space for T,
    // trailing text, a two-digit year, or a dot with no digits.
    for (const char* text :
         {"", "2024-02-30T00:00:00Z", "2023-13-01T00:00:00Z", "2024-01-01T24:00:00Z",
          "2024-01-01T00:00:00", "2024-01-01 00:00:00Z", "2024-01-01T00:00:00Zjunk",
          "24-01-01T00:00:00Z", "2024-01-01T00:00:00.Z"}) {
        EXPECT_FALSE(Date::fromISO8601(text)) << text;
    }
}

TEST(Date, FractionBeforeTheEpochRoundsDown) {
    // wholeSecond rounds toward the earlier time, so -0.25 s becomes -1 s, not 0.
    const Date d = Date::fromSecondsSince1970(-0.25);
    EXPECT_EQ(d.iso8601(), "1969-12-31T23:59:59Z");
    EXPECT_EQ(d.wholeSecond().microsecondsSince1970(), -1'000'000);
}

TEST(Date, ArithmeticAndReferenceDate) {
    const Date reference = *Date::fromISO8601("2001-01-01T00:00:00Z");
    EXPECT_DOUBLE_EQ(reference.secondsSinceReferenceDate(), 0.0);
    EXPECT_EQ(Date::fromSecondsSinceReferenceDate(86400.5).addingSeconds(-0.5).iso8601(),
              "2001-01-02T00:00:00Z");
    EXPECT_DOUBLE_EQ(reference.addingSeconds(1800).secondsSince(reference), 1800.0);
    // One microsecond is enough for the later date to compare greater.
    EXPECT_LT(reference, reference.addingSeconds(0.000001));
}

}  // namespace
}  // namespace tidora
