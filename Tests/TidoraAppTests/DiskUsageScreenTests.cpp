/*
 * Drives the disk usage screen through a fake agent. Each test builds a DiskUsageView over a
 * DiskUsageModel rooted at /home/u, then answers the agent's diskUsage, scan, clean and getPlan
 * calls with made-up trees and plans. Between a call and its answer the tests check what the
 * screen shows: its content state, labels, breadcrumbs, treemap tiles, list rows and context
 * menus. They also act on it with clicks, double-clicks and menu actions. Replies are settled
 * before anything is checked, and further loads are started directly on the model with
 * start(disk.load(...)).
 */
#include <gtest/gtest.h>

#include <vector>

#include <QLabel>
#include <QListView>
#include <QMenu>
#include <QToolButton>
#include <QScrollArea>
#include <QMessageBox>
#include <QPushButton>
#include <QScrollBar>

#include "Input.h"
#include "ScreenFixture.h"
#include "TidoraApp/Breadcrumbs.h"
#include "TidoraApp/DiskUsageView.h"
#include "TidoraApp/ItemRow.h"
#include "TidoraApp/TreemapView.h"
#include "TidoraAppCore/DiskUsageModel.h"

namespace tidora::testing {
namespace {

using Content = app::DiskUsageView::Content;

// Builds a child of /home/u whose path is the home path plus the name. Each child counts as one
// file and has no children loaded. `locked` marks it protected, and the tests below expect a
// protected folder not to open.
UsageNode entry(const std::string& name, std::int64_t size, bool directory, bool locked = false) {
    return UsageNode{.name = name,
                     .path = "/home/u/" + name,
                     .sizeBytes = size,
                     .fileCount = 1,
                     .isDirectory = directory,
                     .isProtected = locked,
                     .children = std::nullopt};
}

// Wraps the children in the home node, whose size is their sum: 6,000,000 + 3,000,000 + 1,000,000
// bytes gives 10,000,000, shown as 10 MB. Its file count is fixed at 12,345 whatever the children
// are.
UsageNode home(std::vector<UsageNode> children) {
    std::int64_t total = 0;
    for (const UsageNode& child : children) total += child.sizeBytes;
    return UsageNode{.name = "u",
                     .path = "/home/u",
                     .sizeBytes = total,
                     .fileCount = 12'345,
                     .isDirectory = true,
                     .children = std::move(children)};
}

class DiskScreen : public ScreenFixture {
protected:
    // Destroys the view in the destructor body, before any member or the ScreenFixture base is
    // torn down, since the view was built on `disk` and the fixture's executor.
    ~DiskScreen() override { view.reset(); }

    // Builds and shows the screen, with a reveal callback that only records each path in
    // `revealed`, so tests can check what would be revealed in Finder. Once this returns, the
    // first diskUsage call for /home/u is pending.
    app::DiskUsageView* show() {
        view = std::make_unique<app::DiskUsageView>(
            disk, executor, [this](const std::string& path) { revealed.push_back(path); }, nullptr);
        view->resize(900, 640);
        view->show();
        settle();
        return view.get();
    }
    // Replies to the pending diskUsage call with `node` and lets the screen process it.
    void answer(const UsageNode& node) {
        agent.reply<BMResult::Usage>("diskUsage", node);
        settle();
    }

    // Rooted at /home/u, which every tree built here sits under.
    app::DiskUsageModel disk{agent, "/home/u"};
    std::unique_ptr<app::DiskUsageView> view;
    std::vector<std::string> revealed;
};

TEST_F(DiskScreen, MeasuresTheHomeFolderThenShowsTreemapAndList) {
    app::DiskUsageView* screen = show();
    EXPECT_EQ(agent.argument<BMMethod::DiskUsage>("diskUsage").path, "/home/u");
    EXPECT_EQ(screen->content(), Content::measuring);
    EXPECT_EQ(find<QLabel>(screen, "disk.measuringText")->text(),
              "Measuring your home folder\u2026 (the first time can take a few minutes)");
    snapshot(screen, "disk-measuring");

    // Three children: a folder, a file and a protected folder, in rows 0, 1 and 2. Only row 0 gets
    // the Open in Tidora action.
    answer(home({entry("Library", 6'000'000, true), entry("movie.mkv", 3'000'000, false),
                 entry(".ssh", 1'000'000, true, true)}));
    EXPECT_EQ(screen->content(), Content::folder);
    EXPECT_EQ(find<QLabel>(screen, "disk.summary")->text(), "10 MB in 12,345 files");
    const auto crumbs = screen->findChildren<QPushButton*>("disk.crumb");
    ASSERT_EQ(crumbs.size(), 1);
    EXPECT_EQ(crumbs[0]->text(), "Home");
    // The only crumb is the folder already on screen, so it is disabled.
    EXPECT_FALSE(crumbs[0]->isEnabled());
    auto* treemap = find<app::TreemapView>(screen, "disk.treemap");
    EXPECT_EQ(treemap->findChildren<QWidget*>("disk.tile").size(), 3);
    EXPECT_EQ(treemap->accessibleName(), "Treemap of folder sizes");
    auto* list = find<QListView>(screen, "disk.children");
    ASSERT_EQ(list->model()->rowCount(), 3);
    EXPECT_EQ(list->model()->index(0, 0).data().toString(), "Library");
    EXPECT_EQ(screen->menuActions(0),
              (std::vector<std::string>{"Reveal in Finder", "Open in Tidora"}));
    EXPECT_EQ(screen->menuActions(1), std::vector<std::string>{"Reveal in Finder"});
    EXPECT_EQ(screen->menuActions(2), std::vector<std::string>{"Reveal in Finder"});
    // Row 1 is the file, so the callback receives its full path.
    screen->triggerMenuAction(1, "Reveal in Finder");
    EXPECT_EQ(revealed, std::vector<std::string>{"/home/u/movie.mkv"});
    snapshot(screen, "disk-folder");
}

TEST_F(DiskScreen, FoldersOpenByDoubleClickAndTileClickButFilesAndProtectedOnesDoNot) {
    app::DiskUsageView* screen = show();
    answer(home({entry("Library", 6'000'000, true), entry("movie.mkv", 3'000'000, false),
                 entry(".ssh", 1'000'000, true, true)}));
    auto* list = find<QListView>(screen, "disk.children");
    // Rows 1 and 2 are the file and the protected folder, and neither sends a diskUsage call.
    for (int row : {1, 2}) Q_EMIT list->doubleClicked(list->model()->index(row, 0));
    settle();
    EXPECT_EQ(agent.pendingCount("diskUsage"), 0u);
    Q_EMIT list->doubleClicked(list->model()->index(0, 0));
    settle();
    ASSERT_EQ(agent.pendingCount("diskUsage"), 1u);
    EXPECT_EQ(agent.argument<BMMethod::DiskUsage>("diskUsage").path, "/home/u/Library");
    EXPECT_EQ(screen->content(), Content::folder) << "a reload keeps the folder on screen";
    // An empty Library adds one crumb after Home, giving two.
    answer(UsageNode{.name = "Library",
                     .path = "/home/u/Library",
                     .sizeBytes = 6'000'000,
                     .isDirectory = true,
                     .children = std::vector<UsageNode>{}});
    EXPECT_EQ(screen->findChildren<QPushButton*>("disk.crumb").size(), 2);

    // Loads the home folder again straight through the model, this time without the file, so the
    // two tiles are an openable folder and a protected one.
    start(disk.load("/home/u"));
    answer(home({entry("Library", 6'000'000, true), entry(".ssh", 1'000'000, true, true)}));
    auto* treemap = find<app::TreemapView>(screen, "disk.treemap");
    const auto tiles = treemap->findChildren<QWidget*>("disk.tile");
    ASSERT_EQ(tiles.size(), 2);
    // Clicks every tile at its centre; only Library's click may send a call.
    for (QWidget* tile : tiles) mouseClick(tile, Qt::LeftButton, {}, tile->rect().center());
    settle();
    ASSERT_EQ(agent.pendingCount("diskUsage"), 1u) << "only the unprotected folder opens";
    EXPECT_EQ(agent.argument<BMMethod::DiskUsage>("diskUsage").path, "/home/u/Library");
}

// A folder `depth` levels below the home folder, in node_modules as deep projects have them.
UsageNode deepFolder(int depth) {
    // Twelve names; deeper folders wrap back to the start through i % 12.
    static const char* names[] = {"Projects",     "acme",         "web",       "packages",
                                  "frontend",     "node_modules", "@babel",    "core",
                                  "node_modules", "@babel",       "generator", "lib"};
    // With depth 0 the loop does not run, giving /home/u with an empty name. With depth 3 it gives
    // /home/u/Projects/acme/web, named web.
    std::string path = "/home/u";
    std::string name;
    for (int i = 0; i < depth; ++i) {
        name = names[i % 12];
        path += "/" + name;
    }
    return UsageNode{.name = name,
                     .path = path,
                     .sizeBytes = 1'000,
                     .isDirectory = true,
                     .children = std::vector<UsageNode>{}};
}

TEST_F(DiskScreen, ADeepFolderFoldsTheMiddleOfItsTrailAndNeverWidensTheScreen) {
    app::DiskUsageView* screen = show();
    answer(deepFolder(3));
    // The width needed with a three-level trail is the baseline that the twelve-level trail must
    // keep.
    const int minimum = screen->minimumSizeHint().width();
    start(disk.load(deepFolder(12).path));
    answer(deepFolder(12));
    EXPECT_EQ(screen->minimumSizeHint().width(), minimum) << "whatever the depth";
    EXPECT_LT(minimum, 860 - 190);

    auto* trail = find<app::Breadcrumbs>(screen, "disk.crumbs");
    // Crumb indexes: 0 is Home and 12 is the twelfth folder, lib. The thirteen crumbs run from 0
    // to 12, and some of those in between are folded.
    const std::vector<int> shown = trail->shownCrumbs();
    ASSERT_GE(shown.size(), 2U);
    EXPECT_EQ(shown.front(), 0) << "Home";
    EXPECT_EQ(shown.back(), 12) << "the folder on screen";
    EXPECT_FALSE(trail->foldedNames().empty());
    EXPECT_EQ(trail->foldedNames().front(), "Projects");
    auto* more = find<QToolButton>(screen, "disk.crumbs.more");
    EXPECT_TRUE(more->isVisible());
    EXPECT_EQ(more->menu()->actions().size(), static_cast<qsizetype>(trail->foldedNames().size()));
    // The first folded name is Projects, so its menu action loads /home/u/Projects.
    more->menu()->actions().front()->trigger();
    settle();
    EXPECT_EQ(agent.argument<BMMethod::DiskUsage>("diskUsage").path, "/home/u/Projects");
    snapshot(screen, "disk-deep-folder");

    // At 1600 wide every crumb fits, so nothing is folded.
    view->resize(1600, 640);
    settle();
    EXPECT_TRUE(trail->foldedNames().empty()) << "room for the whole trail";
}

TEST_F(DiskScreen, RowsFitTheListOnceItScrolls) {
    app::DiskUsageView* screen = show();
    std::vector<UsageNode> children;
    // Sixty long names overflow the view vertically. The loop below checks that every row's right
    // edge stays inside the viewport, so nothing scrolls sideways.
    for (int i = 0; i < 60; ++i)
        children.push_back(
            entry("a folder with a rather long name " + std::to_string(i), 446'000, true));
    answer(home(children));
    auto* list = find<QListView>(screen, "disk.children");
    ASSERT_TRUE(list->verticalScrollBar()->isVisible());
    EXPECT_FALSE(list->horizontalScrollBar()->isVisible());
    for (int row = 0; row < list->model()->rowCount(); ++row) {
        EXPECT_LE(list->visualRect(list->model()->index(row, 0)).right(),
                  list->viewport()->width() - 1)
            << row;
    }
    snapshot(screen, "disk-scrolling-list");
}

TEST_F(DiskScreen, AProtectedFolderAndAFailedFirstLoad) {
    app::DiskUsageView* screen = show();
    // The first load fails, so there is no folder to keep on screen; the screen goes empty and
    // shows the message.
    agent.fail("diskUsage", BMError(BMErrorCode::agentUnavailable, "The agent is not running"));
    settle();
    EXPECT_EQ(screen->content(), Content::empty);
    EXPECT_TRUE(find<QLabel>(screen, "disk.error")->isVisible());
    EXPECT_TRUE(find<QLabel>(screen, "disk.error")->text().endsWith("The agent is not running"));
    snapshot(screen, "disk-error");

    // A successful load of a protected folder shows its own state and clears the earlier error.
    start(disk.load("/home/u/.ssh"));
    answer(entry(".ssh", 1'000, true, true));
    EXPECT_EQ(screen->content(), Content::protectedFolder);
    EXPECT_FALSE(find<QLabel>(screen, "disk.error")->isVisible());
    snapshot(screen, "disk-protected");
}

TEST_F(DiskScreen, TheTreemapIsLaidOutOnResizeOrNewFolderNeverOnPaint) {
    app::DiskUsageView* screen = show();
    answer(home({entry("a", 2, true), entry("b", 1, false)}));
    auto* treemap = find<app::TreemapView>(screen, "disk.treemap");
    const int before = treemap->layoutCount();
    // Painting, whether by repaint or by grabbing the screen, must not lay the treemap out again.
    treemap->repaint();
    screen->grab();
    EXPECT_EQ(treemap->layoutCount(), before);
    screen->resize(1000, 700);
    settle();
    EXPECT_GT(treemap->layoutCount(), before);
}

TEST_F(DiskScreen, AHundredThousandEntriesShowAndScrollToTheLast) {
    std::vector<UsageNode> many;
    many.reserve(100'000);
    // Sizes fall from 100,000 to 1, so f0 is the largest and f99999, of size 1, is the last row.
    for (int i = 0; i < 100'000; ++i)
        many.push_back(entry("f" + std::to_string(i), 100'000 - i, false));
    app::DiskUsageView* screen = show();
    answer(home(std::move(many)));
    auto* list = find<QListView>(screen, "disk.children");
    ASSERT_EQ(list->model()->rowCount(), 100'000);
    const QModelIndex last = list->model()->index(99'999, 0);
    list->scrollTo(last);
    settle();
    EXPECT_TRUE(list->viewport()->rect().contains(list->visualRect(last).center()));
    EXPECT_EQ(last.data().toString(), "f99999");
    // The treemap holds 80 tiles even though the folder has 100,000 entries.
    EXPECT_EQ(find<app::TreemapView>(screen, "disk.treemap")->tiles().size(), 80u);
}

TEST_F(DiskScreen, LargeFilesAreFoundChosenAndMovedToTheTrashAfterConfirming) {
    app::DiskUsageView* screen = show();
    answer(home({entry("a", 2, true)}));
    EXPECT_FALSE(find<QScrollArea>(screen, "disk.largeList")->isVisible()) << "before any search";
    EXPECT_FALSE(find<QPushButton>(screen, "disk.moveToTrash")->isVisible());

    mouseClick(find<QPushButton>(screen, "disk.find"), Qt::LeftButton);
    settle();
    // Find stays disabled while the scan call is pending. The empty plan L1 then shows the
    // no-large-files label.
    EXPECT_FALSE(find<QPushButton>(screen, "disk.find")->isEnabled());
    agent.reply<BMResult::Plan>("scan", plan("L1", {}));
    settle();
    EXPECT_TRUE(find<QLabel>(screen, "disk.noLarge")->isVisible());
    EXPECT_FALSE(find<QPushButton>(screen, "disk.moveToTrash")->isVisible());

    // A second search, started on the model, returns two large files, x and y.
    start(disk.findLargeFiles());
    agent.reply<BMResult::Plan>(
        "scan",
        plan("L2", {planItem("x", "/home/u/x.iso", 2'000'000'000, CleanCategory::largeFiles),
                    planItem("y", "/home/u/y.iso", 1'000'000'000, CleanCategory::largeFiles)}));
    settle();
    auto* list = find<QScrollArea>(screen, "disk.largeList");
    // Item rows carry no meta-object of their own: the rows are the list's direct children.
    const auto rows = [&] {
        std::vector<app::ItemRow*> found;
        for (QWidget* child :
             list->widget()->findChildren<QWidget*>(QString(), Qt::FindDirectChildrenOnly)) {
            if (auto* row = dynamic_cast<app::ItemRow*>(child)) found.push_back(row);
        }
        return found;
    };
    ASSERT_EQ(rows().size(), 2u);
    auto* move = find<QPushButton>(screen, "disk.moveToTrash");
    EXPECT_TRUE(move->isVisible());
    EXPECT_FALSE(move->isEnabled()) << "nothing chosen";
    // Choosing row 0, which is x, enables the move button.
    mouseClick(rows()[0], Qt::LeftButton);
    settle();
    EXPECT_TRUE(rows()[0]->fields().isSelected);
    EXPECT_TRUE(move->isEnabled());
    snapshot(screen, "disk-large-files");

    mouseClick(move, Qt::LeftButton);
    settle();
    auto* confirm = find<QMessageBox>(screen, "disk.trashConfirm");
    ASSERT_NE(confirm, nullptr);
    EXPECT_EQ(confirm->text(), "Move 1 file(s) to the Trash?");
    EXPECT_EQ(confirm->informativeText(), "They stay in the Trash until you empty it.");
    mouseClick(find<QPushButton>(confirm, "disk.confirmMove"), Qt::LeftButton);
    settle();
    // Confirming sends clean with only the chosen item's ID.
    EXPECT_EQ(agent.argument<BMMethod::Clean>("clean").request.itemIDs,
              std::vector<std::string>{"x"});
    // After clean, the screen takes the plan again through getPlan, now holding only y, and
    // reloads the disk usage. The 2,000,000,000 bytes moved show as 2 GB.
    agent.reply<BMResult::Operation>(
        "clean", operation("op", false,
                           {operationItem("/home/u/x.iso", 2'000'000'000, ItemAction::trash,
                                          ItemStatus::done)}));
    agent.reply<BMResult::Plan>(
        "getPlan",
        plan("L2", {planItem("y", "/home/u/y.iso", 1'000'000'000, CleanCategory::largeFiles)}));
    answer(home({entry("a", 1, true)}));
    settle();
    ASSERT_EQ(rows().size(), 1u);
    EXPECT_EQ(rows()[0]->fields().item.path, "/home/u/y.iso");
    EXPECT_EQ(find<QLabel>(screen, "disk.moved")->text(), "Moved 1 file(s), 2 GB, to the Trash.");
}

}  // namespace
}  // namespace tidora::testing
