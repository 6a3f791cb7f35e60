// The host on a replica disk that fills up: a small tmpfs mounted for the test (which needs root,
// as CI runs), so that the content files and the replica's database both meet ENOSPC for real.

#include <gtest/gtest.h>

#include <sys/mount.h>
#include <unistd.h>

#include <cstring>
#include <map>

#include "FileProviderTests/Support/HostHarness.h"

namespace tidora::FileProvider::testing {
namespace {

// A tmpfs of `bytes` at a temporary folder, unmounted with everything on it at the end.
class SmallDisk {
public:
    explicit SmallDisk(std::int64_t bytes) {
        const std::string options = "size=" + std::to_string(bytes) + ",mode=0700";
        if (::mount("tidora-test", m_folder.path().c_str(), "tmpfs", 0, options.c_str()) == 0)
            m_mounted = true;
    }
    ~SmallDisk() {
        if (m_mounted) ::umount2(m_folder.path().c_str(), MNT_DETACH);
    }
    SmallDisk(const SmallDisk&) = delete;
    SmallDisk& operator=(const SmallDisk&) = delete;

    bool mounted() const { return m_mounted; }
    std::filesystem::path path() const { return m_folder.path() / "state"; }

private:
    ::tidora::testing::TempDir m_folder;
    bool m_mounted = false;
};

// Every visible file below the root with its size, as the host answers them.
std::map<std::string, std::int64_t> listing(HostHarness& h) {
    std::map<std::string, std::int64_t> files;
    const auto entries = h.host->list(rootNode);
    EXPECT_EQ(entries.error(), 0);
    if (entries.ok())
        for (const DirectoryEntry& entry : *entries) files[entry.name] = entry.attributes.size;
    return files;
}

std::map<std::string, std::int64_t> stored(HostHarness& h) {
    std::map<std::string, std::int64_t> files;
    for (const BackingItem& item : h.backing.children(std::nullopt, 0, 1000).items)
        files[item.name] = item.size;
    return files;
}

TEST(FullDiskThreads, AFullDiskRefusesNewBytesAndNothingElseGoesWrong) {
    if (::geteuid() != 0)
        GTEST_SKIP() << "mounting the small file system this test fills needs root";
    SmallDisk disk(16 * 1024 * 1024);
    ASSERT_TRUE(disk.mounted()) << "cannot mount a tmpfs: " << std::strerror(errno);
    HostHarness h(2s, disk.path());
    h.backing.putFile(std::nullopt, "theirs.txt", "from the service");
    ASSERT_TRUE(h.settle());
    ASSERT_EQ(h.read(h.node({"theirs.txt"})), "from the service");

    // A program writes until the disk is full: ENOSPC, and the file keeps what was written.
    const auto big = h.host->createFile(rootNode, "big.bin", 0644);
    ASSERT_EQ(big.error(), 0);
    const FileHandle handle = big->handle;
    std::int64_t written = 0;
    // Large pieces, then smaller ones into what the large ones left.
    for (const std::size_t piece : {std::size_t{256 * 1024}, std::size_t{4096}, std::size_t{1}}) {
        const std::string chunk(piece, 'b');
        int error = 0;
        for (int i = 0; i < 5000 && error == 0; ++i) {
            error = h.host->write(handle, chunk, written);
            if (error == 0) written += static_cast<std::int64_t>(chunk.size());
        }
        EXPECT_EQ(error, ENOSPC) << piece;
    }
    ASSERT_EQ(h.host->close(handle), 0);
    const auto attributes = h.host->attributes(big->attributes.node);
    ASSERT_EQ(attributes.error(), 0);
    EXPECT_EQ(attributes->size, written);

    // The host goes on serving while the disk is full: reading, listing, a new (empty) file, a
    // change from the service, and a restart.
    EXPECT_EQ(h.read(h.node({"theirs.txt"})), "from the service");
    EXPECT_EQ(h.writeNew(rootNode, "later.txt", "more bytes"), ENOSPC);
    ASSERT_NE(h.node({"later.txt"}), 0u);
    h.backing.putFile(std::nullopt, "news.txt", "new on the service");
    h.host->signal();
    h.clock.advance(2s);
    ASSERT_TRUE(h.settle());
    h.restart();
    ASSERT_TRUE(h.settle());
    EXPECT_EQ(h.read(h.node({"theirs.txt"})), "from the service");

    // Removing the big file frees the disk; what is written then reaches the service, and the
    // mount and the service agree on every file and size.
    ASSERT_EQ(h.host->removeFile(rootNode, "big.bin"), 0);
    ASSERT_EQ(h.overwrite(h.node({"later.txt"}), "more bytes"), 0);
    h.host->signal();
    h.clock.advance(2s);
    ASSERT_TRUE(h.settle());
    EXPECT_EQ(listing(h), stored(h));
    EXPECT_EQ(listing(h), (std::map<std::string, std::int64_t>{
                              {"later.txt", 10}, {"news.txt", 18}, {"theirs.txt", 16}}));
    const auto sent = h.backing.find(std::nullopt, "later.txt");
    ASSERT_TRUE(sent);
    EXPECT_EQ(h.backing.bytes(sent->id), "more bytes");
}

}  // namespace
}  // namespace tidora::FileProvider::testing
