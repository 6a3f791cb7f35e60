/*
 * Checks the window shell: the screen list and its sidebar metadata, the start-up pass a window
 * runs against the agent, the sidebar rows and footer derived from the models, and the cloud model
 * built on demand. ShellTest extends CleanModelFixture with controller, approval, apps and
 * learning models that share the fixture's fake agent, executor and background. These are bundled
 * into AppModels for the shell functions. The start-up helper answers the fake agent's requests in
 * batches and settles between them, in the order the pass sends them, so a change in that order
 * breaks the helper as well as the expected method list.
 */
#include <gtest/gtest.h>

#include <memory>

#include "CleanModelFixture.h"
#include "Support/CloudFakes.h"
#include "Support/FakeLoginItem.h"
#include "Support/FakeWorkspace.h"
#include "Support/RecordingReveal.h"
#include "TidoraAppCore/Shell.h"

namespace tidora::testing {
namespace {

using app::Screen;

// An authoriser whose evaluate completes at once with a default Outcome, so ApprovalModel can be
// built without prompting anyone.
class NoAuth final : public app::DeviceOwnerAuth {
public:
    app::Task<Outcome> evaluate(std::string) override { co_return Outcome{}; }
};

class ShellTest : public CleanModelFixture {
protected:
    // Runs a window's start-up pass to its end with the given health answer.
    void startUp(const std::shared_ptr<app::WindowState>& window,
                 std::optional<PermissionState> access) {
        startUp(models, window, access);
    }
    // This overload takes its own AppModels, so a test can pass a set that includes a cloud model.
    void startUp(const app::AppModels& with, const std::shared_ptr<app::WindowState>& window,
                 std::optional<PermissionState> access) {
        // The pass opens by asking for pending approvals and automation settings. Both are
        // answered before settling so the pass moves on to the health check.
        start(app::startUpPass(with, window));
        agent.reply<BMResult::Approvals>("pendingApprovals", {});
        agent.reply<BMResult::AutomationSettings>("getAutomationSettings",
                                                  AutomationSettings::default_);
        settle();
        // A given access becomes a doctor report with that permission. No access makes doctor fail
        // with agentUnavailable, as if the agent could not be reached.
        if (access)
            agent.reply<BMResult::Doctor>("doctor", doctorReport(*access));
        else
            agent.fail("doctor",
                       BMError(BMErrorCode::agentUnavailable, "Cannot reach the Tidora agent"));
        // The quarantine listing fails the same way in every pass.
        agent.fail("listQuarantine",
                   BMError(BMErrorCode::agentUnavailable, "Cannot reach the Tidora agent"));
        settle();
        // Ends the fixture's purge follow-up, which accounts for purgeStatus coming between
        // listQuarantine and getCleaningSettings in the expected order.
        endPurgeFollowUp();
        agent.reply<BMResult::CleaningSettings>("getCleaningSettings", CleaningSettings::default_);
    }

    NoAuth auth;
    std::shared_ptr<FakeLoginItem> loginItem = std::make_shared<FakeLoginItem>();
    // The controller shares loginItem with the test and is given a callback that ignores its
    // string.
    app::AgentController controller{agent, background, loginItem, [](const std::string&) {}};
    app::ApprovalModel approvals{agent, auth, [] {}};
    FakeWorkspace workspace;
    // The apps model gets a predicate that always answers false.
    app::AppsModel apps{executor, agent, workspace, [](const std::string&) { return false; }};
    app::LearningModel learning{agent};
    RecordingReveal reveal;
    // Built from the members above. Members initialise in declaration order, so this one must stay
    // declared after them.
    app::AppModels models{controller, model, approvals, reveal, apps, learning};
};

// Titles follow allScreens, which is the sidebar order. section gives each screen's group header,
// which is empty for Overview.
TEST_F(ShellTest, ScreensInSidebarOrder) {
    std::vector<std::string> titles;
    for (const Screen screen : app::allScreens) titles.emplace_back(app::title(screen));
    EXPECT_EQ(titles, (std::vector<std::string>{"Overview", "Clean up", "Quarantine", "Cloud",
                                                "Disk usage", "Applications", "Learning", "History",
                                                "Setup", "Settings"}));
    EXPECT_EQ(app::section(Screen::overview), "");
    EXPECT_EQ(app::section(Screen::apps), "Free up space");
    EXPECT_EQ(app::section(Screen::learning), "Tidora");
    EXPECT_EQ(app::symbol(Screen::history), "clock.arrow.circlepath");
}

// A denied report sends the window to Setup. A second pass on the same window leaves the user's
// choice alone. A granted report stays on Overview, and a failed doctor call counts as incomplete
// setup.
TEST_F(ShellTest, StartUpPassRunsItsStepsInOrderAndOpensSetupOnceWhenIncomplete) {
    const auto window = std::make_shared<app::WindowState>();
    startUp(window, PermissionState::denied);
    EXPECT_EQ(agent.methods(),
              (std::vector<std::string>{"pendingApprovals", "getAutomationSettings", "doctor",
                                        "listQuarantine", "purgeStatus", "getCleaningSettings"}));
    EXPECT_EQ(*window->screen(), Screen::setup);
    EXPECT_EQ(*model.errorMessage(), "Cannot reach the Tidora agent");

    // The decision is taken once per window: a second pass leaves the user's choice alone.
    window->screen().set(Screen::history);
    startUp(window, PermissionState::denied);
    EXPECT_EQ(*window->screen(), Screen::history);

    // Complete setup: the window stays where it is; an unreachable agent sends it to Setup.
    const auto other = std::make_shared<app::WindowState>();
    startUp(other, PermissionState::granted);
    EXPECT_EQ(*other->screen(), Screen::overview);
    const auto third = std::make_shared<app::WindowState>();
    startUp(third, std::nullopt);
    EXPECT_EQ(*third->screen(), Screen::setup);
}

// Dropping the test's pointer does not free the window while the pass runs. After cancel, the pass
// stops at the next step once the pending replies arrive: it releases the window and never sends
// doctor.
TEST_F(ShellTest, AClosedWindowsPassStopsBetweenSteps) {
    auto window = std::make_shared<app::WindowState>();
    const app::TaskHandle pass = start(app::startUpPass(models, window));
    std::weak_ptr<app::WindowState> weak = window;
    window.reset();
    EXPECT_FALSE(weak.expired()) << "the pass keeps the window's state while it runs";
    pass.cancel();
    agent.reply<BMResult::Approvals>("pendingApprovals", {});
    agent.reply<BMResult::AutomationSettings>("getAutomationSettings",
                                              AutomationSettings::default_);
    settle();
    EXPECT_TRUE(pass.isDone());
    EXPECT_TRUE(weak.expired());
    EXPECT_EQ(agent.pendingCount("doctor"), 0u);
}

TEST_F(ShellTest, SidebarDetailsAndBadge) {
    auto rowOf = [&](Screen screen) {
        // Rows are indexed by the Screen's integer value, so sidebarRows must list screens in enum
        // order.
        return app::sidebarRows(models)[static_cast<std::size_t>(screen)];
    };
    EXPECT_EQ(rowOf(Screen::cleanUp).detail, std::nullopt) << "no plan";
    // With no health report the Setup badge counts 1. A granted report, delivered through the
    // controller's refresh, brings it to 0.
    EXPECT_EQ(rowOf(Screen::setup).badge, 1) << "no health report";
    model.road().selection().set({"log1"});
    EXPECT_EQ(rowOf(Screen::cleanUp).detail, std::nullopt) << "no plan, whatever the selection";
    scanTo(threeItemPlan());
    EXPECT_EQ(rowOf(Screen::cleanUp).detail, "1 KB");
    model.road().selection().set({});
    EXPECT_EQ(rowOf(Screen::cleanUp).detail, std::nullopt) << "nothing selected";

    EXPECT_EQ(rowOf(Screen::quarantine).detail, std::nullopt);
    const Date at = Date::fromSecondsSince1970(0);
    // 2,500,000 bytes is shown as "2.5 MB", so sizes use decimal megabytes.
    model.quarantine().items().set(
        {QuarantinedItem{"op", "a", "/a", CleanCategory::logs, 2'500'000, at, at}});
    EXPECT_EQ(rowOf(Screen::quarantine).detail, "2.5 MB");
    EXPECT_EQ(rowOf(Screen::cloud).detail, std::nullopt);

    start(controller.refresh());
    agent.reply<BMResult::Doctor>("doctor", doctorReport(PermissionState::granted));
    EXPECT_EQ(rowOf(Screen::setup).badge, 0);
}

// The factory runs only when the cloud model is first needed. It does not run when AppModels is
// built, but during the start-up pass, and only once. The new model asks for cloudStatus, and the
// Cloud row has no detail until the reply arrives; 1,500,000 bytes then shows as "1.5 MB".
TEST_F(ShellTest, TheCloudModelIsMadeWhenFirstNeededAndFeedsTheCloudRow) {
    FakeDomains domains;
    RecordingCloudDesktop desktop;
    app::CloudDrive drive(domains, background, app::CloudDrive::Bundled::no);
    int made = 0;
    app::LazyCloudModel cloud([&] {
        ++made;
        return std::make_unique<app::CloudModel>(app::CloudModel::Services{
            .executor = executor,
            .agent = agent,
            .drive = drive,
            .desktop = desktop,
            .home = "/home/me",
            .log = Logger("com.tidora", "cloud", [](std::string_view) {})});
    });
    // Passing &cloud as the last member is what gives this model set a Cloud row backed by a
    // model.
    const app::AppModels withCloud{controller, model, approvals, reveal, apps, learning, &cloud};
    EXPECT_EQ(made, 0);

    const auto window = std::make_shared<app::WindowState>();
    startUp(withCloud, window, PermissionState::granted);
    settle();
    EXPECT_EQ(made, 1);
    EXPECT_EQ(agent.pending(), std::vector<std::string>{"cloudStatus"});
    EXPECT_EQ(app::sidebarRows(withCloud)[static_cast<std::size_t>(Screen::cloud)].detail,
              std::nullopt);
    agent.reply<BMResult::CloudStatus>("cloudStatus", cloudStatus(true, 1'500'000, 10'000'000));
    settle();
    EXPECT_EQ(app::sidebarRows(withCloud)[static_cast<std::size_t>(Screen::cloud)].detail,
              "1.5 MB");
    EXPECT_EQ(made, 1);
}

// The footer kind stays none after a scan starts, until the first progress arrives. Then it reads
// "Scanning" with the fraction, names the running step once one runs, and says "Rescanning" during
// a rescan.
TEST_F(ShellTest, FooterCaptions) {
    EXPECT_EQ(app::sidebarFooter(model).kind, app::SidebarFooter::Kind::none);
    start(model.road().scan());
    EXPECT_EQ(app::sidebarFooter(model).kind, app::SidebarFooter::Kind::none) << "no progress yet";
    ScanProgress progress = scanProgress(false);
    progress.steps = {ScanProgress::Step::make(CleanCategory::appCaches),
                      ScanProgress::Step::make(CleanCategory::logs)};
    progress.fractionComplete = 0.25;
    agent.reply<BMResult::ScanProgress>("startScan", progress);
    EXPECT_EQ(app::sidebarFooter(model),
              (app::SidebarFooter{app::SidebarFooter::Kind::scanning, "Scanning", 0.25}));
    progress.steps[1].status = ScanProgress::Status::running;
    advance(250ms);
    agent.reply<BMResult::ScanProgress>("scanProgress", progress);
    EXPECT_EQ(app::sidebarFooter(model).caption, "Scanning logs");
    progress.finished = true;
    progress.planID = "p1";
    advance(250ms);
    agent.reply<BMResult::ScanProgress>("scanProgress", progress);
    // A finished progress that carries a planID is followed by getPlan for that plan.
    agent.reply<BMResult::Plan>("getPlan", threeItemPlan());

    start(model.road().rescan({CleanCategory::logs}));
    ScanProgress rescan = progress;
    // The copied progress has finished cleared and its planID dropped, so the rescan counts as
    // still in flight.
    rescan.finished = false;
    rescan.planID.reset();
    agent.reply<BMResult::ScanProgress>("startScan", rescan);
    EXPECT_EQ(app::sidebarFooter(model).caption, "Rescanning logs");
}

// While a clean runs, the footer switches to the compact cleaning kind.
TEST_F(ShellTest, ACleanShowsOnlyTheCompactCleanProgress) {
    scanTo(threeItemPlan());
    start(model.road().clean(CleanMode::automatic));
    ASSERT_TRUE(model.road().progress()->has_value());
    EXPECT_EQ(app::sidebarFooter(model).kind, app::SidebarFooter::Kind::cleaning);
}

// openCleanUp sets the category filter and switches to Clean up; passing nullopt clears the
// filter.
TEST_F(ShellTest, OpenCleanUpFiltersThenSwitches) {
    app::WindowState window;
    window.openCleanUp(model, CleanCategory::trash);
    EXPECT_EQ(*model.road().categoryFilter(), CleanCategory::trash);
    EXPECT_EQ(*window.screen(), Screen::cleanUp);
    window.openCleanUp(model, std::nullopt);
    EXPECT_EQ(*model.road().categoryFilter(), std::nullopt);
}

}  // namespace
}  // namespace tidora::testing
