// The digest worked out beside a transfer gives the same hex as the plain one, however the bytes
// are cut, and can be dropped half-way.

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <iterator>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "BMCoding/BackgroundDigest.h"

namespace tidora {

namespace {

std::string bytesOf(std::size_t size) {
    std::string bytes(size, '\0');
    for (std::size_t i = 0; i < size; ++i) bytes[i] = static_cast<char>((i * 131 + i / 7) & 0xff);
    return bytes;
}

// The ids of this process's threads as the kernel lists them.
std::set<std::string> threadIDs() {
    std::set<std::string> ids;
    for (const auto& task : std::filesystem::directory_iterator("/proc/self/task"))
        ids.insert(task.path().filename().string());
    return ids;
}

}  // namespace

TEST(BackgroundDigestThreads, MatchesThePlainDigestWhateverTheCuts) {
    constexpr std::size_t mebibyte = 1024 * 1024;
    struct Case {
        std::size_t size;
        std::size_t chunk;
    };
    // Nothing; less than a block (no thread); exactly one block; blocks cut across by odd
    // chunks; more blocks than may wait at once, in chunks larger than a block.
    const std::vector<Case> cases{{0, 1},
                                  {1000, 7},
                                  {mebibyte, 4096},
                                  {3 * mebibyte + 5, 333'333},
                                  {20 * mebibyte + 1, 3 * mebibyte}};
    for (const Case& c : cases) {
        const std::string bytes = bytesOf(c.size);
        Digest plain = Digest::sha256();
        plain.update(bytes);
        BackgroundDigest background(Digest::sha256());
        for (std::size_t at = 0; at < bytes.size(); at += c.chunk) {
            background.update(std::string_view(bytes).substr(at, c.chunk));
        }
        EXPECT_EQ(background.hex(), plain.hex()) << c.size << " bytes in chunks of " << c.chunk;
    }
}

TEST(BackgroundDigestThreads, TakenBlocksKeepTheirPlaceAmongCopiedBytes) {
    const std::string bytes = bytesOf(5 * 1024 * 1024 + 3);
    // Copied, taken, copied, taken, taken: a few bytes, blocks of any size, an empty block.
    const std::vector<std::pair<std::size_t, bool>> cuts{
        {1000, false}, {2 * 1024 * 1024, true},
        {10, false},   {3 * 1024 * 1024 - 1010, true},
        {0, true},     {3, false}};
    BackgroundDigest background(Digest::sha256());
    std::size_t at = 0;
    for (const auto& [size, taken] : cuts) {
        std::string piece = bytes.substr(at, size);
        at += size;
        if (!taken) {
            background.update(piece);
            continue;
        }
        background.take(piece);
        EXPECT_TRUE(piece.empty());
    }
    ASSERT_EQ(at, bytes.size());
    Digest plain = Digest::sha256();
    plain.update(bytes);
    EXPECT_EQ(background.hex(), plain.hex());
}

TEST(BackgroundDigestThreads, CanBeDroppedWithBlocksStillWaiting) {
    const std::set<std::string> before = threadIDs();
    std::vector<std::string> started;
    {
        const std::string bytes = bytesOf(12 * 1024 * 1024);
        BackgroundDigest background(Digest::md5());
        background.update(bytes);
        std::ranges::set_difference(threadIDs(), before, std::back_inserter(started));
        ASSERT_EQ(started.size(), 1u) << "more than a block is hashed on a thread of its own";
    }
    // Its end stops that thread without finishing the digest, and without hanging: the thread
    // leaves the kernel's list (which may show a joined thread a moment longer, until it is reaped).
    const std::filesystem::path task = std::filesystem::path("/proc/self/task") / started.front();
    while (std::filesystem::exists(task)) std::this_thread::yield();
}

}  // namespace tidora
