/*
 * Exercises the freedesktop-style Trash: each entry moved in under files/ gets a .trashinfo record
 * of the same free name in info/. Candidate names and the home Trash folder are computed from pure
 * functions. infoText and parsedInfo write and read the record format. moveToTrash claims a name,
 * can announce it to a callback, writes the record whole and then moves, by copying when the
 * source is on another file system. forget and forgetUnfilled take records away. Failures surface
 * as FileOperationError with errno, description and landing place.
 */
#include "BMPlatform/Trash.h"

#include <gtest/gtest.h>

#include <sys/inotify.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <set>
#include <vector>

#include "BMPlatform/SafeMove.h"
#include "Support/ImmutableFlag.h"
#include "Support/OtherDevice.h"
#include "Support/TempDir.h"

namespace tidora {
namespace {

namespace fs = std::filesystem;
using testing::ImmutableFlag;
using testing::OtherDevice;
using testing::readFile;
using testing::TempDir;

// Only direct entries are listed, in a set so the checks do not depend on directory order.
std::set<std::string> namesIn(const fs::path& folder) {
    std::set<std::string> names;
    for (const auto& entry : fs::directory_iterator(folder))
        names.insert(entry.path().filename().string());
    return names;
}

// A DeletionDate as local time, in seconds since the epoch; -1 when it does not parse.
std::time_t parsedLocalTime(const std::string& text) {
    std::tm local{};
    const char* end = ::strptime(text.c_str(), "%Y-%m-%dT%H:%M:%S", &local);
    if (end == nullptr || *end != '\0') return -1;
    local.tm_isdst = -1;
    return std::mktime(&local);
}

TEST(Trash, CollisionNamesKeepTheExtension) {
    const struct {
        const char* name;
        int attempt;
        const char* expected;
    } cases[] = {
        {"report.pdf", 1, "report.pdf"},           {"report.pdf", 2, "report 2.pdf"},
        {"report.pdf", 3, "report 3.pdf"},         {"Foo", 2, "Foo 2"},
        {"archive.tar.gz", 2, "archive.tar 2.gz"}, {".profile", 2, ".profile 2"},
        {"trailing.", 2, "trailing. 2"},           {"Some.app", 12, "Some 12.app"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.name) + " #" + std::to_string(c.attempt));
        EXPECT_EQ(Trash::candidateName(c.name, c.attempt), c.expected);
    }
}

// An unset, empty or relative data home falls back to home/.local/share/Trash; an absolute one is
// used with its trailing slash dropped.
TEST(Trash, TheHomeTrashFollowsTheDataHomeWhenItIsAbsolute) {
    const struct {
        std::optional<std::string_view> dataHome;
        const char* expected;
    } cases[] = {
        {std::nullopt, "/home/me/.local/share/Trash"},
        {"", "/home/me/.local/share/Trash"},
        {"relative/share", "/home/me/.local/share/Trash"},
        {"/data/me/share", "/data/me/share/Trash"},
        {"/data/me/share/", "/data/me/share/Trash"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.dataHome.value_or("(unset)")));
        EXPECT_EQ(Trash::homeFolder("/home/me", c.dataHome), c.expected);
    }
}

// Each entry lands in files/ with its ".trashinfo" in info/ under the same free name: the name is
// taken when either folder holds it.
TEST(Trash, MovesEachEntryInBesideItsInfoUnderAFreeName) {
    TempDir tmp;
    // The Trash folder does not exist yet; moveToTrash makes what it needs.
    const Trash trash((tmp.path() / "home/.local/share/Trash").string());
    const auto first = tmp.file("home/Downloads/report.pdf", 1);
    const auto second = tmp.file("home/Desktop/report.pdf", 2);
    const auto third = tmp.file("home/Documents/report.pdf", 3);
    tmp.mkdir("home/Downloads/Foo/inner");
    // A name taken in files/ alone (another program's leftover) and one taken in info/ alone.
    tmp.file("home/.local/share/Trash/files/Foo", 9);
    tmp.file("home/.local/share/Trash/info/report 2.pdf.trashinfo", 9);

    // The clock is read around the moves to bound the recorded DeletionDate.
    const auto before = std::time(nullptr);
    EXPECT_EQ(trash.moveToTrash(first), trash.filesFolder() + "/report.pdf");
    EXPECT_EQ(trash.moveToTrash(second), trash.filesFolder() + "/report 3.pdf");
    EXPECT_EQ(trash.moveToTrash(third), trash.filesFolder() + "/report 4.pdf");
    EXPECT_EQ(trash.moveToTrash((tmp.path() / "home/Downloads/Foo").string()),
              trash.filesFolder() + "/Foo 2");
    const auto after = std::time(nullptr);

    EXPECT_FALSE(fs::exists(first));
    EXPECT_EQ(fs::file_size(trash.filesFolder() + "/report 4.pdf"), 3u);
    EXPECT_TRUE(fs::is_directory(trash.filesFolder() + "/Foo 2/inner"));
    EXPECT_EQ(namesIn(trash.infoFolder()),
              (std::set<std::string>{"report.pdf.trashinfo", "report 2.pdf.trashinfo",
                                     "report 3.pdf.trashinfo", "report 4.pdf.trashinfo",
                                     "Foo 2.trashinfo"}));
    const auto info = trash.info("report 3.pdf");
    ASSERT_TRUE(info);
    EXPECT_EQ(info->originalPath, second.string());
    // The date has whole seconds and is read back as local time, so one second of slack is allowed
    // on each side.
    const std::time_t deleted = parsedLocalTime(info->deletionDate);
    EXPECT_GE(deleted, before - 1);
    EXPECT_LE(deleted, after + 1);
    EXPECT_EQ(trash.info("Foo 2")->originalPath, (tmp.path() / "home/Downloads/Foo").string());
    // files/Foo has no record of its own, so info gives nothing for it.
    EXPECT_FALSE(trash.info("Foo"));

    // forget removes the record only; the entry stays in files/.
    trash.forget("report.pdf");
    EXPECT_FALSE(fs::exists(trash.infoFolder() + "/report.pdf.trashinfo"));
    EXPECT_TRUE(fs::exists(trash.filesFolder() + "/report.pdf"));
}

TEST(Trash, InfoTextEncodesThePathAndReadsBack) {
    const std::string original = "/home/me/Caf\u00e9 menu/a%b #1\n.txt";
    std::tm local{};
    // tm_mon counts from 0, so 2 is March, giving 2024-03-05T07:08:09 in local time.
    local.tm_year = 2024 - 1900;
    local.tm_mon = 2;
    local.tm_mday = 5;
    local.tm_hour = 7;
    local.tm_min = 8;
    local.tm_sec = 9;
    local.tm_isdst = -1;
    // The path is percent-encoded byte by byte: the UTF-8 of é, the space, %, # and the newline
    // are escaped, slashes and other plain characters stay; parsedInfo decodes it back to the same
    // path and date.
    const std::string text = Trash::infoText(original, std::mktime(&local));
    EXPECT_EQ(text,
              "[Trash "
              "Info]\nPath=/home/me/Caf%C3%A9%20menu/"
              "a%25b%20%231%0A.txt\nDeletionDate=2024-03-05T07:08:09\n");
    EXPECT_EQ(Trash::parsedInfo(text), (Trash::Info{original, "2024-03-05T07:08:09"}));
}

TEST(Trash, OnlyAWellFormedInfoIsRead) {
    const struct {
        const char* label;
        const char* text;
        bool read;
    } cases[] = {
        {"comments, blank lines, CRLF and spaces",
         "# made by hand\n\n[Trash Info]\r\nPath = /a%20b\r\nDeletionDate=x\r\n", true},
        {"another group after it", "[Trash Info]\nPath=/a%20b\nDeletionDate=x\n[Other]\nPath=/c\n",
         true},
        {"no group", "Path=/a\nDeletionDate=x\n", false},
        {"another group first", "[Desktop Entry]\nPath=/a\nDeletionDate=x\n", false},
        {"relative path", "[Trash Info]\nPath=a%20b\nDeletionDate=x\n", false},
        {"broken escape", "[Trash Info]\nPath=/a%2\nDeletionDate=x\n", false},
        {"no date", "[Trash Info]\nPath=/a\n", false},
        {"empty", "", false},
    };
    // The parser skips comments and blank lines, strips CR and spaces around =, and needs [Trash
    // Info] as the first group; keys of a later group are ignored. Path must be absolute with
    // well-formed escapes, and DeletionDate must be present, though its value is not checked here.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        const auto info = Trash::parsedInfo(c.text);
        EXPECT_EQ(info.has_value(), c.read);
        if (info) {
            // Every readable case encodes /a b.
            EXPECT_EQ(info->originalPath, "/a b");
        }
    }
}

// The destination is announced before each move (its name claimed by then), and again when the
// name is taken meanwhile; a refusal leaves the entry where it is and takes the claim back.
TEST(Trash, AnnouncesEachDestinationBeforeTheMove) {
    TempDir tmp;
    const Trash trash((tmp.path() / "home/.local/share/Trash").string());
    // report.pdf is already in files/, so the first free name is report 2.pdf.
    tmp.file("home/.local/share/Trash/files/report.pdf", 1);
    const auto item = tmp.file("home/Downloads/report.pdf", 2);
    const Directory::UniqueFd downloads =
        Directory::openFolderNoFollow(item.parent_path().string());
    const Directory::Place place{downloads.get(), "report.pdf", item.string()};

    std::vector<std::string> announced;
    // The callback sees the name already claimed by its record; returning false refuses, so
    // moveToTrash gives nullopt, the item stays and the record is removed again.
    EXPECT_EQ(trash.moveToTrash(place,
                                [&](const std::string& destination) {
                                    announced.push_back(destination);
                                    EXPECT_TRUE(
                                        fs::exists(trash.infoFolder() + "/report 2.pdf.trashinfo"));
                                    return false;
                                }),
              std::nullopt);
    EXPECT_TRUE(fs::exists(item));
    EXPECT_TRUE(fs::is_empty(trash.infoFolder()));

    announced.clear();
    // The first announcement is answered by creating a file at that place, as a racing program
    // might; the move then fails to take it, and report 3.pdf is claimed, announced and used.
    const auto moved = trash.moveToTrash(place, [&](const std::string& destination) {
        announced.push_back(destination);
        // Someone takes the first free name between the look and the move.
        if (announced.size() == 1) std::ofstream(destination) << "taken";
        return true;
    });
    EXPECT_EQ(announced, (std::vector<std::string>{trash.filesFolder() + "/report 2.pdf",
                                                   trash.filesFolder() + "/report 3.pdf"}));
    EXPECT_EQ(moved, trash.filesFolder() + "/report 3.pdf");
    EXPECT_EQ(readFile(trash.filesFolder() + "/report 2.pdf"), "taken");
    EXPECT_EQ(fs::file_size(trash.filesFolder() + "/report 3.pdf"), 2u);
    // The record of the lost name report 2.pdf was taken back; only the one for the entry that
    // moved remains.
    EXPECT_EQ(namesIn(trash.infoFolder()), (std::set<std::string>{"report 3.pdf.trashinfo"}));
    EXPECT_FALSE(fs::exists(item));
}

// A record appears under its name only whole: it is written under another name and moved to its
// own, so no one (a file manager, a crash) ever finds it empty or half-written.
TEST(Trash, ARecordAppearsUnderItsNameOnlyWhole) {
    TempDir tmp;
    const Trash trash((tmp.path() / "Trash").string());
    tmp.mkdir("Trash/info");
    const auto item = tmp.file("home/report.pdf", 1);
    // The watch is nonblocking, so the read loop ends once the queued events are drained instead
    // of waiting for more.
    const int watch = ::inotify_init1(IN_CLOEXEC | IN_NONBLOCK);
    ASSERT_GE(watch, 0);
    ASSERT_GE(::inotify_add_watch(watch, trash.infoFolder().c_str(), IN_CREATE | IN_MOVED_TO), 0);
    trash.moveToTrash(item);

    std::vector<std::string> created;
    std::vector<std::string> movedIn;
    // Events are read in place from the buffer, so it is aligned for inotify_event.
    alignas(inotify_event) char buffer[4096];
    for (ssize_t got; (got = ::read(watch, buffer, sizeof buffer)) > 0;) {
        for (ssize_t at = 0; at < got;) {
            const auto* event = reinterpret_cast<const inotify_event*>(buffer + at);
            (event->mask & IN_CREATE ? created : movedIn).push_back(event->name);
            // Each event is its fixed header plus len bytes of name, which may include padding.
            at += static_cast<ssize_t>(sizeof(inotify_event) + event->len);
        }
    }
    ::close(watch);
    // The final record name arrives only by a move and is never created directly, so it is whole
    // when it appears.
    EXPECT_EQ(movedIn, std::vector<std::string>{"report.pdf.trashinfo"});
    EXPECT_EQ(std::count(created.begin(), created.end(), "report.pdf.trashinfo"), 0);
    // The temporary name the record was written under is gone afterwards.
    EXPECT_EQ(namesIn(trash.infoFolder()), std::set<std::string>{"report.pdf.trashinfo"});
}

// A record whose move never came is taken away only when files/ lacks its entry and the record says
// where the entry came from as the caller expects; a link or an unreadable record stays.
TEST(Trash, TakesAwayOnlyTheRecordOfAMoveThatNeverCame) {
    TempDir tmp;
    const Trash trash((tmp.path() / "Trash").string());
    tmp.mkdir("Trash/files");
    tmp.mkdir("Trash/info");
    const auto record = [&](const std::string& name, const std::string& text) {
        std::ofstream(fs::path(trash.infoFolder()) / (name + ".trashinfo")) << text;
    };
    // The date is irrelevant here, so time 0 is used for every record.
    record("never moved", Trash::infoText("/home/a/never moved", 0));
    record("moved", Trash::infoText("/home/a/moved", 0));
    tmp.file("Trash/files/moved", 1);
    record("elsewhere", Trash::infoText("/home/b/elsewhere", 0));
    record("empty", "");
    // A readable record kept outside info/ and linked in, so only the link itself decides the
    // case.
    const auto aside = tmp.file("aside.trashinfo", 0);
    std::ofstream(aside) << Trash::infoText("/home/a/linked", 0);
    tmp.link("Trash/info/linked.trashinfo", aside);

    // forgetUnfilled takes a record away only when this check accepts its parsed Info.
    const auto fromA = [](const Trash::Info& info) {
        return info.originalPath.starts_with("/home/a/");
    };
    const struct {
        const char* name;
        bool removed;
    } cases[] = {
        {"never moved", true}, {"moved", false},  {"elsewhere", false},
        {"empty", false},      {"linked", false}, {"missing", false},
    };
    // Only never moved goes: it has no entry in files/, parses, and is from /home/a/. moved has
    // its entry, elsewhere fails the check, empty does not parse, linked is a link, and missing
    // has no record.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(trash.forgetUnfilled(c.name, fromA), c.removed);
    }
    EXPECT_EQ(namesIn(trash.infoFolder()),
              (std::set<std::string>{"moved.trashinfo", "elsewhere.trashinfo", "empty.trashinfo",
                                     "linked.trashinfo"}));
    // info does not read through the link either, while the linked file itself is left intact.
    EXPECT_EQ(trash.info("linked"), std::nullopt);
    EXPECT_EQ(Trash::parsedInfo(readFile(aside))->originalPath, "/home/a/linked");
}

TEST(Trash, RefusesATrashThatIsALinkAndLeavesNoInfoForAFailedMove) {
    TempDir tmp;
    const auto elsewhere = tmp.mkdir("elsewhere");
    tmp.mkdir("home/.local/share");
    tmp.link("home/.local/share/Trash", elsewhere);
    const auto item = tmp.file("home/item.txt", 1);
    // The Trash path is a symlink to elsewhere, so the move is refused with ELOOP and nothing
    // reaches the link's target.
    const Trash trash((tmp.path() / "home/.local/share/Trash").string());
    try {
        trash.moveToTrash(item);
        ADD_FAILURE() << "moved through a link";
    } catch (const FileOperationError& error) {
        EXPECT_EQ(error.error(), ELOOP);
        EXPECT_STREQ(error.description(),
                     "\u201citem.txt\u201d couldn\u2019t be moved to the Trash.");
    }
    EXPECT_TRUE(fs::exists(item));
    EXPECT_TRUE(fs::is_empty(elsewhere));

    // other/Trash does not exist yet; only other is made.
    const Trash real((tmp.path() / "other/Trash").string());
    tmp.mkdir("other");
    try {
        // The source is missing, so the move fails with ENOENT after the Trash folders have been
        // made, and no record is left for it.
        real.moveToTrash((tmp.path() / "other/missing").string());
        ADD_FAILURE() << "moved nothing";
    } catch (const FileOperationError& error) {
        EXPECT_EQ(error.error(), ENOENT);
    }
    // The folders were made for the move, for the user alone.
    for (const auto& folder : {real.folder(), real.filesFolder(), real.infoFolder()}) {
        struct stat status {};
        ASSERT_EQ(::stat(folder.c_str(), &status), 0);
        // Only the permission bits are compared, so 0700 means read, write and search for the
        // owner alone.
        EXPECT_EQ(status.st_mode & 0777, 0700u) << folder;
    }
    EXPECT_TRUE(fs::is_empty(real.infoFolder()));
    EXPECT_TRUE(fs::is_empty(real.filesFolder()));
}

// An entry on another file system than the Trash is copied in beside its record and then removed
// at its place; one whose copy landed but whose source could not be removed keeps its record, so
// that what reached the Trash can still be put back.
TEST(Trash, AnEntryOfAnotherFileSystemIsCopiedInBesideItsRecord) {
    TempDir tmp;
    OtherDevice other;
    if (!other.differsFrom(tmp.path()))
        GTEST_SKIP() << "/dev/shm is not a separate file system here";
    const Trash trash((tmp.path() / "home/.local/share/Trash").string());
    fs::create_directories(other.path() / "stick");
    std::ofstream(other.path() / "stick/report.pdf") << "pdf bytes";

    // A file on the other device is copied straight to its final name, with no temporary copy left
    // in files/, and the source is removed.
    EXPECT_EQ(trash.moveToTrash((other.path() / "stick/report.pdf").string()),
              trash.filesFolder() + "/report.pdf");
    EXPECT_FALSE(fs::exists(other.path() / "stick/report.pdf"));
    EXPECT_EQ(readFile(trash.filesFolder() + "/report.pdf"), "pdf bytes");
    // No temporary copy is left for a file manager to show.
    EXPECT_EQ(namesIn(trash.filesFolder()), (std::set<std::string>{"report.pdf"}));
    EXPECT_EQ(trash.info("report.pdf")->originalPath, (other.path() / "stick/report.pdf").string());

    fs::create_directories(other.path() / "stick/tree");
    std::ofstream(other.path() / "stick/tree/free.txt") << "free";
    const fs::path stuck = other.path() / "stick/tree/stuck.txt";
    std::ofstream(stuck) << "stuck";
    // This part needs the immutable flag; the first part has already been checked by then.
    if (const auto reason = ImmutableFlag::set(stuck)) {
        GTEST_SKIP() << "cannot make a file immutable: " << *reason;
    }
    try {
        // The tree's copy lands in files/tree, but the immutable file keeps the source from being
        // removed, so the error names where the copy went and the record is kept.
        trash.moveToTrash((other.path() / "stick/tree").string());
        ADD_FAILURE() << "an immutable source was reported moved";
    } catch (const FileOperationError& error) {
        EXPECT_EQ(error.landedAt(), trash.filesFolder() + "/tree");
        EXPECT_STREQ(error.description(), "\u201ctree\u201d couldn\u2019t be moved to the Trash.");
    }
    // Clearing the flag lets the temporary folders be deleted and the landed copy be read.
    ImmutableFlag::clear(stuck);
    EXPECT_EQ(readFile(trash.filesFolder() + "/tree/stuck.txt"), "stuck");
    EXPECT_EQ(trash.info("tree")->originalPath, (other.path() / "stick/tree").string());
}

}  // namespace
}  // namespace tidora
