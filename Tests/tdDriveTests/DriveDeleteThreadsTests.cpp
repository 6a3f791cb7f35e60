#include "Support/FileProviderHarness.h"

namespace tidora::testing {
namespace {

TEST(DriveDeleteThreads, HarnessStarts) {
    FileProviderHarness harness;
    EXPECT_EQ(harness.agentCalls(), 0u);
}

}  // namespace
}  // namespace tidora::testing
