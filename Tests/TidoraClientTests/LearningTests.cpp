/*
 * Fixes the text Learning builds from learned patterns. percent turns a confidence into a whole
 * percentage. lines lays patterns out in fixed columns under a header, or prints an empty-state
 * message, with a forgotten key confirmed first when one is given.
 */
#include "TidoraClient/Learning.h"
#include "TidoraClientTests/ClientFixture.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace tidora::client {
namespace {

using namespace clienttest;

TEST(Learning, PercentRoundsHalvesAwayFromZero) {
    // Halves round away from zero, so 0.125 gives 13. 0.285 gives 28 because the product is taken
    // as the double stores it. Small negatives show 0, not -0, and NaN, infinity and 1e300 all
    // give ?.
    const struct {
        double confidence;
        const char* text;
    } cases[] = {
        {0.125, "13"}, {0.625, "63"},       {1.0, "100"},
        {0.285, "28"}, {0.0, "0"},          {-0.004, "0"},
        {-0.02, "-2"}, {std::nan(""), "?"}, {std::numeric_limits<double>::infinity(), "?"},
        {1e300, "?"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.confidence);
        EXPECT_EQ(Learning::percent(c.confidence), c.text);
    }
}

TEST(Learning, ColumnsFillUpAndOverflowWhole) {
    const auto pattern = [](std::string key, std::int64_t cleaned, std::int64_t kept,
                            std::int64_t restored, double confidence) {
        return LearnedPattern{std::move(key), "rule",   "/x",       cleaned,
                              kept,           restored, confidence, now};
    };
    // Columns are six wide and WANTS seven. Values that fill or exceed a column are printed whole
    // with no gap, as 123456 followed directly by 7 shows.
    EXPECT_EQ(
        Learning::lines(
            {pattern("library/caches/com.x", 3, 1, 0, 0.625),
             pattern("big", 123'456, 7, 100'000, 1.0), pattern("odd", 0, 0, 0, 123'456.0)},
            std::nullopt),
        (std::vector<std::string>{
            "  CLEAN KEEP  UNDO  WANTS  PATTERN", "  3     1     0     63%    library/caches/com.x",
            "  1234567     100000100%   big", "  0     0     0     12345600%odd"}));
    EXPECT_EQ(
        Learning::lines({}, "logs/*"),
        (std::vector<std::string>{
            "Forgot logs/*.", "",
            "Nothing learned yet \u2014 Tidora learns from what you clean, keep and restore."}));
    EXPECT_EQ(Learning::lines({}, "").front(), "Forgot .");
}

}  // namespace
}  // namespace tidora::client
