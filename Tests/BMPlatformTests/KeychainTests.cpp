/*
 * Exercises a file-backed Keychain where each item is one file inside the Keychain's folder, named
 * from its service and account, and every call returns a status constant rather than throwing. The
 * tests cover the add, read and delete cycle with its not-found and duplicate statuses, and the
 * modes set on item files and the folder. They also cover a hook that replaces the work of each
 * operation, and refusal to read through a symbolic link placed at an item's name.
 */
#include "BMPlatform/Keychain.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <filesystem>

#include "Support/TempDir.h"

namespace tidora {
namespace {

namespace fs = std::filesystem;

// Returns only the permission bits of the path itself, not of a link target, or 0 when lstat
// fails, so a missing file fails the mode checks.
mode_t modeOf(const fs::path& path) {
    struct stat info {};
    return ::lstat(path.c_str(), &info) == 0 ? info.st_mode & 07777 : 0;
}

TEST(Keychain, ItemsAreAddedOnceReadAndDeletedWithTheirStatuses) {
    const testing::TempDir dir;
    fs::create_directories(dir.path() / "Keychain");
    // The folder starts at 0755, and the later check expects 0700, so the Keychain tightens a
    // folder that already exists.
    fs::permissions(dir.path() / "Keychain", fs::perms(0755));
    const Keychain keychain(dir.str() + "/Keychain");
    std::string data;
    EXPECT_EQ(keychain.copyMatching("com.tidora.cloud", "session", data), Keychain::itemNotFound);
    EXPECT_EQ(keychain.deleteItems("com.tidora.cloud", "session"), Keychain::itemNotFound);
    EXPECT_EQ(keychain.addItem("com.tidora.cloud", "session", "secret"), Keychain::success);
    EXPECT_EQ(keychain.addItem("com.tidora.cloud", "session", "other"), Keychain::duplicateItem);
    EXPECT_EQ(keychain.addItem("com.tidora.cloud", "other/account", "second"), Keychain::success);
    EXPECT_EQ(keychain.copyMatching("com.tidora.cloud", "session", data), Keychain::success);
    EXPECT_EQ(data, "secret");

    const fs::path item =
        dir.path() / "Keychain" / Keychain::itemName("com.tidora.cloud", "session");
    EXPECT_EQ(item.filename(), "com.tidora.cloud@session");
    // Both "@" and "/" are percent-escaped inside each part, so the single "@" separator stays
    // unambiguous and an account cannot name a subfolder.
    EXPECT_EQ(Keychain::itemName("a@b", "c/d"), "a%40b@c%2Fd");
    EXPECT_EQ(modeOf(item), 0600u);
    EXPECT_EQ(modeOf(dir.path() / "Keychain"), 0700u);

    EXPECT_EQ(keychain.deleteItems("com.tidora.cloud", "session"), Keychain::success);
    EXPECT_EQ(keychain.copyMatching("com.tidora.cloud", "session", data), Keychain::itemNotFound);
}

TEST(Keychain, AnInjectedFailureTouchesNothing) {
    const testing::TempDir dir;
    const Keychain keychain(dir.str() + "/Keychain", [](Keychain::Operation) {
        return std::optional<std::int32_t>(-25299);
    });
    EXPECT_EQ(keychain.addItem("s", "a", "data"), Keychain::duplicateItem);
    // With the hook in place no operation touches the disk, not even to create the Keychain
    // folder.
    EXPECT_FALSE(fs::exists(dir.path() / "Keychain"));
    std::string data;
    EXPECT_EQ(keychain.copyMatching("s", "a", data), Keychain::duplicateItem);
}

TEST(Keychain, ALinkAtAnItemsNameIsNeverFollowed) {
    const testing::TempDir dir;
    const Keychain keychain(dir.str() + "/Keychain");
    ASSERT_EQ(keychain.addItem("s", "other", "x"), Keychain::success);
    dir.file("secret", 6);
    fs::create_symlink(dir.path() / "secret",
                       dir.path() / "Keychain" / Keychain::itemName("s", "a"));
    std::string data;
    // A link at the item's name reads as ioError and blocks adding with duplicateItem, rather than
    // being read through or replaced.
    EXPECT_EQ(keychain.copyMatching("s", "a", data), Keychain::ioError);
    EXPECT_EQ(keychain.addItem("s", "a", "new"), Keychain::duplicateItem);
}

}  // namespace
}  // namespace tidora
