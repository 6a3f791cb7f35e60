/*
 * Checks the pure text and selection helpers behind the cloud screens, each with fixed inputs and
 * the exact string or value expected. They cover the restore button title, move and delete titles,
 * the sign-in code check, item subtitles, transfer fractions, the quota row, drive notes, item
 * counts and mapping selected ids back to listed items. Dates are formatted with the same client
 * formatter the helpers use, so the expectations do not depend on locale.
 */
#include "TidoraAppCore/CloudTexts.h"

#include <gtest/gtest.h>

#include "BMCoding/Date.h"
#include "Support/CloudFakes.h"
#include "TidoraClient/Format.h"

namespace tidora::testing {
namespace {

using State = app::CloudDrive::State;

// Builds an item whose id doubles as its name; a given device also gets an origin path of /home/me
// followed by the id.
CloudItem from(const std::string& id, std::optional<std::string> device) {
    CloudItem item = cloudItem(id, id);
    if (device) item.origin = CloudOrigin{*device, "/home/me/" + id};
    return item;
}

// The title is "Restore to Mac" only for a non-empty list whose items all come from the given
// device. A missing origin matches only a missing device: with no device, an item with an origin
// gives Download.
TEST(CloudTexts, RestoreTitleSaysRestoreOnlyForItemsOfThisDevice) {
    const struct {
        const char* name;
        std::vector<CloudItem> items;
        std::optional<std::string> device;
        const char* title;
    } cases[] = {
        {"nothing", {}, "desk", "Download"},
        {"one of this device", {from("a", "desk")}, "desk", "Restore to Mac"},
        {"two devices", {from("a", "desk"), from("b", "laptop")}, "desk", "Download"},
        {"no origin, a device", {from("a", std::nullopt)}, "desk", "Download"},
        {"no origin, no device", {from("a", std::nullopt)}, std::nullopt, "Restore to Mac"},
        {"an origin, no device", {from("a", "desk")}, std::nullopt, "Download"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(app::restoreTitle(c.items, c.device), c.title);
    }
}

// One path is named by its last component, and a trailing slash is ignored; more than one path is
// counted instead of named.
TEST(CloudTexts, MoveTitleNamesOneItemInCurlyQuotes) {
    EXPECT_EQ(app::moveTitle({"/home/me/Big Disk.img"}),
              "Move \u201cBig Disk.img\u201d to tdDrive?");
    EXPECT_EQ(app::moveTitle({"/home/me/Folder/"}), "Move \u201cFolder\u201d to tdDrive?");
    EXPECT_EQ(app::moveTitle({"/a", "/b", "/c"}), "Move 3 items to tdDrive?");
}

// A code is complete when it holds exactly six characters that count as numbers in any script.
// Blanks, dashes and letters are skipped, so "12-34-5a6" passes, while five or seven numbers fail.
TEST(CloudTexts, TheCodeTestCountsSixNumbersInAnyScript) {
    const struct {
        const char* code;
        bool complete;
    } cases[] = {
        {"123456", true},      {"12 34 56", true},  {"\u0661\u0662\u0663\u0664\u0665\u0666", true},
        {"\u00bd23456", true}, {"12-34-5a6", true}, {"12345", false},
        {"1234567", false},    {"", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.code);
        EXPECT_EQ(app::isCompleteCode(c.code), c.complete);
    }
}

// The order is the deletion date in the trash view, then the origin, then the modification date.
// Only a path strictly inside the home folder is shortened to ~; the home itself and /home/meg are
// shown in full.
TEST(CloudTexts, TheSubtitleTakesTheFirstRuleThatApplies) {
    CloudItem item = cloudItem("a", "a.txt");
    item.origin = CloudOrigin{"desk", "/home/me/Documents/a.txt"};
    // deletedAt is in milliseconds, while the expected date below is built from the same instant
    // in seconds.
    item.deletedAt = 1'760'000'000'000;
    const std::string deleted = client::Format::dateTime(Date::fromSecondsSince1970(1'760'000'000));
    // The modification time comes from the cloudItem fake, since nothing here sets it.
    const std::string modified =
        client::Format::dateTime(Date::fromSecondsSince1970(1'750'000'000));

    EXPECT_EQ(app::subtitle(item, true, "/home/me"), "Deleted " + deleted);
    EXPECT_EQ(app::subtitle(item, false, "/home/me"), "From ~/Documents/a.txt on desk");
    item.deletedAt.reset();
    EXPECT_EQ(app::subtitle(item, true, "/home/me"), "From ~/Documents/a.txt on desk");
    for (const char* path : {"/home/me", "/home/meg/a.txt", "/srv/a.txt"}) {
        item.origin->path = path;
        EXPECT_EQ(app::subtitle(item, false, "/home/me"), std::string("From ") + path + " on desk");
    }
    item.origin.reset();
    EXPECT_EQ(app::subtitle(item, false, "/home/me"), "Modified " + modified);
}

// The fraction is done divided by total, capped at 1, so 25 of 100 gives 0.25 and 150 of 100 gives
// 1. A total of zero or below gives 0 instead of dividing.
TEST(CloudTexts, TransferFractionIsCappedAndZeroWithoutATotal) {
    const struct {
        std::int64_t done;
        std::int64_t total;
        double fraction;
    } cases[] = {{0, 0, 0}, {5, 0, 0}, {5, -1, 0}, {25, 100, 0.25}, {150, 100, 1}};
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.done) + " of " + std::to_string(c.total));
        EXPECT_DOUBLE_EQ(cloudTransfer(c.done, c.total).fraction(), c.fraction);
    }
}

TEST(CloudTexts, TheQuotaRowNeedsUsedSpaceAndAQuota) {
    EXPECT_EQ(app::quotaRow(cloudStatus(true, std::nullopt, 10'000)), std::nullopt);
    EXPECT_EQ(app::quotaRow(cloudStatus(true, 5, 0)), std::nullopt);
    EXPECT_EQ(app::quotaRow(cloudStatus(true, 5, std::nullopt)), std::nullopt);
    EXPECT_EQ(app::quotaRow(cloudStatus(true, 2'000'000, 10'000'000)),
              (app::QuotaRow{.fraction = 0.2, .text = "8 MB free of 10 MB"}));
    EXPECT_EQ(app::quotaRow(cloudStatus(true, 12'000, 10'000)),
              (app::QuotaRow{.fraction = 1, .text = "Zero KB free of 10 KB"}));
}

// Only the unavailable and needsEnabling drive states carry a note. In selection mode the count
// shows the number selected, even when that is 0, rather than the number of items.
TEST(CloudTexts, DriveNoteAndCounts) {
    EXPECT_EQ(app::driveNote(State::unavailable),
              "The Finder drive needs a signed build of Tidora; everything else works.");
    EXPECT_EQ(app::driveNote(State::needsEnabling),
              "macOS asks once: open the drive in Finder and click Enable in the bar at the top.");
    EXPECT_EQ(app::driveNote(State::off), std::nullopt);
    EXPECT_EQ(app::driveNote(State::on), std::nullopt);
    EXPECT_EQ(app::deleteTitle(1), "Delete 1 item from tdDrive?");
    EXPECT_EQ(app::deleteTitle(3), "Delete 3 items from tdDrive?");
    EXPECT_EQ(app::countText(4, 0, false), "4 items");
    EXPECT_EQ(app::countText(1, 0, false), "1 item");
    EXPECT_EQ(app::countText(4, 0, true), "0 selected");
}

// The result follows the listing's order, not the order of the ids, and an id with no listed item
// is dropped.
TEST(CloudTexts, SelectedItemsIgnoreIdsNoLongerListed) {
    const std::vector<CloudItem> shown{cloudItem("a", "a"), cloudItem("b", "b"),
                                       cloudItem("c", "c")};
    const auto chosen = app::selectedItems(shown, {"c", "a", "gone"});
    ASSERT_EQ(chosen.size(), 2u);
    EXPECT_EQ(chosen[0].id, "a");
    EXPECT_EQ(chosen[1].id, "c");
}

}  // namespace
}  // namespace tidora::testing
