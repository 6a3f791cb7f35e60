/*
 * Checks the Format helpers that the client's text is built from: plan item lines, the size
 * column, home shortening, padding and cutting by user-perceived character, Unicode-aware
 * trimming, size and integer parsing, and locale-following dates, times and relative phrases. The
 * date tests set TZ, LC_ALL, LC_TIME and LANG so that results depend only on the locale chosen.
 */
#include "TidoraClient/Format.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <limits>

#include "Support/Records.h"
#include "Support/ScopedEnv.h"

namespace tidora::client {
namespace {

using testing::planItem;

TEST(Format, ItemLinesCarryMarkSizePathAndTags) {
    // Builds a 1.5 MB app-cache item under /Users/a. Tests pass that same folder as home, so its
    // path prints with ~.
    const auto item = [](bool selected, Autonomy autonomy, std::optional<std::string> running,
                         std::optional<LearningNote::Source> source) {
        PlanItem i = planItem("ab12cd34ef56", "/Users/a/Library/Caches/x", 1'500'000,
                              CleanCategory::appCaches, selected, autonomy);
        i.runningApp = std::move(running);
        if (source) i.learning = LearningNote{*source, 1, 0, 0.5, "s"};
        return i;
    };
    // The mark is [x] when selected. Tags go in one parenthesis in a fixed order: review for
    // Autonomy::confirm, then the running app (even an empty name), then the learning source. A
    // preference shows "your rule", a learned rule or item shows "learned", and restored shows
    // "restored before".
    const struct {
        PlanItem item;
        const char* line;
    } cases[] = {
        {item(true, Autonomy::auto_, {}, {}), "  [x] ab12cd34ef56      1.5 MB  ~/Library/Caches/x"},
        {item(false, Autonomy::confirm, "Xcode", LearningNote::Source::learnedRule),
         "  [ ] ab12cd34ef56      1.5 MB  ~/Library/Caches/x  (review, running: Xcode, learned)"},
        {item(true, Autonomy::auto_, "", {}),
         "  [x] ab12cd34ef56      1.5 MB  ~/Library/Caches/x  (running: )"},
        {item(true, Autonomy::auto_, {}, LearningNote::Source::preference),
         "  [x] ab12cd34ef56      1.5 MB  ~/Library/Caches/x  (your rule)"},
        {item(true, Autonomy::auto_, {}, LearningNote::Source::learnedItem),
         "  [x] ab12cd34ef56      1.5 MB  ~/Library/Caches/x  (learned)"},
        {item(true, Autonomy::confirm, {}, LearningNote::Source::restored),
         "  [x] ab12cd34ef56      1.5 MB  ~/Library/Caches/x  (review, restored before)"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.line);
        EXPECT_EQ(Format::itemLine(c.item, "/Users/a"), c.line);
    }
}

// The text is right-aligned to 10 characters, and anything longer is returned whole. int64 max
// takes 11 characters and gets no padding.
TEST(Format, SizeColumnIsTenCharactersWideUnlessLonger) {
    const struct {
        std::int64_t bytes;
        const char* column;
    } cases[] = {
        {0, "   Zero KB"},
        {1, "    1 byte"},
        {999, " 999 bytes"},
        {12'000, "     12 KB"},
        {1'230'000'000, "   1.23 GB"},
        {-1'500'000, "   -1.5 MB"},
        {std::numeric_limits<std::int64_t>::max(), "9,223.37 PB"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.column);
        EXPECT_EQ(Format::sizeColumn(c.bytes), c.column);
    }
}

// The home is replaced only when a slash follows it, so /Users/ab and /Users/a stay as they are.
// An empty home or "/" changes nothing.
TEST(Format, HomeFolderIsShownAsTildeOnlyBeforeASlash) {
    const struct {
        const char* path;
        const char* home;
        const char* shown;
    } cases[] = {
        {"/Users/a/Library/Caches/x", "/Users/a", "~/Library/Caches/x"},
        {"/Users/ab/x", "/Users/a", "/Users/ab/x"},
        {"/Users/a", "/Users/a", "/Users/a"},
        {"/Users/a/", "/Users/a", "~/"},
        {"/etc/hosts", "/Users/a", "/etc/hosts"},
        {"/x", "", "/x"},
        {"/x", "/", "/x"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.path);
        EXPECT_EQ(Format::shownPath(c.path, c.home), c.shown);
    }
}

// A precomposed é and an e with a combining accent each count as one column, so both get two
// spaces to reach 6. Text longer than the width is left whole, and cut keeps the combining mark
// with its letter.
TEST(Format, ColumnsCountUserPerceivedCharacters) {
    EXPECT_EQ(Format::padRight("Caf\u00e9", 6), "Caf\u00e9  ");
    EXPECT_EQ(Format::padRight("Cafe\u0301", 6), "Cafe\u0301  ");
    EXPECT_EQ(Format::padLeft("\u2713", 3), "  \u2713");
    EXPECT_EQ(Format::padRight("Project build files", 18), "Project build files");
    EXPECT_EQ(Format::cut("Cafe\u0301 au lait", 4), "Cafe\u0301");
    EXPECT_EQ(Format::cut("short", 10), "short");
    EXPECT_EQ(Format::cut("\u25d0 spinner", 1), "\u25d0");
}

// Trims spaces, tabs, no-break, em and ideographic spaces from both ends. Newlines stay, and so do
// inner spaces.
TEST(Format, TrimsUnicodeSpacesAndTabsOnly) {
    EXPECT_EQ(Format::trimmed(" \t\u00a0\u2003yes\u3000 "), "yes");
    EXPECT_EQ(Format::trimmed("\nyes\n"), "\nyes\n");
    EXPECT_EQ(Format::trimmed("y e s"), "y e s");
    EXPECT_EQ(Format::trimmed(" \t "), "");
}

// The suffix is case-insensitive, K, M, G and T are powers of 1,000, and the B is optional. A
// space may separate number and unit, but a tab may not. Fractions are dropped: 1.9B gives 1 and
// 0.0001K gives 0. A bare number must be an integer, while hex and exponents are accepted. Results
// past the int64 range, such as 10000000TB (1e19), and inf or nan give nullopt.
TEST(Format, ParsesSizesWithDecimalSuffixes) {
    constexpr auto max = std::numeric_limits<std::int64_t>::max();
    const struct {
        const char* text;
        std::optional<std::int64_t> bytes;
    } cases[] = {
        {"500MB", 500'000'000},
        {"500 mb", 500'000'000},
        {" \t500m \u00a0", 500'000'000},
        {"2GB", 2'000'000'000},
        {"2 gb", 2'000'000'000},
        {"1.5k", 1'500},
        {"1.5 GB", 1'500'000'000},
        {"1e3KB", 1'000'000},
        {"1.9B", 1},
        {"0.0001K", 0},
        {"1TB", 1'000'000'000'000},
        {"1T", 1'000'000'000'000},
        {"100", 100},
        {"+100", 100},
        {"100B", 100},
        {"-100", -100},
        {"-5MB", -5'000'000},
        {"0x10B", 16},
        {"9223372036854775807", max},
        {"", std::nullopt},
        {"   ", std::nullopt},
        {"GB", std::nullopt},
        {"B", std::nullopt},
        {"1.5", std::nullopt},
        {"12X", std::nullopt},
        {"1,5GB", std::nullopt},
        {"5GK", std::nullopt},
        {"2XB", std::nullopt},
        {"10000000TB", std::nullopt},
        {"9223372036854775808", std::nullopt},
        {"9223372036854775808B", std::nullopt},
        {"infGB", std::nullopt},
        {"nanKB", std::nullopt},
        {"1e400B", std::nullopt},
        {"+-5", std::nullopt},
        {"5\tGB", std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string("'") + c.text + "'");
        EXPECT_EQ(Format::parseBytes(c.text), c.bytes);
    }
}

// Only an optional sign and decimal digits are read, with leading zeros allowed. Hex, fractions,
// spaces and values outside int64 give nullopt, while int64 min itself is accepted.
TEST(Format, ReadsOnlyDecimalIntegersThatFit) {
    const struct {
        const char* text;
        std::optional<std::int64_t> value;
    } cases[] = {
        {"20", 20},
        {"-5", -5},
        {"+7", 7},
        {"0", 0},
        {"010", 10},
        {"0x10", std::nullopt},
        {"", std::nullopt},
        {"-", std::nullopt},
        {"+", std::nullopt},
        {"1.0", std::nullopt},
        {" 1", std::nullopt},
        {"99999999999999999999", std::nullopt},
        {"-9223372036854775808", std::numeric_limits<std::int64_t>::min()},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(Format::decimalInteger(c.text), c.value);
    }
}

// LC_ALL and LC_TIME are cleared so LANG alone picks the locale. TZ is UTC and is put back
// afterwards.
TEST(Format, DatesFollowTheLocaleOfTheEnvironment) {
    const char* savedTZ = std::getenv("TZ");
    ::setenv("TZ", "UTC", 1);
    ::unsetenv("LC_ALL");
    ::unsetenv("LC_TIME");
    const Date date = Date::fromSecondsSince1970(1'748'786'400);  // 2025-06-01 14:00 UTC
    ::setenv("LANG", "C", 1);
    const std::string english = Format::dateTime(date);
    EXPECT_NE(english.find("Jun 1, 2025"), std::string::npos) << english;
    EXPECT_NE(english.find("2:00"), std::string::npos) << english;
    ::setenv("LANG", "de_DE.UTF-8", 1);
    const std::string german = Format::dateTime(date);
    EXPECT_NE(german.find("01.06.2025"), std::string::npos) << german;
    EXPECT_NE(german.find("14:00"), std::string::npos) << german;
    ::unsetenv("LANG");
    if (savedTZ)
        ::setenv("TZ", savedTZ, 1);
    else
        ::unsetenv("TZ");
}

TEST(Format, DatesWithoutTimeFollowTheLocale) {
    const Date noon =
        Date::fromSecondsSince1970(1'748'779'200);  // 2025-06-01 12:00 UTC, that day in every zone
    ::unsetenv("LC_ALL");
    ::unsetenv("LC_TIME");
    ::setenv("LANG", "C", 1);
    EXPECT_EQ(Format::date(noon), "Jun 1, 2025");
    ::setenv("LANG", "de_DE.UTF-8", 1);
    EXPECT_EQ(Format::date(noon), "01.06.2025");
    ::unsetenv("LANG");
}

// TZ is fixed to UTC and LC_ALL and LC_TIME are cleared for the whole test. The English checks run
// in the inner block with LANG=C, and the German checks after it.
TEST(Format, TimesAndRelativeDatesFollowTheLocale) {
    const testing::ScopedEnv zone("TZ", "UTC");
    const testing::ScopedEnv all("LC_ALL", nullptr);
    const testing::ScopedEnv time("LC_TIME", nullptr);
    const Date now = Date::fromSecondsSince1970(1'748'786'400);  // 2025-06-01 14:00 UTC
    {
        const testing::ScopedEnv english("LANG", "C");
        const std::string shown = Format::time(now);
        EXPECT_NE(shown.find("2:00"), std::string::npos) << shown;
        EXPECT_NE(shown.find("PM"), std::string::npos) << shown;
        EXPECT_EQ(shown.find("2025"), std::string::npos) << shown;
        // -90 seconds reads as "1 minute ago", +14 days as "in 2 weeks", and -400 days as "last
        // year".
        const struct {
            double seconds;
            const char* words;
        } cases[] = {
            {0, "now"},
            {-86'400, "yesterday"},
            {-3 * 3'600, "3 hours ago"},
            {-90, "1 minute ago"},
            {14 * 86'400, "in 2 weeks"},
            {-400 * 86'400, "last year"},
        };
        for (const auto& c : cases) {
            SCOPED_TRACE(c.words);
            EXPECT_EQ(Format::relative(now.addingSeconds(c.seconds), now), c.words);
        }
    }
    const testing::ScopedEnv german("LANG", "de_DE.UTF-8");
    EXPECT_NE(Format::time(now).find("14:00"), std::string::npos);
    EXPECT_EQ(Format::relative(now.addingSeconds(-86'400), now), "gestern");
}

}  // namespace
}  // namespace tidora::client
