// Times and permission bits against the fake service: uploads carry the item's own modification
// time and bits (not those of the file the host hands over), a change of the date or of the flags
// alone is one update, and the item read back from the service shows them as they were set, as a
// replica rebuilt from the service does.

#include <fcntl.h>
#include <sys/stat.h>

#include "tdDrive/TdDriveExtension.h"
#include "tdDriveTests/DriveChangeSupport.h"

namespace tidora::testing {
namespace {

using drive::TdDriveExtension;
using FileProvider::FileSystemFlags;
using FileProvider::ItemFields;
using FileProvider::ItemIdentifier;

// With no stored bits, readWrite becomes 0644 and executable becomes 0755, as the permissions
// cases below show.
const FileSystemFlags readWrite = FileSystemFlags::userReadable | FileSystemFlags::userWritable;
const FileSystemFlags executable = readWrite | FileSystemFlags::userExecutable;

// 2023-11-14 22:13:20.123 UTC, which no file of the test has of itself.
constexpr std::int64_t itemTime = 1'700'000'000'123;
// `itemTime` is in milliseconds, so it is multiplied by 1000 to give 1'700'000'000'123'000
// microseconds.
const Date itemDate = Date::fromMicrosecondsSince1970(itemTime * 1000);

// A contents file as the host hands it over: private bits and a time of its own.
std::filesystem::path handedOver(FileProviderHarness& harness, const std::string& bytes,
                                 std::int64_t milliseconds) {
    const auto path = harness.contentsFile("contents", bytes);
    // Mode 0600 differs from every mode the tests expect, so a stored 0644 or 0755 cannot have
    // come from the handed-over file.
    EXPECT_EQ(::chmod(path.c_str(), 0600), 0);
    // Milliseconds are split into seconds and nanoseconds. For example, 1'600'000'000'000 gives
    // 1'600'000'000 s and 0 ns, and a remainder of 123 ms would give 123'000'000 ns. Access and
    // modification times get the same value.
    const timespec times[2] = {{milliseconds / 1000, (milliseconds % 1000) * 1'000'000},
                               {milliseconds / 1000, (milliseconds % 1000) * 1'000'000}};
    EXPECT_EQ(::utimensat(AT_FDCWD, path.c_str(), times, 0), 0);
    return path;
}

// What the service holds and what a lookup answers must both be what was set.
void expectStored(FileProviderHarness& harness, const std::string& id, std::int64_t mtime,
                  std::int64_t mode) {
    const auto stored = harness.cloud.item(id);
    ASSERT_TRUE(stored);
    EXPECT_EQ(stored->mtime, mtime);
    EXPECT_EQ(stored->mode, mode);
    // The lookup builds the item from the service's answer, as a rebuilt replica would. Its flags
    // can only show the owner execute bit, so that is the one bit of `mode` compared.
    const ItemOutcome read = harness.item(ItemIdentifier(id));
    ASSERT_TRUE(read.item) << read.error->what();
    EXPECT_EQ(TdDriveExtension::modificationTime(*read.item), mtime);
    EXPECT_EQ(read.item->fileSystemFlags().contains(FileSystemFlags::userExecutable),
              (mode & 0100) != 0);
}

TEST(DrivePermissions, ExecuteBitsFollowTheFlagsAndTheRestStays) {
    const FileSystemFlags readOnly = FileSystemFlags::userReadable;
    const struct {
        FileSystemFlags flags;
        std::optional<std::int64_t> stored;
        std::int64_t mode;
    } cases[] = {
        {readWrite, std::nullopt, 0644},
        {executable, std::nullopt, 0755},
        {readOnly, std::nullopt, 0444},
        {readOnly | FileSystemFlags::userExecutable, std::nullopt, 0555},
        {executable, 0600, 0700},
        {executable, 0640, 0750},
        {readWrite, 0755, 0644},
        {readWrite, 0700, 0600},
        // Bits that already agree with the flags are kept as they are.
        {executable, 0711, 0711},
        {readWrite, 04640, 04640},
        {readWrite, 0100644, 0644},
    };
    // The cases trace the rule. Without stored bits, read-only removes write (0444). With the
    // execute flag, execute is added to each class that can read: 0640 becomes 0750. Without it,
    // every execute bit is removed: 0755 becomes 0644. Set-id bits survive (04640), but the
    // file-type bits of 0100644 are dropped, leaving 0644.
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.flags.rawValue) + " over " +
                     (c.stored ? std::to_string(*c.stored) : "none"));
        EXPECT_EQ(TdDriveExtension::permissions(c.flags, c.stored), c.mode);
    }
}

TEST(DriveTimesAndModesThreads, NewFileIsStoredWithTheItemsTimeAndBits) {
    constexpr std::int64_t fileTime = 1'600'000'000'000;
    const struct {
        const char* name;
        FileSystemFlags flags;
        std::optional<Date> date;
        std::int64_t mtime;
        std::int64_t mode;
    } cases[] = {
        {"plain file", readWrite, itemDate, itemTime, 0644},
        {"script", executable, itemDate, itemTime, 0755},
        {"no date: the file's own", readWrite, std::nullopt, fileTime, 0644},
    };
    // If the item has a date, it wins over the file's 1'600'000'000'000. With no date, the file's
    // own time is stored. The mode comes from the flags, never from the file's 0600.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        FileProviderHarness harness;
        TemplateItem made;
        made.name = "run.sh";
        made.flags = c.flags;
        made.modified = c.date;

        const ChangeOutcome outcome = harness.createItem(made.pointer(), ItemFields::contents,
                                                         handedOver(harness, "echo hi", fileTime));

        ASSERT_TRUE(outcome.item) << outcome.error->what();
        expectStored(harness, outcome.item->itemIdentifier().rawValue(), c.mtime, c.mode);
    }
}

TEST(DriveTimesAndModesThreads, ReplacedContentsCarryTheItemsTimeAndBitsInTheUpload) {
    FileProviderHarness harness;
    // The trailing 5 is the stored mtime. The stored mode 0600 has no group or other read bit, so
    // making it executable gives 0700.
    const CloudItem item = harness.cloud.addFile(std::nullopt, "run.sh", "old", 0600, 5);
    TemplateItem changed = templateOf(item);
    changed.flags = executable;
    changed.modified = itemDate;
    harness.cloud.clearRequests();

    const ChangeOutcome outcome = harness.modifyItem(
        changed.pointer(), versionOf(item),
        ItemFields::contents | ItemFields::contentModificationDate | ItemFields::fileSystemFlags,
        handedOver(harness, "new", 1'600'000'000'000));

    ASSERT_TRUE(outcome.item) << outcome.error->what();
    // After the item lookup, only the upload sequence runs. No separate update request is sent, so
    // the new time and bits must travel inside the upload.
    EXPECT_EQ(harness.endpoints(), (std::vector<std::string>{endpoint::item, endpoint::uploads,
                                                             endpoint::part, endpoint::complete}));
    EXPECT_EQ(harness.cloud.contents(item.id), "new");
    expectStored(harness, item.id, itemTime, 0700);
}

TEST(DriveTimesAndModesThreads, DateOrFlagsAloneAreOneUpdate) {
    const struct {
        const char* name;
        bool folder;
        std::int64_t stored;
        FileSystemFlags flags;
        ItemFields fields;
        const char* body;
        std::int64_t mode;
        std::int64_t mtime;
    } cases[] = {
        {"made executable", false, 0644, executable, ItemFields::fileSystemFlags, R"({"mode":493})",
         0755, 5},
        {"made plain", false, 0750, readWrite, ItemFields::fileSystemFlags, R"({"mode":416})", 0640,
         5},
        {"flags as stored", false, 0755, executable, ItemFields::fileSystemFlags, nullptr, 0755, 5},
        {"date and flags", false, 0644, executable,
         ItemFields::fileSystemFlags | ItemFields::contentModificationDate,
         R"({"mode":493,"mtime":1700000000123})", 0755, itemTime},
        {"flags of a folder", true, 0, readWrite, ItemFields::fileSystemFlags, nullptr, 0, 5},
    };
    // Decimal 493 is 0755 and 416 is 0640. When the flags already give the stored mode, or the
    // item is a folder, no update is sent. The date is set in every case, but it is stored only
    // when `contentModificationDate` is among the fields; otherwise mtime stays 5.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        FileProviderHarness harness;
        const CloudItem item = c.folder
                                   ? harness.cloud.addFolder(std::nullopt, "F", 5)
                                   : harness.cloud.addFile(std::nullopt, "a", "a", c.stored, 5);
        TemplateItem changed = templateOf(item);
        changed.flags = c.flags;
        changed.modified = itemDate;
        harness.cloud.clearRequests();

        const ChangeOutcome outcome =
            harness.modifyItem(changed.pointer(), versionOf(item), c.fields, std::nullopt);

        ASSERT_TRUE(outcome.item) << outcome.error->what();
        const auto updates = harness.cloud.requests(endpoint::update);
        ASSERT_EQ(updates.size(), c.body ? 1u : 0u);
        if (c.body) {
            EXPECT_EQ(updates[0].body, c.body);
        }
        // The returned item's version matches the service's record after the change, whether or
        // not an update request was sent.
        EXPECT_EQ(outcome.item->itemVersion(), versionOf(*harness.cloud.item(item.id)));
        if (!c.folder) expectStored(harness, item.id, c.mtime, c.mode);
    }
}

}  // namespace
}  // namespace tidora::testing
