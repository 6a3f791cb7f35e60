/*
 * Checks Deadline: after(seconds, now) fixes a deadline, secondsLeft rounds the remaining time up
 * to whole seconds, and reached is true at or past the deadline, at once for zero or negative
 * spans.
 */
#include "TidoraClient/Deadline.h"

#include <gtest/gtest.h>

#include <limits>

namespace tidora::client {
namespace {

TEST(Deadline, SecondsLeftRoundUpAndFarDeadlinesAreNeverReached) {
    const auto now = Deadline::Clock::now();
    const Deadline soon = Deadline::after(90, now);
    EXPECT_EQ(soon.secondsLeft(now), 90);
    // 90 s less 30.5 s leaves 59.5, rounded up to 60. At 89.001 s, 0.999 s is left, which rounds
    // to 1.
    EXPECT_EQ(soon.secondsLeft(now + std::chrono::milliseconds(30'500)), 60);
    EXPECT_EQ(soon.secondsLeft(now + std::chrono::milliseconds(89'001)), 1);
    EXPECT_TRUE(soon.reached(now + std::chrono::seconds(90)));
    EXPECT_TRUE(Deadline::after(0, now).reached(now));
    EXPECT_TRUE(Deadline::after(-5, now).reached(now));
    // An int64-max span does not overflow: a century later the deadline is still not reached.
    const Deadline never = Deadline::after(std::numeric_limits<std::int64_t>::max(), now);
    EXPECT_FALSE(never.reached(now + std::chrono::hours(24 * 365 * 100)));
    EXPECT_GT(never.secondsLeft(now), 60);
}

}  // namespace
}  // namespace tidora::client
