// The host through a real FUSE mount: what programs see and do, and what reaches the drive behind
// the scripted extension. Each test runs once per backing.

#include <gtest/gtest.h>

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <fstream>
#include <iterator>
#include <sstream>
#include <vector>

#include "FileProviderTests/Support/FakeCloudBacking.h"
#include "FileProviderTests/Support/MemoryBacking.h"
#include "FileProviderTests/Support/MountHarness.h"

namespace tidora::FileProvider::testing {
namespace {

using ::tidora::testing::folderNames;
using ::tidora::testing::Sync;
using ::tidora::testing::varied;
using ::tidora::testing::writeFile;

class MountThreads : public ::testing::TestWithParam<BackingKind> {
protected:
    void SetUp() override {
        // A machine that cannot mount fails these tests: they are never skipped.
        if (const auto missing = FuseMount::missingRequirement())
            FAIL() << "The mount tests need FUSE: " << *missing;
        h = std::make_unique<MountHarness>(GetParam());
    }
    void TearDown() override { h.reset(); }

    std::filesystem::path at(const std::string& relative) const { return h->mountPoint / relative; }

    std::vector<std::string> names(const std::string& relative = "") {
        return h->call([&] { return folderNames(at(relative)); });
    }

    std::string read(const std::string& relative) {
        return h->call([&] {
            std::ifstream in(at(relative), std::ios::binary);
            return std::string(std::istreambuf_iterator<char>(in), {});
        });
    }

    // Writes a new file's bytes, with fsync when asked; 0 or the errno of the failing call.
    int write(const std::string& relative, const std::string& bytes, Sync sync) {
        return h->call([&] { return writeFile(at(relative), bytes, sync); });
    }

    // 0, or the errno of a call returning -1.
    template <class F>
    int errnoOf(F work) {
        return h->call([&] { return work() == 0 ? 0 : errno; });
    }

    // stat of a path into `status`; 0 or the errno.
    int statOf(const std::string& relative) {
        return errnoOf([&] { return ::stat(at(relative).c_str(), &status); });
    }

    struct stat status {};

    std::unique_ptr<MountHarness> h;
};

TEST_P(MountThreads, ListsFoldersAndReadsTheSameBytes) {
    const BackingItem docs = h->backing->putFolder(std::nullopt, "docs");
    h->backing->putFile(docs.id, "a.txt", "alpha");
    const std::string large = varied(3 * 1024 * 1024 + 17);
    h->backing->putFile(std::nullopt, "large.bin", large);

    EXPECT_EQ(names(), (std::vector<std::string>{"docs", "large.bin"}));
    EXPECT_EQ(names("docs"), std::vector<std::string>{"a.txt"});
    EXPECT_EQ(read("docs/a.txt"), "alpha");
    EXPECT_EQ(read("large.bin"), large);
    // Read again, from the replica this time: fetched once.
    EXPECT_EQ(read("large.bin"), large);
    const auto calls = h->extension.calls();
    EXPECT_EQ(std::count_if(calls.begin(), calls.end(),
                            [](const std::string& c) { return c.starts_with("fetch"); }),
              2);
}

TEST_P(MountThreads, WritesReachTheDriveInTheBackground) {
    ASSERT_EQ(write("new.txt", "hello", Sync::yes), 0);
    // Large enough for its first bytes to be on their way to the disk while the rest still come.
    const std::string large = varied(9 * 1024 * 1024 + 5);
    ASSERT_EQ(write("large.bin", large, Sync::yes), 0);
    ASSERT_EQ(errnoOf([&] { return ::mkdir(at("made").c_str(), 0755); }), 0);
    ASSERT_EQ(write("made/inner.txt", "inside", Sync::no), 0);
    ASSERT_EQ(h->tell("idle"), "ok");
    const auto stored = h->backing->find(std::nullopt, "new.txt");
    ASSERT_TRUE(stored);
    EXPECT_EQ(h->backing->bytes(stored->id), "hello");
    const auto storedLarge = h->backing->find(std::nullopt, "large.bin");
    ASSERT_TRUE(storedLarge);
    EXPECT_EQ(h->backing->bytes(storedLarge->id), large);
    const auto made = h->backing->find(std::nullopt, "made");
    ASSERT_TRUE(made);
    EXPECT_TRUE(made->folder);
    const auto inner = h->backing->find(made->id, "inner.txt");
    ASSERT_TRUE(inner);
    EXPECT_EQ(h->backing->bytes(inner->id), "inside");
}

TEST_P(MountThreads, RenameOntoAnExistingNameReplacesIt) {
    h->backing->putFile(std::nullopt, "report.txt", "old");
    ASSERT_EQ(read("report.txt"), "old");
    ASSERT_EQ(write("report.txt.swp", "new version", Sync::no), 0);
    ASSERT_EQ(
        errnoOf([&] { return ::rename(at("report.txt.swp").c_str(), at("report.txt").c_str()); }),
        0);
    EXPECT_EQ(names(), std::vector<std::string>{"report.txt"});
    EXPECT_EQ(read("report.txt"), "new version");
    ASSERT_EQ(h->tell("idle"), "ok");
    // (Whether the old item keeps its identifier depends on the new file's delay, 0 here; the
    // host's own tests cover that.)
    const auto stored = h->backing->find(std::nullopt, "report.txt");
    ASSERT_TRUE(stored);
    EXPECT_EQ(h->backing->bytes(stored->id), "new version");
    EXPECT_FALSE(h->backing->find(std::nullopt, "report.txt.swp"));
}

TEST_P(MountThreads, RemovingDeletesOnTheDrive) {
    const BackingItem file = h->backing->putFile(std::nullopt, "gone.txt", "x");
    const BackingItem folder = h->backing->putFolder(std::nullopt, "empty");
    const BackingItem full = h->backing->putFolder(std::nullopt, "full");
    h->backing->putFile(full.id, "kept.txt", "k");

    EXPECT_EQ(errnoOf([&] { return ::unlink(at("gone.txt").c_str()); }), 0);
    EXPECT_EQ(errnoOf([&] { return ::rmdir(at("empty").c_str()); }), 0);
    EXPECT_EQ(errnoOf([&] { return ::rmdir(at("full").c_str()); }), ENOTEMPTY);
    EXPECT_EQ(names(), std::vector<std::string>{"full"});
    ASSERT_EQ(h->tell("idle"), "ok");
    EXPECT_FALSE(h->backing->find(std::nullopt, "gone.txt"));
    EXPECT_FALSE(h->backing->find(std::nullopt, "empty"));
    EXPECT_TRUE(h->backing->find(std::nullopt, "full"));
    EXPECT_EQ(h->backing->item(file.id).deleted, true);
    EXPECT_EQ(h->backing->item(folder.id).deleted, true);
}

TEST_P(MountThreads, LinksAndNamesThatCannotTravelAreRefused) {
    h->backing->putFile(std::nullopt, "real.txt", "r");
    EXPECT_EQ(errnoOf([&] { return ::symlink("real.txt", at("link").c_str()); }), EPERM);
    EXPECT_EQ(errnoOf([&] { return ::link(at("real.txt").c_str(), at("hard").c_str()); }), EPERM);
    EXPECT_EQ(write("bad\xff.txt", "x", Sync::no), EILSEQ);
    EXPECT_EQ(errnoOf([&] { return ::mkdir(at(".Trash-0").c_str(), 0700); }), EPERM);
    EXPECT_EQ(names(), std::vector<std::string>{"real.txt"});
    // No extended attributes: the kernel hears so once, and answers for the mount after that.
    for (int i = 0; i < 2; ++i) {
        EXPECT_EQ(errnoOf([&] {
                      return ::getxattr(at("real.txt").c_str(), "user.tag", nullptr, 0) < 0 ? -1
                                                                                            : 0;
                  }),
                  ENOTSUP);
    }
}

TEST_P(MountThreads, RemoteChangesShowThroughTheKernelsCacheAfterSignalAndIdle) {
    const BackingItem shared = h->backing->putFile(std::nullopt, "shared.txt", "one");
    const BackingItem moving = h->backing->putFile(std::nullopt, "moving.txt", "m");
    const BackingItem going = h->backing->putFile(std::nullopt, "going.txt", "g");
    ASSERT_EQ(read("shared.txt"), "one");
    // Names and attributes are in the kernel's cache now, kept for an hour.
    for (const char* name : {"moving.txt", "going.txt", "shared.txt"})
        ASSERT_EQ(statOf(name), 0) << name;
    EXPECT_EQ(status.st_size, 3);
    // So are names that are missing.
    for (const char* name : {"moved.txt", "arrived.txt"}) ASSERT_EQ(statOf(name), ENOENT) << name;

    h->backing->replace(shared.id, "two, and longer");
    h->backing->move(moving.id, "moved.txt", std::nullopt);
    h->backing->remove(going.id);
    h->backing->putFile(std::nullopt, "arrived.txt", "new");
    ASSERT_EQ(h->tell("signal"), "ok");
    ASSERT_EQ(h->tell("idle"), "ok");
    ASSERT_EQ(statOf("shared.txt"), 0);
    EXPECT_EQ(status.st_size, 15);
    EXPECT_EQ(read("shared.txt"), "two, and longer");
    EXPECT_EQ(statOf("moving.txt"), ENOENT);
    EXPECT_EQ(statOf("going.txt"), ENOENT);
    EXPECT_EQ(statOf("moved.txt"), 0);
    EXPECT_EQ(statOf("arrived.txt"), 0);
    EXPECT_EQ(names(), (std::vector<std::string>{"arrived.txt", "moved.txt", "shared.txt"}));
}

// A fresh replica learns its folders while the kernel looks them up: the names a listing brings
// were never answered as missing, so the entries a process has just entered stay attached.
TEST_P(MountThreads, AFolderEnteredWhileItsParentIsFirstListedStaysReachable) {
    const BackingItem repo = h->backing->putFolder(std::nullopt, "repo");
    const BackingItem inner = h->backing->putFolder(repo.id, "src");
    h->backing->putFile(inner.id, "main.c", "int main;");
    const int held = h->call([&] { return ::open(at("repo").c_str(), O_RDONLY | O_DIRECTORY); });
    ASSERT_GE(held, 0);
    // Opening a folder lists it: "src" is held the same way, through the folder held above.
    const int innerHeld = h->call([&] { return ::openat(held, "src", O_RDONLY | O_DIRECTORY); });
    ASSERT_GE(innerHeld, 0);
    ASSERT_EQ(h->tell("idle"), "ok");
    // A folder the kernel has let go of shows as "(deleted)", and getcwd fails inside it (a later
    // lookup by path would attach it again, so none comes before these).
    for (const auto& [fd, path] : {std::pair{held, at("repo")}, {innerHeld, at("repo/src")}})
        EXPECT_EQ(std::filesystem::read_symlink("/proc/self/fd/" + std::to_string(fd)), path);
    struct stat file {};
    EXPECT_EQ(errnoOf([&] { return ::fstatat(innerHeld, "main.c", &file, 0); }), 0);
    EXPECT_EQ(names("repo/src"), std::vector<std::string>{"main.c"});
    ::close(innerHeld);
    ::close(held);
}

TEST(MountOptionsThreads, ADisplayNameNeverSpillsIntoTheMountOptions) {
    if (const auto missing = FuseMount::missingRequirement())
        FAIL() << "The mount tests need FUSE: " << *missing;
    const MountHarness h(BackingKind{"Memory", [] { return std::make_unique<MemoryBacking>(); }},
                         "My,allow_other\\,Drive 50%");
    // Fields of a mountinfo line: ... <mount point> <options> [optional fields] - <type> <source> ...
    std::ifstream mountinfo("/proc/self/mountinfo");
    std::string line;
    std::string source;
    while (std::getline(mountinfo, line)) {
        std::istringstream fields(line);
        std::string word;
        std::vector<std::string> words;
        while (fields >> word) words.push_back(word);
        if (words.size() < 5 || words[4] != h.mountPoint.string()) continue;
        const auto dash = std::find(words.begin(), words.end(), "-");
        if (dash != words.end() && std::distance(dash, words.end()) > 2) source = *(dash + 2);
    }
    // Spaces show as \040 in mountinfo.
    EXPECT_EQ(source, "My_allow_other__Drive\\04050%");
}

INSTANTIATE_TEST_SUITE_P(
    Backings, MountThreads,
    ::testing::Values(BackingKind{"Memory", [] { return std::make_unique<MemoryBacking>(); }},
                      BackingKind{"FakeCloud",
                                  [] { return std::make_unique<FakeCloudBacking>(); }}),
    [](const ::testing::TestParamInfo<BackingKind>& info) { return info.param.name; });

}  // namespace
}  // namespace tidora::FileProvider::testing
