#include "BMPlatform/VolumeInfo.h"

#include <gtest/gtest.h>

#include "Support/TempDir.h"

namespace tidora {
namespace {

using testing::TempDir;

TEST(VolumeInfo, CapacityOfTheFolderAndTheLabelOfItsDevice) {
    TempDir dir;
    const auto volume = VolumeInfo::of(dir.path(), dir.path() / "no-labels");
    ASSERT_TRUE(volume.has_value());
    EXPECT_GT(volume->totalCapacity, 0);
    EXPECT_GE(volume->totalCapacity, volume->availableCapacity);
    EXPECT_EQ(volume->name, std::nullopt);
    EXPECT_EQ(VolumeInfo::of(dir.path() / "missing"), std::nullopt);

}

TEST(VolumeInfo, LabelEscapesAreUndone) {
    EXPECT_EQ(VolumeInfo::unescapedLabel("My\\x20Disk"), "My Disk");
    EXPECT_EQ(VolumeInfo::unescapedLabel("plain"), "plain");
    EXPECT_EQ(VolumeInfo::unescapedLabel("end\\x2"), "end\\x2");
    EXPECT_EQ(VolumeInfo::unescapedLabel("bad\\xZZ"), "bad\\xZZ");
}

}  // namespace
}  // namespace tidora
