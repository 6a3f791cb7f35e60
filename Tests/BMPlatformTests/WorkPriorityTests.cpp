/*
 * Tests that atUtility runs a function with a nice value of at least utilityNice and returns that
 * function's result. Threads the function starts must inherit the same nice value. The caller's
 * own nice value must be unchanged afterwards, and an exception thrown inside the function must
 * reach the caller.
 */
#include "BMPlatform/WorkPriority.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <stdexcept>
#include <thread>
#include <utility>

namespace tidora {
namespace {

TEST(WorkPriorityThreads, UtilityWorkRunsLowerOnAThreadOfItsOwnWhoseThreadsFollow) {
    const int caller = WorkPriority::currentNice();
    const auto [work, started] = WorkPriority::atUtility([] {
        int inherited = 0;
        std::thread([&] { inherited = WorkPriority::currentNice(); }).join();
        return std::pair{WorkPriority::currentNice(), inherited};
    });
    // Never raised: a caller already below utility stays where it is.
    EXPECT_EQ(work, std::max(caller, WorkPriority::utilityNice));
    EXPECT_EQ(started, work);
    EXPECT_EQ(WorkPriority::currentNice(), caller);

    // The lambda names int as its return type so that atUtility has a result type, even though its
    // body only throws.
    EXPECT_THROW(WorkPriority::atUtility([]() -> int { throw std::runtime_error("walk failed"); }),
                 std::runtime_error);
}

}  // namespace
}  // namespace tidora
