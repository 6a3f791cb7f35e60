/*
 * Tests VolumeInfo in three areas: the capacity and mount point it reports for a folder, the name
 * it falls back to when a volume has no label, and how it undoes \xNN escapes in labels. The mount
 * point is checked with device numbers from stat. The folder and its mount point must share a
 * device, and the mount point's parent must lie on another one, unless the mount point is the
 * root.
 */
#include "BMPlatform/VolumeInfo.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <filesystem>
#include <string>

#include "Support/TempDir.h"

namespace tidora {
namespace {

using testing::TempDir;
namespace fs = std::filesystem;

// The folder's file system: its capacity, and the folder it is mounted on: the highest folder
// above it on the same device.
TEST(VolumeInfo, CapacityAndMountPointOfTheFolder) {
    TempDir dir;
    dir.mkdir("a/b");
    const auto volume = VolumeInfo::of(dir.path() / "a/b", dir.path() / "no-labels");
    ASSERT_TRUE(volume.has_value());
    EXPECT_GT(volume->totalCapacity, 0);
    EXPECT_GE(volume->totalCapacity, volume->availableCapacity);
    EXPECT_EQ(VolumeInfo::of(dir.path() / "missing"), std::nullopt);

    // The folder is made canonical so that a symlinked temp path can still be compared by prefix
    // with the reported mount point.
    const fs::path folder = fs::canonical(dir.path() / "a/b");
    const fs::path mountPoint = volume->mountPoint;
    const auto device = [](const fs::path& path) {
        struct stat status {};
        EXPECT_EQ(::stat(path.c_str(), &status), 0) << path;
        return status.st_dev;
    };
    EXPECT_TRUE(folder.string().starts_with(mountPoint.string())) << mountPoint;
    EXPECT_EQ(device(mountPoint), device(folder));
    // The parent of "/" is "/" itself, on the same device, so the parent check is skipped there.
    if (mountPoint != "/") {
        EXPECT_NE(device(mountPoint.parent_path()), device(folder));
    }
    EXPECT_EQ(volume->displayName(),
              volume->name.value_or(VolumeInfo::mountPointName(mountPoint.string())));
}

TEST(VolumeInfo, AVolumeWithoutALabelGoesByItsMountPoint) {
    const struct {
        const char* mountPoint;
        const char* name;
    } cases[] = {
        {"/", "/"},
        {"/home", "Home"},
        {"/mnt/usb-disk/", "Usb-disk"},
        {"/media/me/Backup", "Backup"},
        {"/srv/\u00e9t\u00e9", "\u00e9t\u00e9"},
    };
    // Each case is checked three ways: mountPointName alone, displayName with no label, and
    // displayName once the label "Data" is set, which wins. The cases show the rules: a trailing
    // slash is ignored, "/" stays "/", and an ASCII first letter is upper-cased ("/home" gives
    // "Home"). A non-ASCII first letter, as in "été", is left unchanged.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.mountPoint);
        EXPECT_EQ(VolumeInfo::mountPointName(c.mountPoint), c.name);
        VolumeInfo volume;
        volume.mountPoint = c.mountPoint;
        EXPECT_EQ(volume.displayName(), c.name);
        volume.name = "Data";
        EXPECT_EQ(volume.displayName(), "Data");
    }
}

TEST(VolumeInfo, LabelEscapesAreUndone) {
    EXPECT_EQ(VolumeInfo::unescapedLabel("My\\x20Disk"), "My Disk");
    EXPECT_EQ(VolumeInfo::unescapedLabel("plain"), "plain");
    // A \x followed by too few hex digits, or by non-hex characters, is kept as written rather
    // than decoded.
    EXPECT_EQ(VolumeInfo::unescapedLabel("end\\x2"), "end\\x2");
    EXPECT_EQ(VolumeInfo::unescapedLabel("bad\\xZZ"), "bad\\xZZ");
}

}  // namespace
}  // namespace tidora
