/*
 * Checks ByteCount::format for every unit from single bytes up to petabytes, with 1000 between
 * units and a minus sign as the only change for negative counts.
 */
#include "BMCoding/ByteCount.h"

#include <gtest/gtest.h>

#include <limits>

namespace tidora {
namespace {

// KB is rounded to a whole number, MB to one decimal and larger units to two, with trailing zeros
// dropped. A value that rounds to 1000 of one unit moves up to the next, so 999,999 bytes gives 1
// MB.
TEST(ByteCount, FormatsEveryUnit) {
    const struct {
        std::int64_t bytes;
        const char* text;
    } cases[] = {
        {0, "Zero KB"},
        {1, "1 byte"},
        {2, "2 bytes"},
        {999, "999 bytes"},
        {1'000, "1 KB"},
        {1'499, "1 KB"},
        {1'500, "2 KB"},
        {12'345, "12 KB"},
        {999'499, "999 KB"},
        {999'999, "1 MB"},
        {1'500'000, "1.5 MB"},
        {1'050'000, "1.1 MB"},
        {1'000'000, "1 MB"},
        {999'950'000, "1 GB"},
        {1'234'567'890, "1.23 GB"},
        {1'205'000'000, "1.21 GB"},
        {1'200'000'000, "1.2 GB"},
        {50'000'000'000, "50 GB"},
        {1'000'000'000'000, "1 TB"},
        {2'345'000'000'000'000, "2.35 PB"},
        {std::numeric_limits<std::int64_t>::max(), "9,223.37 PB"},
        {-1, "-1 byte"},
        {-1'500'000, "-1.5 MB"},
        {-1'500, "-2 KB"},
        {std::numeric_limits<std::int64_t>::min(), "-9,223.37 PB"},
    };
    for (const auto& c : cases) EXPECT_EQ(ByteCount::format(c.bytes), c.text) << c.bytes;
}

}  // namespace
}  // namespace tidora
