/*
 * Drives the cloud model's changing actions (restore, delete, put back, move to the cloud, open
 * the drive) through the fixture's recording agent and desktop. Each step starts a model task,
 * answers or fails the agent's pending request by method name, then settles so the model applies
 * the answer; advance moves the clock for the follower. The tests check the requests sent, the
 * error and notice texts, the paths revealed, the busy flag, and the follower, which polls
 * cloudStatus after a change while a transfer shows.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "CloudModelFixture.h"

namespace tidora::testing {
namespace {

using ::testing::ElementsAre;
using ::testing::IsEmpty;
using State = app::CloudDrive::State;

class CloudModelChanges : public CloudModelFixture {
protected:
    // A successful result carries a path and no error; `failed` carries no path, so the model
    // treats the item as not restored.
    CloudRestoreResult restored(const std::string& id, const std::string& path) {
        return CloudRestoreResult{.itemID = id, .name = id, .path = path, .error = std::nullopt};
    }
    CloudRestoreResult failed(const std::string& id, std::optional<std::string> error) {
        return CloudRestoreResult{
            .itemID = id, .name = id, .path = std::nullopt, .error = std::move(error)};
    }
    // Answers the reload that follows a change.
    void answerReload() {
        agent.reply<BMResult::CloudItems>("cloudList", {});
        agent.reply<BMResult::CloudItems>("cloudTrash", {});
        // Both lists must be answered before settling; the model stays busy until the reload ends.
        settle();
    }
    // Counts every cloudStatus request recorded so far, answered or not, including the one signIn
    // makes, so callers compare against a baseline.
    std::size_t statusCalls() const {
        const std::vector<std::string> methods = agent.methods();
        return static_cast<std::size_t>(std::count(methods.begin(), methods.end(), "cloudStatus"));
    }
};

TEST_F(CloudModelChanges, APartialRestoreShowsTheFirstFailureAndRevealsTheRest) {
    signIn();
    // A baseline proves the restore sends exactly one request, for all three items together.
    const std::size_t before = agent.requests().size();
    start(model.restore({cloudItem("a", "a"), cloudItem("b", "b"), cloudItem("c", "c")},
                        std::nullopt));
    EXPECT_EQ(agent.requests().size(), before + 1);
    const auto request = agent.argument<BMMethod::CloudRestore>("cloudRestore");
    EXPECT_THAT(request.itemIDs, ElementsAre("a", "b", "c"));
    EXPECT_EQ(request.destination, std::nullopt);
    // The answer holds "d", which was never asked for, and two failures; only the first failure,
    // b, is shown, and since it has no message the model writes "could not be restored", so c's
    // message is never seen.
    agent.reply<BMResult::CloudRestored>(
        "cloudRestore", {restored("a", "/home/me/a"), failed("b", std::nullopt),
                         failed("c", "later failure"), restored("d", "/elsewhere/d")});
    settle();
    EXPECT_EQ(*model.errorMessage(), "b: could not be restored");
    // The count covers every restored result (a and d), and both paths are revealed together in
    // one reveal, in answer order.
    EXPECT_EQ(*model.notice(), "Restored 2 items");
    EXPECT_THAT(desktop.reveals, ElementsAre(ElementsAre("/home/me/a", "/elsewhere/d")));
    EXPECT_FALSE(*model.busy());
}

TEST_F(CloudModelChanges, ARestoreNoticeNamesTheOnePlaceOrNothing) {
    const struct {
        std::vector<CloudRestoreResult> answer;
        std::optional<std::string> notice;
        std::size_t reveals;
    } cases[] = {
        {{restored("x", "/home/me/D/x")}, "Restored to ~/D/x", 1},
        {{restored("x", "/home/meg/x")}, "Restored to /home/meg/x", 1},
        {{}, std::nullopt, 0},
    };
    signIn();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.notice.value_or("none"));
        // Reveals accumulate across cases, so each case starts with an empty list.
        desktop.reveals.clear();
        start(model.restore({cloudItem("x", "x")}, "/home/me/D"));
        EXPECT_EQ(agent.argument<BMMethod::CloudRestore>("cloudRestore").destination, "/home/me/D");
        agent.reply<BMResult::CloudRestored>("cloudRestore", c.answer);
        settle();
        EXPECT_EQ(*model.notice(), c.notice);
        EXPECT_FALSE(model.errorMessage()->has_value());
        EXPECT_EQ(desktop.reveals.size(), c.reveals);
    }
}

TEST_F(CloudModelChanges, ARefusedRestoreShowsTheAgentsMessageOnly) {
    signIn();
    start(model.restore({cloudItem("x", "x")}, "/etc"));
    // An invalidRequest refusal shows the agent's text unchanged, with no notice and nothing
    // revealed.
    agent.fail("cloudRestore",
               failure("Choose a folder in your home folder, outside Library and hidden folders",
                       BMErrorCode::invalidRequest));
    settle();
    EXPECT_EQ(*model.errorMessage(),
              "Choose a folder in your home folder, outside Library and hidden folders");
    EXPECT_FALSE(model.notice()->has_value());
    EXPECT_THAT(desktop.reveals, IsEmpty());
}

TEST_F(CloudModelChanges, DeleteAndPutBackReloadTheLists) {
    signIn({cloudItem("a", "a")});
    start(model.delete_({cloudItem("a", "a")}));
    EXPECT_THAT(agent.argument<BMMethod::CloudDelete>("cloudDelete").itemIDs, ElementsAre("a"));
    agent.reply<BMResult::CloudItems>("cloudDelete", {cloudItem("a", "a")});
    settle();
    // The delete's own answer does not end the work: busy lasts until the reload of both lists is
    // answered.
    EXPECT_TRUE(*model.busy());
    agent.reply<BMResult::CloudItems>("cloudList", {});
    agent.reply<BMResult::CloudItems>("cloudTrash", {cloudItem("a", "a")});
    settle();
    EXPECT_FALSE(*model.busy());
    EXPECT_EQ(model.trash()->size(), 1u);
    start(model.undelete({cloudItem("a", "a")}));
    agent.fail("cloudUndelete", failure("Not signed in to tdDrive", BMErrorCode::cloudSignedOut));
    settle();
    EXPECT_EQ(*model.errorMessage(), "Not signed in to tdDrive");
    // A failed put back shows the agent's message and starts no reload.
    EXPECT_EQ(agent.pendingCount("cloudList"), 0u);
}

TEST_F(CloudModelChanges, AMoveShowsTheFirstSkipNoteAtHome) {
    signIn();
    start(ignoring(model.moveToCloud({"/home/me/link", "/home/me/big.img"})));
    // Of the two skip notes only the first becomes the error, with its home path shortened; the
    // plan's single item is then cleaned with no further answer needed.
    agent.reply<BMResult::Plan>("cloudOffloadPlan",
                                plan("o1", {planItem("big", "/home/me/big.img", 1'500'000)},
                                     {SkipNote{"/home/me/link", "Links are not moved to the cloud"},
                                      SkipNote{"/x", "Not found"}}));
    settle();
    EXPECT_EQ(*model.errorMessage(), "~/link was not moved: Links are not moved to the cloud");
    const CleanRequest request = agent.argument<BMMethod::Clean>("clean").request;
    EXPECT_EQ(request.planID, "o1");
    EXPECT_THAT(request.itemIDs, ElementsAre("big"));
    EXPECT_EQ(request.mode, CleanMode::cloud);
    EXPECT_FALSE(request.dryRun);
    EXPECT_TRUE(request.userConfirmed);
    EXPECT_EQ(request.reviewedItemIDs, std::nullopt);
    EXPECT_EQ(request.actionOverrides, std::nullopt);
    // The clean request is sent with a timeout of 21'600 in the agent's units, and the follower
    // starts once it is sent.
    EXPECT_EQ(agent.oldest("clean").timeout, 21'600);
    EXPECT_TRUE(model.following());
}

TEST_F(CloudModelChanges, AnEmptyPlanSendsNoClean) {
    signIn();
    // The outer optional shows the task finished; the inner one holds the model's summary, which
    // is empty here.
    std::optional<std::optional<OperationSummary>> result;
    auto move = [&]() -> app::Task<void> {
        std::vector<std::string> paths{"/nowhere"};
        std::optional<OperationSummary> summary = co_await model.moveToCloud(std::move(paths));
        result = std::move(summary);
    };
    start(move());
    agent.reply<BMResult::Plan>("cloudOffloadPlan",
                                plan("o1", {}, {SkipNote{"/nowhere", "Not found"}}));
    settle();
    ASSERT_TRUE(result.has_value());
    EXPECT_FALSE(result->has_value());
    EXPECT_EQ(agent.pendingCount("clean"), 0u);
    EXPECT_FALSE(model.following());
    // "/nowhere" lies outside the home, so the note keeps its full path; no clean is sent and no
    // follower starts.
    EXPECT_EQ(*model.errorMessage(), "/nowhere was not moved: Not found");
}

TEST_F(CloudModelChanges, AMovedSizeIsNotedOnlyAboveZeroAndAFailedItemWins) {
    const struct {
        const char* name;
        std::vector<OperationItem> items;
        const char* error;
        const char* notice;  // none when null
    } cases[] = {
        {"all moved",
         {operationItem("/home/me/big.img", 1'500'000, ItemAction::cloud, ItemStatus::done)},
         "~/skipped was not moved: Not found",
         "Moved 1.5 MB to tdDrive"},
        {"one failed",
         {operationItem("/home/me/big.img", 1'500'000, ItemAction::cloud, ItemStatus::failed,
                        "Upload failed"),
          operationItem("/home/me/other", 10, ItemAction::cloud, ItemStatus::skipped)},
         "big.img: Upload failed",
         nullptr},
        {"skipped without a message",
         {operationItem("/home/me/dir/", 10, ItemAction::cloud, ItemStatus::skipped)},
         "dir: not moved",
         nullptr},
    };
    signIn();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        start(ignoring(model.moveToCloud({"/home/me/big.img"})));
        agent.reply<BMResult::Plan>("cloudOffloadPlan",
                                    plan("o1", {planItem("big", "/home/me/big.img", 1'500'000)},
                                         {SkipNote{"/home/me/skipped", "Not found"}}));
        settle();
        agent.reply<BMResult::Operation>("clean", operation("op1", false, c.items));
        settle();
        EXPECT_EQ(*model.errorMessage(), c.error);
        EXPECT_EQ(*model.notice(), c.notice ? std::optional<std::string>(c.notice) : std::nullopt);
        // Each case ends by answering the reload so the next case starts idle.
        answerReload();
        EXPECT_FALSE(*model.busy());
    }
}

TEST_F(CloudModelChanges, TheFollowerAsksTwiceWhenNothingRuns) {
    signIn();
    const std::size_t before = statusCalls();
    start(model.restore({cloudItem("x", "x")}, std::nullopt));
    agent.reply<BMResult::CloudRestored>("cloudRestore", {});
    settle();
    // The first status request comes 300 ms after the restore's answer, not at 299 ms.
    advance(299ms);
    EXPECT_EQ(statusCalls(), before);
    advance(1ms);
    agent.reply<BMResult::CloudStatus>("cloudStatus", cloudStatus(true, 1'000, 10'000));
    settle();
    advance(500ms);
    agent.reply<BMResult::CloudStatus>("cloudStatus", cloudStatus(true, 1'000, 10'000));
    settle();
    // With no transfer in either answer the follower stops after its second request; ten more
    // seconds bring no third.
    advance(10s);
    EXPECT_EQ(statusCalls(), before + 2);
    EXPECT_FALSE(model.following());
}

TEST_F(CloudModelChanges, TheFollowerPollsWhileATransferShowsThenLooksOnceMore) {
    signIn();
    start(model.restore({cloudItem("x", "x")}, std::nullopt));
    agent.reply<BMResult::CloudRestored>("cloudRestore", {});
    settle();
    CloudStatus moving = cloudStatus(true, 1'000, 10'000);
    moving.transfer = cloudTransfer(10, 100);
    advance(300ms);
    // While a transfer shows, a request follows every 500 ms and the model keeps the transfer.
    for (int poll = 0; poll < 4; ++poll) {
        agent.reply<BMResult::CloudStatus>("cloudStatus", moving);
        settle();
        EXPECT_TRUE(model.status().get()->transfer.has_value());
        advance(500ms);
    }
    agent.reply<BMResult::CloudStatus>("cloudStatus", cloudStatus(true, 1'000, 10'000));
    settle();
    advance(500ms);
    // The first answer without a transfer still earns one more request 500 ms later; only after
    // that one does the follower stop.
    ASSERT_EQ(agent.pendingCount("cloudStatus"), 1u);  // the last look
    agent.reply<BMResult::CloudStatus>("cloudStatus", cloudStatus(true, 1'000, 10'000));
    settle();
    advance(10s);
    EXPECT_EQ(agent.pendingCount("cloudStatus"), 0u);
    EXPECT_FALSE(model.following());
}

TEST_F(CloudModelChanges, TheFollowerGivesUpOnAGoneAgentAndDropsItsTransfer) {
    signIn();
    start(model.restore({cloudItem("x", "x")}, std::nullopt));
    CloudStatus moving = cloudStatus(true, 1'000, 10'000);
    moving.transfer = cloudTransfer(10, 100, CloudTransfer::Direction::download);
    // The follower starts 300 ms after the restore begins, before the restore is answered.
    advance(300ms);
    agent.reply<BMResult::CloudStatus>("cloudStatus", moving);
    settle();
    agent.reply<BMResult::CloudRestored>("cloudRestore", {});
    settle();
    const std::size_t before = statusCalls();
    // Each failed poll keeps the last transfer shown; after the third failure the transfer is
    // dropped, following ends, and no fourth request is made.
    for (int miss = 0; miss < 3; ++miss) {
        advance(500ms);
        EXPECT_TRUE(model.status().get()->transfer.has_value());
        agent.fail("cloudStatus", failure("Cannot reach the Tidora agent"));
        settle();
    }
    advance(500ms);
    EXPECT_FALSE(model.status().get()->transfer.has_value());
    EXPECT_FALSE(model.following());
    advance(10s);
    EXPECT_EQ(statusCalls(), before + 3);
}

TEST_F(CloudModelChanges, ASecondFollowerIsNotStarted) {
    signIn();
    start(model.restore({cloudItem("x", "x")}, std::nullopt));
    // The second restore starts while the first follower is running, so only one status request is
    // pending at 300 ms.
    start(model.restore({cloudItem("y", "y")}, std::nullopt));
    advance(300ms);
    EXPECT_EQ(agent.pendingCount("cloudStatus"), 1u);
}

TEST(CloudModelOpenDrive, AddsOnlyWhenOffAndReadsTheStateAgain) {
    const struct {
        State drive;
        bool hasRoot;
        std::vector<std::string> changes;
        std::size_t opened;
        State after;
    } cases[] = {
        {State::off, true, {"add tddrive", "url tddrive"}, 1, State::on},
        {State::on, true, {"url tddrive"}, 1, State::on},
        {State::needsEnabling, true, {"url tddrive"}, 1, State::needsEnabling},
        {State::unavailable, false, {"url tddrive"}, 0, State::unavailable},
        {State::on, false, {"url tddrive"}, 0, State::on},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(static_cast<int>(c.drive));
        // A fresh rig per case keeps state and recorded calls from leaking between rows.
        CloudRig rig(c.drive);
        if (!c.hasRoot) rig.domains.root.reset();
        // An unreachable agent leaves the drive as it is, only reading its state.
        rig.start(rig.model.refresh());
        // The failing refresh lets the model read the drive's state without a signed-in status;
        // the calls it made are cleared so only openDrive's remain to compare.
        rig.agent.fail("cloudStatus", CloudRig::failure("Cannot reach the Tidora agent"));
        rig.settle();
        rig.domains.calls.clear();
        rig.start(rig.model.openDrive());
        EXPECT_EQ(rig.domains.changes(), c.changes);
        EXPECT_EQ(rig.desktop.opened.size(), c.opened);
        EXPECT_EQ(*rig.model.drive(), c.after);
    }
}

}  // namespace
}  // namespace tidora::testing
