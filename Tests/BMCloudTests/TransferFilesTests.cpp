// The transfers' file primitives and byte accounting, on real temporary folders.

#include "BMCloudTests/CloudTestSupport.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fstream>
#include <functional>

#include "BMCloud/CloudTransfers.h"
#include "BMCloud/TransferProgress.h"
#include "BMPlatform/Directory.h"
#include "Support/TempDir.h"

namespace tidora {

namespace {

using testing::failureOf;
using testing::TempDir;

// Digests of empty input and of "abc", as Sha256OfFiles confirms.
const std::string kEmptySHA = "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855";
const std::string kAbcSHA = "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad";

// Creates any missing parent folders, replaces the file's contents with the given bytes, and
// returns the path as a string.
std::string written(const std::filesystem::path& path, const std::string& bytes) {
    std::filesystem::create_directories(path.parent_path());
    std::ofstream(path, std::ios::binary | std::ios::trunc) << bytes;
    return path.string();
}

// A minimal item. The mtime is in milliseconds, so 1'700'000'000'123 becomes 1'700'000'000 s plus
// 123'000'000 ns when placed.
CloudItem fileItem(std::optional<std::int64_t> mode, std::int64_t mtime) {
    CloudItem item;
    item.id = "i";
    item.name = "f";
    item.mode = mode;
    item.mtime = mtime;
    return item;
}

}  // namespace

// read returns up to the count from the descriptor's current offset. A zero or negative count
// gives "" without reading. A read failure throws "unreadable".
TEST(TransferFiles, ReadGathersUpToTheCount) {
    TempDir tmp;
    const std::string path = written(tmp.path() / "f", "hello");
    const Directory::UniqueFd fd(::open(path.c_str(), O_RDONLY));
    EXPECT_EQ(CloudTransfers::read(fd.get(), 0), "");
    EXPECT_EQ(CloudTransfers::read(fd.get(), -3), "");
    EXPECT_EQ(CloudTransfers::read(fd.get(), 2), "he");
    // Asking for 10 with 3 bytes left returns just those 3, and the next read at end of file
    // returns "".
    EXPECT_EQ(CloudTransfers::read(fd.get(), 10), "llo");
    EXPECT_EQ(CloudTransfers::read(fd.get(), 10), "");
    // Opening a folder read-only succeeds, but reading from it fails, which exercises the error
    // path.
    const Directory::UniqueFd folder(::open(tmp.str().c_str(), O_RDONLY));
    const CloudError error = failureOf([&] { (void)CloudTransfers::read(folder.get(), 1); });
    EXPECT_EQ(error.code, "unreadable");
    EXPECT_TRUE(error.message.starts_with("Read failed: ")) << error.message;
}

TEST(TransferFiles, Sha256OfFiles) {
    TempDir tmp;
    EXPECT_EQ(CloudTransfers::sha256(written(tmp.path() / "empty", "")), kEmptySHA);
    EXPECT_EQ(CloudTransfers::sha256(written(tmp.path() / "abc", "abc")), kAbcSHA);
    // Exactly one 8 MiB block, then an empty read.
    const std::string block(8'388'608, 'a');
    EXPECT_EQ(CloudTransfers::sha256(written(tmp.path() / "block", block)).size(), 64u);
    // A missing file reports only "Could not open" and the path, with no system error text.
    EXPECT_EQ(failureOf([&] { (void)CloudTransfers::sha256(tmp.str() + "/none"); }),
              CloudError("unreadable", "Could not open " + tmp.str() + "/none"));
}

// verify checks the size, then the digest if one is given, comparing case-insensitively. On any
// mismatch it deletes the file and throws "integrity".
TEST(TransferFiles, VerifyRemovesWhatDoesNotMatch) {
    TempDir tmp;
    const struct {
        const char* name;
        std::int64_t size;
        std::optional<std::string> sha;
        std::optional<std::string> error;  // message, code "integrity"
    } cases[] = {
        {"size only", 3, std::nullopt, std::nullopt},
        {"upper-case digest", 3, "BA7816BF8F01CFEA414140DE5DAE2223B00361A396177A9CB410FF61F20015AD",
         std::nullopt},
        {"other size", 4, kAbcSHA, "Downloaded 3 bytes, expected 4"},
        {"other digest", 3, kEmptySHA, "The downloaded file does not match its checksum"},
        {"empty digest", 3, "", "The downloaded file does not match its checksum"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The file is written again on each pass, because a failing case deletes it.
        const std::string path = written(tmp.path() / "f", "abc");
        if (c.error) {
            EXPECT_EQ(failureOf([&] { CloudTransfers::verify(path, c.size, c.sha); }),
                      CloudError("integrity", *c.error));
            EXPECT_FALSE(Directory::entryExists(path));
        } else {
            EXPECT_NO_THROW(CloudTransfers::verify(path, c.size, c.sha));
            EXPECT_TRUE(Directory::entryExists(path));
        }
    }
    // A missing file reads as -1 bytes, so it fails the size check.
    EXPECT_EQ(failureOf([&] { CloudTransfers::verify(tmp.str() + "/none", 3, std::nullopt); }),
              CloudError("integrity", "Downloaded -1 bytes, expected 3"));
}

// place refuses any existing destination, even a dangling link. On every failure shown it deletes
// the temporary and leaves the existing entry alone.
TEST(TransferFiles, PlaceNeverOverwrites) {
    TempDir tmp;
    const std::string temporary = written(tmp.path() / "t", "abc");
    const std::string dangling = (tmp.path() / "dangling").string();
    ASSERT_EQ(::symlink("/nonexistent", dangling.c_str()), 0);
    EXPECT_EQ(failureOf([&] { CloudTransfers::place(temporary, dangling, fileItem(0644, 0)); }),
              CloudError("destination_exists", dangling + " already exists"));
    EXPECT_FALSE(Directory::entryExists(temporary));
    EXPECT_TRUE(Directory::isLink(dangling));

    // A file in the way of the parent folder.
    const std::string temporary2 = written(tmp.path() / "t2", "abc");
    // "blocker" is a file, so it cannot become the parent folder of blocker/x. The result is
    // "write_failed" with the system error text, and the temporary is still removed.
    written(tmp.path() / "blocker", "");
    const CloudError blocked = failureOf(
        [&] { CloudTransfers::place(temporary2, tmp.str() + "/blocker/x", fileItem(0644, 0)); });
    EXPECT_EQ(blocked.code, "write_failed");
    EXPECT_TRUE(blocked.message.starts_with("Could not write " + tmp.str() + "/blocker/x: "))
        << blocked.message;
    EXPECT_FALSE(Directory::entryExists(temporary2));
}

// place creates missing parent folders, moves the temporary into place and applies the time.
// Without a mode the temporary's own 0640 is kept.
TEST(TransferFiles, PlaceSetsModeAndTime) {
    TempDir tmp;
    const struct {
        const char* name;
        std::optional<std::int64_t> mode;
        mode_t expected;
    } cases[] = {{"setuid dropped", 04755, 0755}, {"no mode keeps the file's", std::nullopt, 0640}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string temporary = written(tmp.path() / "t", "abc");
        ASSERT_EQ(::chmod(temporary.c_str(), 0640), 0);
        const std::string destination = tmp.str() + "/new/parents/" + c.name;
        CloudTransfers::place(temporary, destination, fileItem(c.mode, 1'700'000'000'123));
        const auto status = Directory::entryStatus(destination);
        ASSERT_TRUE(status);
        // Masking with 07777 keeps the setuid, setgid and sticky bits, so 04755 arriving as 0755
        // shows setuid was cleared.
        EXPECT_EQ(status->st_mode & 07777, c.expected);
        EXPECT_EQ(status->st_mtim.tv_sec, 1'700'000'000);
        EXPECT_EQ(status->st_mtim.tv_nsec, 123'000'000);
        EXPECT_FALSE(Directory::entryExists(temporary));
    }
}

// setDates rounds negative milliseconds down. -1'500 ms becomes -2 s plus 500'000'000 ns, unlike
// mtimeMillis, which truncates toward zero.
TEST(TransferFiles, DatesAndFolders) {
    TempDir tmp;
    const std::string folder = tmp.str() + "/d";
    CloudTransfers::createDirectory(folder);
    CloudTransfers::setDates(folder, -1'500);  // before 1970, milliseconds kept
    const auto status = Directory::entryStatus(folder);
    ASSERT_TRUE(status);
    EXPECT_EQ(status->st_mtim.tv_sec, -2);
    EXPECT_EQ(status->st_mtim.tv_nsec, 500'000'000);
    // Setting dates on a missing path raises nothing.
    EXPECT_NO_THROW(CloudTransfers::setDates(tmp.str() + "/none", 0));
    // An existing folder is an error, reported with the system error text.
    const CloudError again = failureOf([&] { CloudTransfers::createDirectory(folder); });
    EXPECT_EQ(again, CloudError("write_failed", "Could not create " + folder + ": File exists"));
    // Unlike place, createDirectory makes no missing parents, so a/b fails.
    EXPECT_EQ(failureOf([&] { CloudTransfers::createDirectory(tmp.str() + "/a/b"); }).code,
              "write_failed");
}

// SendProgress reports the bytes of one attempt into a shared ByteCounter. rollback removes
// whatever was not committed, and commit makes it permanent.
TEST(TransferProgress, RolledBackAttemptsLeaveOnlyCommittedBytes) {
    std::vector<std::int64_t> reports;
    const auto counter =
        std::make_shared<ByteCounter>([&](std::int64_t total) { reports.push_back(total); });
    {
        SendProgress failed(counter);
        failed.sentSoFar(1'000'000);
        // sentSoFar takes the attempt's running total, not an increment, so the report is
        // 3'000'000, not 4'000'000.
        failed.sentSoFar(3'000'000);
        // Rolling back brings the shared total down to 0, and that 0 is reported too.
        failed.rollback();
    }
    SendProgress retried(counter);
    retried.sentSoFar(5'000'000);
    retried.commit();
    retried.rollback();  // nothing left to take back after a commit
    EXPECT_EQ(counter->total(), 5'000'000);
    EXPECT_EQ(reports, (std::vector<std::int64_t>{1'000'000, 3'000'000, 0, 5'000'000}));
}

TEST(TransferProgress, TreeTotalsAreBasePlusTheCurrentFile) {
    std::vector<std::int64_t> reports;
    // set takes an absolute total. Each file adds its progress to the total reached before it.
    ByteCounter tree([&](std::int64_t total) { reports.push_back(total); });
    for (const std::int64_t size : {100, 50}) {
        const std::int64_t base = tree.total();
        for (std::int64_t n = size / 2; n <= size; n += size / 2) tree.set(base + n);
    }
    // The first file gives base 0 plus 50 and 100. The second gives base 100 plus 25 and 50, which
    // is 125 and 150.
    EXPECT_EQ(reports, (std::vector<std::int64_t>{50, 100, 125, 150}));
}

}  // namespace tidora
