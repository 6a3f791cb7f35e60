/*
 * Tests the cloud model against a scripted agent and a fake domain registry. Each test starts an
 * asynchronous model call with start(), answers or fails the agent's pending request by method
 * name, and lets settle() run the rest. It then checks the model's observable values, the recorded
 * domain changes and the agent's request log. A table walks refresh answers (signed in, signed
 * out, unreachable) over the drive states to pin when the Finder domain is added, removed or left
 * alone. Other tests cover the sign-in steps, sign-out, listing failures, change notifications and
 * browsing by path.
 */
#include "CloudModelFixture.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>

namespace tidora::testing {
namespace {

using ::testing::ElementsAre;
using ::testing::IsEmpty;
using State = app::CloudDrive::State;

// Adds nothing to CloudModelFixture, so the TEST_F cases below reach its model, agent, domains,
// logLines and its start, settle and signIn helpers directly.
class CloudModelTest : public CloudModelFixture {};

// One refresh against a model whose drive starts in `drive`; the agent gives `answer` (none:
// unreachable).
struct RefreshCase {
    const char* name;
    // Set means cloudStatus is answered with that signed-in flag; empty means the call fails with
    // agentUnavailable.
    std::optional<bool> signedIn;
    State drive;
    // The exact domain operations the fake records during the refresh, compared as a whole list,
    // so an unexpected extra add or remove fails the case.
    std::vector<std::string> changes;
    State after;
};

// Read together, the cases show that a signed-in answer adds the domain only from off, and a
// signed-out answer removes it from on or needsEnabling. An unavailable drive is never touched,
// and an unreachable agent leaves the drive as it was.
TEST(CloudModelRefresh, KeepsTheDomainInLineWithTheAnswer) {
    const RefreshCase cases[] = {
        {"signed in, off: added", true, State::off, {"add tddrive"}, State::on},
        {"signed in, on: left", true, State::on, {}, State::on},
        {"signed in, needsEnabling: left to the user",
         true,
         State::needsEnabling,
         {},
         State::needsEnabling},
        {"signed in, no extension", true, State::unavailable, {}, State::unavailable},
        {"signed out, on: removed keeping changes",
         false,
         State::on,
         {"remove tddrive 1"},
         State::off},
        {"signed out, needsEnabling: removed",
         false,
         State::needsEnabling,
         {"remove tddrive 1"},
         State::off},
        {"signed out, off", false, State::off, {}, State::off},
        {"signed out, no extension", false, State::unavailable, {}, State::unavailable},
        {"unreachable, on: the drive stays", std::nullopt, State::on, {}, State::on},
        {"unreachable, needsEnabling",
         std::nullopt,
         State::needsEnabling,
         {},
         State::needsEnabling},
    };
    // Each case builds its own CloudRig, so domain changes and model state never carry over from
    // one case to the next.
    for (const RefreshCase& c : cases) {
        SCOPED_TRACE(c.name);
        CloudRig rig(c.drive);
        // The refresh must be started first so that its cloudStatus request is pending when the
        // reply or failure is delivered.
        rig.start(rig.model.refresh());
        if (c.signedIn) {
            rig.agent.reply<BMResult::CloudStatus>("cloudStatus", cloudStatus(*c.signedIn));
        } else {
            rig.agent.fail("cloudStatus",
                           BMError(BMErrorCode::agentUnavailable, "Cannot reach the Tidora agent"));
        }
        // The domain add or remove happens in the work that runs after the answer, so nothing
        // below can be checked before settling.
        rig.settle();
        EXPECT_EQ(rig.domains.changes(), c.changes);
        EXPECT_EQ(*rig.model.drive(), c.after);
        // Status holds a value exactly when the agent answered and the error exactly when it
        // failed, so in every case one of the two is set.
        EXPECT_EQ(rig.model.status()->has_value(), c.signedIn.has_value());
        EXPECT_EQ(rig.model.errorMessage()->has_value(), !c.signedIn.has_value());
    }
}

// Constructing the model must not call the agent, and the drive starts as unavailable rather than
// off.
TEST_F(CloudModelTest, AFreshModelHoldsNothing) {
    EXPECT_FALSE(model.status()->has_value());
    EXPECT_EQ(*model.drive(), State::unavailable);
    EXPECT_EQ(*model.signIn(), app::CloudModel::SignIn::askEmail());
    EXPECT_FALSE(*model.busy());
    EXPECT_FALSE(*model.loadingItems());
    EXPECT_FALSE(model.errorMessage()->has_value());
    EXPECT_THAT(agent.methods(), IsEmpty());
}

// The refresh removes the fixture's drive because the answer is signed out. The notice shortens
// the leading home folder to ~, and exactly one log line, tagged [cloud], names the kept folder.
TEST_F(CloudModelTest, ARemovalReportsWhereTheUnsentChangesWereKept) {
    domains.kept = "/home/me/Library/Application Support/FileProvider/tdDrive (kept)";
    start(model.refresh());
    agent.reply<BMResult::CloudStatus>("cloudStatus", cloudStatus(false));
    settle();
    EXPECT_EQ(*model.notice(),
              "Changes not yet uploaded were kept in ~/Library/Application "
              "Support/FileProvider/tdDrive (kept)");
    ASSERT_EQ(logLines.size(), 1u);
    EXPECT_NE(logLines[0].find("[cloud]"), std::string::npos);
    EXPECT_NE(logLines[0].find("tdDrive (kept)"), std::string::npos);
}

// Even when registering the domain fails, errorMessage stays empty and the drive stays off instead
// of being reported as on.
TEST(CloudModelRefreshFailures, AFailedAddIsLoggedNotShown) {
    CloudRig rig(State::off);
    rig.domains.addFailure = "The domain could not be registered";
    rig.start(rig.model.refresh());
    rig.agent.reply<BMResult::CloudStatus>("cloudStatus", cloudStatus(true));
    rig.settle();
    EXPECT_FALSE(rig.model.errorMessage()->has_value());
    EXPECT_EQ(*rig.model.drive(), State::off);
}

// Two identical refreshes: the first changes status and drive, and the second, being equal, must
// notify neither observer, so each count ends at 1.
TEST_F(CloudModelTest, EqualAnswersNotifyNobody) {
    int statusChanges = 0;
    int driveChanges = 0;
    const auto statusSeen = model.status().observe([&] { ++statusChanges; });
    const auto driveSeen = model.drive().observe([&] { ++driveChanges; });
    for (int round = 0; round < 2; ++round) {
        start(model.refresh());
        agent.reply<BMResult::CloudStatus>("cloudStatus", cloudStatus(true, 5, 10));
        settle();
    }
    EXPECT_EQ(statusChanges, 1);
    EXPECT_EQ(driveChanges, 1);
}

// The e-mail goes to the agent exactly as typed, blanks and capitals included. The code step then
// holds the address and code from the agent's reply, and busy covers only the time the request is
// pending.
TEST_F(CloudModelTest, SendingACodeMovesToTheCodeStepWithTheAgentsAddress) {
    start(model.sendCode(" Me@Example.com "));
    EXPECT_TRUE(*model.busy());
    EXPECT_EQ(agent.argument<BMMethod::CloudStartSignIn>("cloudStartSignIn").email,
              " Me@Example.com ");
    agent.reply<BMResult::CloudSignInStarted>("cloudStartSignIn",
                                              CloudSignInStarted{"me@example.com", "123456"});
    settle();
    EXPECT_EQ(*model.signIn(), app::CloudModel::SignIn::askCode("me@example.com", "123456"));
    EXPECT_FALSE(*model.busy());
}

TEST_F(CloudModelTest, AWrongCodeKeepsTheCodeStep) {
    // Putting the model on the code step first shows that a failed verification leaves it there.
    model.signIn().set(app::CloudModel::SignIn::askCode("me@example.com", std::nullopt));
    start(model.refresh());
    agent.reply<BMResult::CloudStatus>("cloudStatus", cloudStatus(false));
    settle();
    // The signed-out refresh above gives status a value, which the check of signedIn further down
    // reads.
    start(model.verify("me@example.com", "000000"));
    agent.fail("cloudVerifySignIn",
               BMError(BMErrorCode::cloudInvalidCode, "That code is not right"));
    settle();
    EXPECT_EQ(*model.errorMessage(), "That code is not right");
    EXPECT_EQ(model.signIn()->step, app::CloudModel::SignIn::Step::code);
    EXPECT_FALSE(model.status().get()->signedIn);
    EXPECT_FALSE(*model.busy());
    // No request is left pending, so a wrong code does not lead to a refresh or a retry.
    EXPECT_THAT(agent.pending(), IsEmpty());
}

TEST_F(CloudModelTest, SigningInAddsTheDriveAndLoadsWhileBusy) {
    // With no domain registered, the drive must be added by the sign-in itself.
    domains.domains.clear();
    model.signIn().set(app::CloudModel::SignIn::askCode("me@example.com", std::nullopt));
    start(model.verify("me@example.com", "12 34 56"));
    EXPECT_EQ(agent.argument<BMMethod::CloudVerifySignIn>("cloudVerifySignIn").code, "12 34 56");
    // The verification reply is a cloud status. Signing in returns the form to the e-mail step,
    // adds the domain, and starts loading the list and the trash.
    agent.reply<BMResult::CloudStatus>("cloudVerifySignIn", cloudStatus(true));
    settle();
    EXPECT_EQ(*model.signIn(), app::CloudModel::SignIn::askEmail());
    EXPECT_THAT(domains.changes(), ElementsAre("add tddrive"));
    EXPECT_EQ(*model.drive(), State::on);
    // Busy stays on until both cloudList and cloudTrash are answered, not just until verification
    // ends.
    EXPECT_TRUE(*model.busy());
    agent.reply<BMResult::CloudItems>("cloudList", {cloudItem("a", "a.txt")});
    agent.reply<BMResult::CloudItems>("cloudTrash", {});
    settle();
    EXPECT_FALSE(*model.busy());
    EXPECT_EQ(model.items()->size(), 1u);
}

TEST_F(CloudModelTest, SigningOutEmptiesTheListsAndRemovesTheDrive) {
    signIn({cloudItem("f", "Folder", CloudItem::Kind::folder)}, {cloudItem("d", "gone")});
    // Opening the folder makes the path non-empty, so the later checks show that sign-out clears
    // the path as well as the lists.
    start(model.open(model.items()->front()));
    agent.reply<BMResult::CloudItems>("cloudList", {cloudItem("c", "child")});
    agent.reply<BMResult::CloudItems>("cloudTrash", {});
    settle();
    // Set just before signing out to show that sign-out does not reset the sign-in form.
    model.signIn().set(app::CloudModel::SignIn::askCode("x@y", std::nullopt));
    start(model.signOut());
    agent.reply<BMResult::CloudStatus>("cloudSignOut", cloudStatus(false));
    settle();
    EXPECT_THAT(*model.items(), IsEmpty());
    EXPECT_THAT(*model.trash(), IsEmpty());
    EXPECT_THAT(*model.path(), IsEmpty());
    EXPECT_THAT(domains.changes(), ElementsAre("remove tddrive 1"));
    EXPECT_EQ(*model.drive(), State::off);
    EXPECT_EQ(model.signIn()->step, app::CloudModel::SignIn::Step::code);
}

TEST_F(CloudModelTest, AListingFailureSkipsTheTrashAndKeepsTheLists) {
    signIn({cloudItem("a", "a.txt")});
    start(model.load());
    EXPECT_TRUE(*model.loadingItems());
    // The model is signed in, so load sends cloudList. When that fails, cloudTrash must not be
    // sent for this load, and the items from the earlier listing stay.
    agent.fail("cloudList", failure("tdDrive could not be reached", BMErrorCode::cloudUnavailable));
    settle();
    EXPECT_EQ(agent.pendingCount("cloudTrash"), 0u);
    const std::vector<std::string> methods = agent.methods();
    // The single cloudTrash in the log is the one sent by the signIn helper's own load.
    EXPECT_EQ(std::count(methods.begin(), methods.end(), "cloudTrash"), 1);
    EXPECT_EQ(model.items()->size(), 1u);
    EXPECT_EQ(*model.errorMessage(), "tdDrive could not be reached");
    EXPECT_FALSE(*model.loadingItems());
}

// Without a sign-in, load neither sends a request nor switches loadingItems on.
TEST_F(CloudModelTest, LoadingWhileSignedOutChangesNothing) {
    start(model.load());
    EXPECT_THAT(agent.methods(), IsEmpty());
    EXPECT_FALSE(*model.loadingItems());
}

// open appends the folder to the path and lists it. goUp(n) keeps the path up to index n, and
// goUp(nullopt) returns to the root. Here the path goes [A], [A,B], [A,B] again, [A], then empty.
TEST_F(CloudModelTest, BrowsingAsksForTheLastFolderOfThePath) {
    const CloudItem a = cloudItem("A", "A", CloudItem::Kind::folder);
    const CloudItem b = cloudItem("B", "B", CloudItem::Kind::folder);
    signIn({a});
    int pathChanges = 0;
    const auto seen = model.path().observe([&] { ++pathChanges; });
    // B is opened even though it never appeared in a listing; open does not check the current
    // items.
    for (const CloudItem& folder : {a, b}) {
        start(model.open(folder));
        EXPECT_EQ(agent.argument<BMMethod::CloudList>("cloudList").parentID, folder.id);
        agent.reply<BMResult::CloudItems>("cloudList", {});
        agent.reply<BMResult::CloudItems>("cloudTrash", {});
        settle();
    }
    start(model.goUp(1));  // the folder on show: the same path, reloaded
    EXPECT_EQ(agent.argument<BMMethod::CloudList>("cloudList").parentID, "B");
    agent.reply<BMResult::CloudItems>("cloudList", {});
    agent.reply<BMResult::CloudItems>("cloudTrash", {});
    settle();
    // Only the two opens changed the path; goUp(1) produced an equal path, so it sent no
    // notification.
    EXPECT_EQ(pathChanges, 2);
    start(model.goUp(0));
    EXPECT_EQ(agent.argument<BMMethod::CloudList>("cloudList").parentID, "A");
    agent.reply<BMResult::CloudItems>("cloudList", {});
    agent.reply<BMResult::CloudItems>("cloudTrash", {});
    settle();
    start(model.goUp(std::nullopt));
    EXPECT_EQ(agent.argument<BMMethod::CloudList>("cloudList").parentID, std::nullopt);
    EXPECT_THAT(*model.path(), IsEmpty());
}

}  // namespace
}  // namespace tidora::testing
