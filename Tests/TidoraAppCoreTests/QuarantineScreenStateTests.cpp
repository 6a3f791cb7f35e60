/*
 * Tests the quarantine screen state. It covers grouping held items by clean operation, row titles,
 * subtitles and icons for Docker and file paths, and a selection that follows the model's item
 * list. It also covers which actions are enabled while an update runs, and the restore and delete
 * calls sent to the agent. An item's id is its operation id and item id joined by a slash, so the
 * selections below hold strings such as op/a.
 */
#include "TidoraAppCore/QuarantineScreenState.h"

#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

#include "CleanModelFixture.h"

namespace tidora::testing {
namespace {

using app::QuarantineScreenState;
using IDSet = std::set<std::string>;

// The purge date is seven days after cleanedAt. An empty path becomes /home/u/ followed by the
// item id.
QuarantinedItem held(const std::string& operationID, const std::string& itemID, std::int64_t size,
                     double cleanedAt = 1'000, std::string path = "") {
    return QuarantinedItem{.operationID = operationID,
                           .itemID = itemID,
                           .path = path.empty() ? "/home/u/" + itemID : path,
                           .category = CleanCategory::appCaches,
                           .sizeBytes = size,
                           .quarantinedAt = Date::fromSecondsSince1970(cleanedAt),
                           .purgeAt = Date::fromSecondsSince1970(cleanedAt + 7 * 86'400)};
}

std::vector<std::string> ids(const std::vector<QuarantinedItem>& items) {
    std::vector<std::string> out;
    for (const auto& item : items) out.push_back(item.id());
    return out;
}

class QuarantineScreenStateTest : public CleanModelFixture {
protected:
    // Replaces the model's quarantine list directly, as a new list would, without any agent call.
    void list(std::vector<QuarantinedItem> items) {
        model.quarantine().items().set(std::move(items));
    }

    QuarantineScreenState state{model};
};

TEST(QuarantineGroups, NewestCleanFirstLargestItemFirstAndDatesFromTheFirstItem) {
    QuarantinedItem laterDates = held("old", "c", 50, 5'000);
    const std::vector<QuarantinedItem> items{
        held("old", "a", 10, 1'000), held("new", "x", 5, 2'000), laterDates,
        held("old", "b", 50, 1'000), held("tie", "t", 1, 1'000)};
    // Each group is dated by its first item: old at 1000 (from a, even though c is at 5000), new
    // at 2000 and tie at 1000. Newest comes first, so new leads. old and tie tie on date and keep
    // their first-appearance order. Inside old, larger items come first. c and b are both 50 bytes
    // and keep their listed order ahead of the 10-byte a.
    const auto groups = QuarantineScreenState::groups(items);
    ASSERT_EQ(groups.size(), 3U);
    EXPECT_EQ(groups[0].operationID, "new");
    EXPECT_EQ(groups[1].operationID, "old") << "equal dates keep the order of first appearance";
    EXPECT_EQ(groups[2].operationID, "tie");
    EXPECT_EQ(groups[1].cleanedAt, Date::fromSecondsSince1970(1'000));
    EXPECT_EQ(groups[1].purgeAt, Date::fromSecondsSince1970(1'000 + 7 * 86'400));
    EXPECT_EQ(ids(groups[1].items), (std::vector<std::string>{"old/c", "old/b", "old/a"}));
}

TEST(QuarantineRows, DockerKindsTitlesSubtitlesAndIcons) {
    const struct {
        const char* path;
        std::optional<std::string> kind;
        const char* title;
        const char* subtitle;
        const char* symbol;
    } cases[] = {
        {"docker:volume/pgdata", "volume", "pgdata",
         "Docker volume, kept in Docker until it is removed", "externaldrive"},
        {"docker:image/sha256:abc", "image", "sha256:abc",
         "Docker image, kept in Docker until it is removed", "shippingbox.fill"},
        {"docker:container/web/1", "container", "web/1",
         "Docker container, kept in Docker until it is removed", "shippingbox.fill"},
        {"docker:build-cache", "build-cache", "docker:build-cache", "docker:build-cache",
         "shippingbox.fill"},
        {"docker://thing", "thing", "/thing", "docker://thing", "shippingbox.fill"},
        {"docker:", std::nullopt, "docker:", "docker:", "tray.full"},
        {"/home/u/Library/Caches/app", std::nullopt, "app", "~/Library/Caches/app", "tray.full"},
        {"/home/u", std::nullopt, "u", "/home/u", "tray.full"},
        {"/home/user2/x", std::nullopt, "x", "/home/user2/x", "tray.full"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.path);
        const QuarantinedItem item = held("op", "i", 1, 1'000, c.path);
        EXPECT_EQ(QuarantineScreenState::dockerKind(item), c.kind);
        EXPECT_EQ(QuarantineScreenState::rowTitle(item), c.title);
        EXPECT_EQ(QuarantineScreenState::subtitle(item, "/home/u"), c.subtitle);
        const auto icon = QuarantineScreenState::rowIcon(item);
        // Rows that are not Docker take their category's symbol and tint, while Docker rows are
        // drawn in dockerBlue.
        if (c.kind) {
            EXPECT_EQ(icon.symbol, c.symbol);
            EXPECT_EQ(icon.color, app::Palette::dockerBlue);
        } else {
            EXPECT_EQ(icon.symbol, app::symbol(CleanCategory::appCaches));
            EXPECT_EQ(icon.color, app::tint(CleanCategory::appCaches));
        }
    }
}

TEST_F(QuarantineScreenStateTest, ANewListKeepsOnlyTheSelectedIdsStillListed) {
    list({held("op", "a", 10), held("op", "b", 20), held("op", "c", 30)});
    state.toggle("op/a");
    state.toggle("op/c");
    // 10 bytes plus 30 bytes for the two selected rows.
    EXPECT_EQ(state.selectedBytes(), 40);
    list({held("op", "c", 30), held("op", "d", 1)});
    // The new list lacks a, so only c stays selected.
    EXPECT_EQ(*state.selection(), (IDSet{"op/c"}));
    EXPECT_EQ(state.selectedCountText(), "1 selected");
    EXPECT_EQ(state.deleteButtonTitle(), "Delete 30 bytes now");
    state.toggle("op/c");
    // With nothing selected, the button drops its byte count.
    EXPECT_EQ(state.deleteButtonTitle(), "Delete now");
    EXPECT_EQ(state.emptySelectionHint(), "Select items to restore them or delete them now.");
}

TEST_F(QuarantineScreenStateTest, SectionTogglesTouchOnlyTheirGroup) {
    list({held("one", "a", 10, 2'000), held("one", "b", 20, 2'000), held("two", "c", 30)});
    const auto groups = QuarantineScreenState::groups(*model.quarantine().items());
    state.toggle("two/c");
    EXPECT_EQ(state.sectionButtonTitle(groups[0]), "Select all");
    // groups[0] is operation one, dated 2000, which is newer than two. Toggling it adds its rows
    // to the existing selection, and toggling again removes only those rows.
    state.toggleSection(groups[0]);
    EXPECT_EQ(*state.selection(), (IDSet{"one/a", "one/b", "two/c"}));
    EXPECT_EQ(state.sectionButtonTitle(groups[0]), "Deselect all");
    EXPECT_FALSE(state.canSelectAll()) << "everything selected";
    state.toggleSection(groups[0]);
    EXPECT_EQ(*state.selection(), (IDSet{"two/c"}));
    EXPECT_TRUE(state.canSelectAll());
    state.selectAll();
    EXPECT_EQ(state.selection()->size(), 3U);
    // 10 + 20 + 30 bytes, counted over all three rows.
    EXPECT_EQ(state.deleteDialogTitle(), "Delete 60 bytes for good?");
    EXPECT_EQ(state.deleteDialogAction(), "Delete 3 item(s)");
}

TEST_F(QuarantineScreenStateTest, DeleteNowSelectsOnlyItsRowAndPurgesIt) {
    list({held("op", "a", 10), held("op", "b", 20)});
    state.selectAll();
    // Deleting one row replaces the whole selection with that row and opens the confirmation.
    state.deleteNow("op/b");
    EXPECT_EQ(*state.selection(), (IDSet{"op/b"}));
    EXPECT_TRUE(*state.confirmingDelete());
    start(state.deleteSelected());
    const auto purged = agent.argument<BMMethod::PurgeQuarantined>("purgeQuarantined").items;
    ASSERT_EQ(purged.size(), 1U);
    EXPECT_EQ(purged[0].itemID, "b");
    agent.reply<BMResult::Quarantine>("purgeQuarantined", {held("op", "a", 10)});
    EXPECT_TRUE(state.selection()->empty()) << "the purged id left with the list";
}

TEST_F(QuarantineScreenStateTest, NoActionButSelectingWhileAnUpdateRuns) {
    list({held("op", "a", 10), held("op", "b", 20)});
    // With nothing selected, only the single-row restore and the delete confirmation are allowed.
    EXPECT_FALSE(state.canRestore());
    EXPECT_FALSE(state.canDelete());
    EXPECT_TRUE(state.canRestoreRow());
    EXPECT_TRUE(state.canConfirmDelete());
    state.toggle("op/a");
    EXPECT_TRUE(state.canRestore());
    EXPECT_TRUE(state.canDelete());
    // Restores row b directly, without selecting it.
    start(state.restore(model.quarantine().items()->at(1).reference()));
    EXPECT_EQ(agent.argument<BMMethod::RestoreQuarantined>("restoreQuarantined").items.at(0).itemID,
              "b");
    EXPECT_EQ(*state.selection(), (IDSet{"op/a"})) << "a row's restore leaves the selection";
    EXPECT_FALSE(state.canRestore());
    EXPECT_FALSE(state.canDelete());
    EXPECT_FALSE(state.canRestoreRow());
    EXPECT_FALSE(state.canConfirmDelete()) << "a confirmed delete would be dropped";
    // Once the reply arrives, delete and confirmation are enabled again.
    agent.reply<BMResult::Quarantine>("restoreQuarantined", {held("op", "a", 10)});
    EXPECT_TRUE(state.canDelete());
    EXPECT_TRUE(state.canConfirmDelete());
}

TEST_F(QuarantineScreenStateTest, TheScreensLoadFollowsThePurgeAfterAFailureToo) {
    list({held("op", "a", 10)});
    start(QuarantineScreenState::load(model));
    // The failed list read records its error and keeps the old items, and a purge status request
    // still follows it.
    agent.fail("listQuarantine",
               BMError(BMErrorCode::agentUnavailable, "The agent is not running."));
    settle();
    EXPECT_EQ(*model.errorMessage(), "The agent is not running.");
    EXPECT_EQ(model.quarantine().items()->size(), 1U);
    EXPECT_EQ(agent.pendingCount("purgeStatus"), 1U);
    endPurgeFollowUp();
}

TEST(QuarantineTexts, HeaderAndEmptyStateNameTheDays) {
    // Both texts put the day count into the sentence.
    EXPECT_EQ(
        QuarantineScreenState::emptyDescription(7),
        "Items you clean that cannot be rebuilt wait here for 7 days, so you can restore them.");
    EXPECT_EQ(QuarantineScreenState::headerExplanation(3),
              "Each item is deleted for good 3 days after it was cleaned. Delete it now to free "
              "the space at once, or "
              "restore it to where it was.");
}

}  // namespace
}  // namespace tidora::testing
