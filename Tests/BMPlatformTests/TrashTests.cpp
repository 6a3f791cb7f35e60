#include "BMPlatform/Trash.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <cerrno>
#include <filesystem>
#include <fstream>
#include <vector>

#include "BMPlatform/SafeMove.h"
#include "Support/TempDir.h"

namespace tidora {
namespace {

namespace fs = std::filesystem;
using testing::TempDir;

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

TEST(Trash, MovesIntoTheTrashUnderAFreeName) {
    TempDir tmp;
    const Trash trash((tmp.path() / "home/.Trash").string());
    const auto first = tmp.file("home/Downloads/report.pdf", 1);
    const auto second = tmp.file("home/Desktop/report.pdf", 2);
    const auto third = tmp.file("home/Documents/report.pdf", 3);
    tmp.mkdir("home/Downloads/Foo/inner");
    tmp.file("home/Desktop/Foo", 4);

    EXPECT_EQ(trash.moveToTrash(first), trash.folder() + "/report.pdf");
    EXPECT_EQ(trash.moveToTrash(second), trash.folder() + "/report 2.pdf");
    EXPECT_EQ(trash.moveToTrash(third), trash.folder() + "/report 3.pdf");
    EXPECT_EQ(trash.moveToTrash((tmp.path() / "home/Downloads/Foo").string()), trash.folder() + "/Foo");
    EXPECT_EQ(trash.moveToTrash((tmp.path() / "home/Desktop/Foo").string()), trash.folder() + "/Foo 2");

    EXPECT_FALSE(fs::exists(first));
    EXPECT_EQ(fs::file_size(trash.folder() + "/report 3.pdf"), 3u);
    EXPECT_TRUE(fs::is_directory(trash.folder() + "/Foo/inner"));
    EXPECT_EQ(fs::file_size(trash.folder() + "/Foo 2"), 4u);
    struct stat status {};
    ASSERT_EQ(::stat(trash.folder().c_str(), &status), 0);
    EXPECT_EQ(status.st_mode & 0777, 0700u);
}

// The destination is announced before each move, and again when the name is taken meanwhile; a
// refusal leaves the entry where it is.
TEST(Trash, AnnouncesEachDestinationBeforeTheMove) {
    TempDir tmp;
    const Trash trash((tmp.path() / "home/.Trash").string());
    tmp.file("home/.Trash/report.pdf", 1);
    const auto item = tmp.file("home/Downloads/report.pdf", 2);
    const Directory::UniqueFd downloads = Directory::openFolderNoFollow(item.parent_path().string());
    const Directory::Place place{downloads.get(), "report.pdf", item.string()};

    std::vector<std::string> announced;
    EXPECT_EQ(trash.moveToTrash(place, [&](const std::string& destination) {
        announced.push_back(destination);
        return false;
    }), std::nullopt);
    EXPECT_TRUE(fs::exists(item));

    announced.clear();
    const auto moved = trash.moveToTrash(place, [&](const std::string& destination) {
        announced.push_back(destination);
        // Someone takes the first free name between the look and the move.
        if (announced.size() == 1) std::ofstream(destination) << "taken";
        return true;
    });
    EXPECT_EQ(announced, (std::vector<std::string>{trash.folder() + "/report 2.pdf", trash.folder() + "/report 3.pdf"}));
    EXPECT_EQ(moved, trash.folder() + "/report 3.pdf");
    EXPECT_EQ(fs::file_size(trash.folder() + "/report 3.pdf"), 2u);
    EXPECT_FALSE(fs::exists(item));
}

TEST(Trash, RefusesATrashThatIsALinkAndMissingEntries) {
    TempDir tmp;
    const auto elsewhere = tmp.mkdir("elsewhere");
    tmp.link("home/.Trash", elsewhere);
    const auto item = tmp.file("home/item.txt", 1);
    const Trash trash((tmp.path() / "home/.Trash").string());
    try {
        trash.moveToTrash(item);
        ADD_FAILURE() << "moved through a link";
    } catch (const FileOperationError& error) {
        EXPECT_EQ(error.error(), ELOOP);
        EXPECT_STREQ(error.description(), "\u201citem.txt\u201d couldn\u2019t be moved to the Trash.");
    }
    EXPECT_TRUE(fs::exists(item));
    EXPECT_TRUE(fs::is_empty(elsewhere));

    const Trash real((tmp.path() / "other/.Trash").string());
    tmp.mkdir("other");
    try {
        real.moveToTrash((tmp.path() / "other/missing").string());
        ADD_FAILURE() << "moved nothing";
    } catch (const FileOperationError& error) {
        EXPECT_EQ(error.error(), ENOENT);
    }
}

}  // namespace
}  // namespace tidora
