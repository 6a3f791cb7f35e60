/*
 * Tests the disk usage model against a scripted agent. It covers loading folder sizes, breadcrumbs
 * under the home folder "/home/u", finding large files, and moving the chosen ones to the Trash.
 * The model's asynchronous calls are started with start() and answered by method name. The tests
 * then check the observable values and the sequence of requests sent. The helpers show() and
 * findLarge() in the fixture pair a call with its reply, so later tests can begin with a folder on
 * screen or a plan in hand. A last test checks the static text helpers for rows and the header.
 */
#include <algorithm>
#include <string>
#include <vector>

#include "ModelFixture.h"
#include "TidoraAppCore/DiskUsageModel.h"
#include "TidoraClient/Format.h"

namespace tidora::testing {
namespace {

using Crumb = app::DiskUsageModel::Crumb;

// The name is the text after the last slash of the path. The file count is fixed and large, so
// formatting with separators would show up in texts.
UsageNode folder(const std::string& path, std::int64_t size, std::vector<UsageNode> children = {}) {
    return UsageNode{.name = path.substr(path.rfind('/') + 1),
                     .path = path,
                     .sizeBytes = size,
                     .fileCount = 1234567,
                     .isDirectory = true,
                     .children = std::move(children)};
}

class DiskUsageModelTest : public ModelFixture {
protected:
    // Starts a load of the node's own path and answers it with that node.
    void show(const UsageNode& node) {
        start(model.load(node.path));
        agent.reply<BMResult::Usage>("diskUsage", node);
    }
    // Starts a large-file scan and answers it with the given plan.
    void findLarge(CleanPlan plan) {
        start(model.findLargeFiles());
        agent.reply<BMResult::Plan>("scan", std::move(plan));
    }

    // "/home/u" is the home folder the model uses for loadIfEmpty and for breadcrumbs.
    app::DiskUsageModel model{agent, "/home/u"};
};

// A load sends diskUsage with a 1800-second timeout. A failed load keeps the folder on screen and
// only sets the error. An equal reply keeps the same node and clears the error.
TEST_F(DiskUsageModelTest, LoadShowsTheFolderAndAFailureKeepsIt) {
    start(model.load("/home/u"));
    EXPECT_TRUE(*model.isLoading());
    EXPECT_EQ(agent.argument<BMMethod::DiskUsage>("diskUsage").path, "/home/u");
    EXPECT_EQ(agent.oldest("diskUsage").timeout, 1800);
    agent.reply<BMResult::Usage>("diskUsage", folder("/home/u", 10));
    EXPECT_FALSE(*model.isLoading());
    const app::DiskUsageModel::Node shown = *model.node();
    ASSERT_TRUE(shown);

    start(model.load("/home/u/gone"));
    agent.fail("diskUsage", BMError(BMErrorCode::invalidRequest, "/home/u/gone does not exist"));
    EXPECT_EQ(*model.node(), shown) << "the folder on screen stays";
    EXPECT_EQ(*model.errorMessage(), "/home/u/gone does not exist");
    EXPECT_FALSE(*model.isLoading());

    show(folder("/home/u", 10));
    EXPECT_EQ(*model.node(), shown) << "an equal reply changes nothing";
    EXPECT_EQ(*model.errorMessage(), std::nullopt);
}

// isLoading stays on until every pending load has ended, and the folder shown is the one from the
// last reply, b.
TEST_F(DiskUsageModelTest, OverlappingLoadsStayLoadingUntilTheLastEndsAndTheLastReplyWins) {
    start(model.load("/home/u/a"));
    start(model.load("/home/u/b"));
    agent.reply<BMResult::Usage>("diskUsage", folder("/home/u/a", 1));
    EXPECT_TRUE(*model.isLoading());
    agent.reply<BMResult::Usage>("diskUsage", folder("/home/u/b", 2));
    EXPECT_FALSE(*model.isLoading());
    EXPECT_EQ((*model.node())->path, "/home/u/b");
}

// The first call loads the home folder; once a folder is shown, a second call sends nothing.
TEST_F(DiskUsageModelTest, TheScreenLoadsTheHomeFolderOnlyWhileNothingIsShown) {
    start(model.loadIfEmpty());
    ASSERT_EQ(agent.pendingCount("diskUsage"), 1u);
    EXPECT_EQ(agent.argument<BMMethod::DiskUsage>("diskUsage").path, "/home/u");
    agent.reply<BMResult::Usage>("diskUsage", folder("/home/u", 1));
    start(model.loadIfEmpty());
    EXPECT_EQ(agent.requests().size(), 1u);
}

// Crumbs exist only for paths inside the home, compared by whole path component, so "/home/u2"
// gets none. Doubled and trailing slashes are dropped, and the home's crumb is titled "Home".
TEST_F(DiskUsageModelTest, Breadcrumb) {
    const struct {
        const char* path;
        std::vector<Crumb> crumbs;
    } cases[] = {
        {"/home/u", {{"Home", "/home/u"}}},
        {"/home/u/Library//Caches/",
         {{"Home", "/home/u"},
          {"Library", "/home/u/Library"},
          {"Caches", "/home/u/Library/Caches"}}},
        {"/Applications/X.app", {}},
        {"/home/u2/Library", {}},  // a sibling whose name begins with the home's
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.path);
        EXPECT_EQ(app::DiskUsageModel::breadcrumb(c.path, "/home/u"), c.crumbs);
    }
    // The model's own breadcrumb comes from the folder shown, so "/home/u/Library" gives Home and
    // Library.
    EXPECT_TRUE(model.breadcrumb().empty()) << "no folder yet";
    show(folder("/home/u/Library", 1));
    EXPECT_EQ(model.breadcrumb().size(), 2u);
}

// The scan asks only for the large_files category with the model's threshold and has a 900-second
// timeout. The agent's pre-selected items are not adopted. A failed rescan keeps the previous plan
// and selection and only sets the error.
TEST_F(DiskUsageModelTest, FindingLargeFilesScansThatCategoryAndStartsWithNothingChosen) {
    model.largeThreshold().set(5'000'000'000);
    start(model.findLargeFiles());
    EXPECT_TRUE(*model.isFindingLarge());
    EXPECT_EQ(
        agent.oldest("scan").json,
        R"({"scan":{"options":{"categories":["large_files"],"largeFileMinBytes":5000000000,"minSizeBytes":1}}})");
    EXPECT_EQ(agent.oldest("scan").timeout, 900);
    agent.reply<BMResult::Plan>(
        "scan", plan("L1", {planItem("a", "/home/u/a.iso", 6e9, CleanCategory::largeFiles, true)}));
    EXPECT_FALSE(*model.isFindingLarge());
    EXPECT_TRUE(model.largeSelection()->empty()) << "the agent's pre-selection is not taken";

    model.toggle("a");
    start(model.findLargeFiles());
    agent.fail("scan", BMError(BMErrorCode::timeout, "The agent did not answer in time"));
    EXPECT_EQ(model.largePlan()->value().id, "L1") << "plan and selection stay";
    EXPECT_EQ(*model.largeSelection(), app::DiskUsageModel::IDs{"a"});
    EXPECT_EQ(*model.errorMessage(), "The agent did not answer in time");
}

// With nothing chosen, trashSelected sends nothing. Otherwise it sends a confirmed clean of the
// chosen ids, a before c even though c was toggled first. All the plan's ids are marked as
// reviewed. Afterwards the plan is reread with getPlan, the selection is cleared, and the folder
// on screen is reloaded.
TEST_F(DiskUsageModelTest, TrashingTheSelectionCleansThenRereadsThePlanAndTheFolder) {
    show(folder("/home/u", 100));
    findLarge(plan("L1", {planItem("a", "/home/u/a", 10, CleanCategory::largeFiles),
                          planItem("b", "/home/u/b", 20, CleanCategory::largeFiles),
                          planItem("c", "/home/u/c", 30, CleanCategory::largeFiles)}));
    start(model.trashSelected());
    // The two requests are the diskUsage and scan sent by the set-up above.
    EXPECT_EQ(agent.requests().size(), 2u) << "nothing chosen, nothing sent";

    model.toggle("c");
    model.toggle("a");
    start(model.trashSelected());
    const CleanRequest request = agent.argument<BMMethod::Clean>("clean").request;
    EXPECT_EQ(request.planID, "L1");
    EXPECT_EQ(request.itemIDs, (std::vector<std::string>{"a", "c"}));
    EXPECT_EQ(request.mode, CleanMode::trash);
    EXPECT_FALSE(request.dryRun);
    EXPECT_TRUE(request.userConfirmed);
    EXPECT_EQ(request.reviewedItemIDs, (std::vector<std::string>{"a", "b", "c"}));
    EXPECT_EQ(request.actionOverrides, std::nullopt);

    agent.reply<BMResult::Operation>(
        "clean", operation("op1", false,
                           {operationItem("/home/u/a", 10, ItemAction::trash, ItemStatus::done),
                            operationItem("/home/u/c", 30, ItemAction::trash, ItemStatus::done)}));
    agent.reply<BMResult::Plan>(
        "getPlan", plan("L1", {planItem("b", "/home/u/b", 20, CleanCategory::largeFiles)}));
    EXPECT_TRUE(model.largeSelection()->empty());
    EXPECT_EQ(model.largePlan()->value().items.size(), 1u);
    agent.reply<BMResult::Usage>("diskUsage", folder("/home/u", 60));
    EXPECT_EQ(agent.methods(),
              (std::vector<std::string>{"diskUsage", "scan", "clean", "getPlan", "diskUsage"}));
    EXPECT_EQ((*model.node())->sizeBytes, 60);
    // The moved text adds up the done items: 10 + 30 bytes, 2 files.
    EXPECT_EQ(app::DiskUsageTexts::moved(**model.lastOperation()),
              "Moved 2 file(s), 40 bytes, to the Trash.");
}

// A failed clean keeps the selection and the plan and sends nothing more. After a successful
// clean, a getPlan failed with planNotFound drops the plan but keeps the operation. With no folder
// loaded, there is nothing to reload.
TEST_F(DiskUsageModelTest, AFailedMoveChangesNothingAndAGonePlanDropsTheList) {
    findLarge(plan("L1", {planItem("a", "/home/u/a", 10, CleanCategory::largeFiles)}));
    model.toggle("a");
    start(model.trashSelected());
    agent.fail("clean",
               BMError(BMErrorCode::planExpired, "Plan L1 expired \u2014 run a new scan."));
    EXPECT_EQ(*model.errorMessage(), "Plan L1 expired \u2014 run a new scan.");
    EXPECT_EQ(*model.largeSelection(), app::DiskUsageModel::IDs{"a"});
    EXPECT_TRUE(model.largePlan()->has_value());
    EXPECT_TRUE(agent.pending().empty()) << "no refresh after a failed move";

    start(model.trashSelected());
    agent.reply<BMResult::Operation>("clean", operation("op1", false, {}));
    agent.fail("getPlan", BMError(BMErrorCode::planNotFound, "gone"));
    EXPECT_FALSE(model.largePlan()->has_value());
    EXPECT_TRUE(model.lastOperation()->has_value());
    EXPECT_TRUE(agent.pending().empty()) << "no folder on screen, nothing to reload";
}

// The summary uses the byte formatter and a grouped file count. A protected folder shows a lock
// and cannot be opened, and only plain folders open.
TEST(DiskUsageTexts, RowsAndHeader) {
    const UsageNode node{.name = "u",
                         .path = "/home/u",
                         .sizeBytes = 1'500'000,
                         .fileCount = 1'234'567,
                         .isDirectory = true,
                         .children = std::nullopt};
    EXPECT_EQ(app::DiskUsageTexts::summary(node), "1.5 MB in 1,234,567 files");
    // The separator comes from the locale, which is why the summary above gets commas while de_DE
    // gets dots.
    EXPECT_EQ(client::Format::integer(1'234'567, "de_DE"), "1.234.567");
    UsageNode locked = node;
    locked.isProtected = true;
    UsageNode file = node;
    file.isDirectory = false;
    EXPECT_EQ(app::DiskUsageTexts::rowSymbol(node), "folder");
    EXPECT_EQ(app::DiskUsageTexts::rowSymbol(locked), "lock.fill");
    EXPECT_EQ(app::DiskUsageTexts::rowSymbol(file), "doc");
    EXPECT_TRUE(app::DiskUsageTexts::opens(node));
    EXPECT_FALSE(app::DiskUsageTexts::opens(locked));
    EXPECT_FALSE(app::DiskUsageTexts::opens(file));
    EXPECT_EQ(app::DiskUsageTexts::trashTitle(3), "Move 3 file(s) to the Trash?");
}

}  // namespace
}  // namespace tidora::testing
