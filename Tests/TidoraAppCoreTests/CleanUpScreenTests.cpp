// The Clean up screen's presenters over the clean-up model: contents, sections, counts, the
// category menu, the selection button, rows in a running clean, the scanning and rescanning lines,
// the rows' texts and menus, and the confirmation of a clean.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "CleanModelFixture.h"
#include "TidoraAppCore/CleanConfirmation.h"
#include "TidoraAppCore/ItemRowTexts.h"
#include "TidoraAppCore/ReviewList.h"

namespace tidora::testing {
namespace {

using app::CleanRoad;
using app::RowCleaning;
namespace ReviewList = app::ReviewList;
namespace ItemRowTexts = app::ItemRowTexts;
namespace CleanConfirmation = app::CleanConfirmation;

// The path is built from the kind's raw name and the id, and the item is marked as not
// rebuildable; row offers, path text and menus treat these items differently from files.
PlanItem docker(const std::string& id, DockerItem::Kind kind, std::int64_t size) {
    PlanItem item = planItem(id, "docker:" + std::string(kind.raw()) + "/" + id, size,
                             CleanCategory::developer);
    item.docker = DockerItem{.kind = kind, .reference = id};
    item.regenerable = false;
    return item;
}

// Two steps, with the second running and 40% done overall, so the scanning texts can name the
// running category.
ScanProgress runningStep(CleanCategory category) {
    ScanProgress progress = scanProgress(false);
    progress.steps = {ScanProgress::Step::make(CleanCategory::logs),
                      ScanProgress::Step::make(category)};
    progress.steps[1].status = ScanProgress::Status::running;
    progress.fractionComplete = 0.4;
    return progress;
}

class CleanUpScreen : public CleanModelFixture {
protected:
    std::vector<std::string> ids(const ReviewList::Section& section) {
        std::vector<std::string> result;
        for (const PlanItem* item : section.items) result.push_back(item->id);
        return result;
    }
    // A clean of the selection started and waiting for the agent.
    void startClean() {
        start(model.road().clean(CleanMode::automatic));
        // Later steps assume the clean is in flight, so the test stops here if it is not.
        ASSERT_EQ(*model.road().phase(), CleanRoad::Phase::cleaning);
    }
};

TEST_F(CleanUpScreen, ContentFollowsPhasePlanAndLastOperation) {
    // Content goes from empty before any scan, to scanning, to review once a plan arrives, and
    // then to result after a clean.
    EXPECT_EQ(ReviewList::content(model), ReviewList::Content::empty);
    start(model.road().scan());
    EXPECT_EQ(ReviewList::content(model), ReviewList::Content::scanning);
    // With no running step yet, the text names no category.
    EXPECT_EQ(ReviewList::scanningText(*model.road().progress()), "Scanning\u2026");
    agent.reply<BMResult::ScanProgress>("startScan", runningStep(CleanCategory::appCaches));
    EXPECT_EQ(ReviewList::scanningText(*model.road().progress()), "Scanning app caches\u2026");
    EXPECT_DOUBLE_EQ(ReviewList::scanFraction(*model.road().progress()), 0.4);
    advance(250ms);
    agent.reply<BMResult::ScanProgress>("scanProgress", scanProgress(true, "p1"));
    agent.reply<BMResult::Plan>("getPlan", threeItemPlan());
    EXPECT_EQ(ReviewList::content(model), ReviewList::Content::review);

    startClean();
    agent.reply<BMResult::Operation>("clean", cleaned("op1", "p1", {{"log1", ItemStatus::done}}));
    // After the clean's reply and 700 ms the model fetches the plan again; the result still shows
    // until reviewRemaining goes back to review.
    advance(700ms);
    agent.reply<BMResult::Plan>("getPlan", threeItemPlan());
    EXPECT_EQ(ReviewList::content(model), ReviewList::Content::result) << "even with a plan";
    model.road().reviewRemaining();
    EXPECT_EQ(ReviewList::content(model), ReviewList::Content::review);
}

TEST_F(CleanUpScreen, RescanTextNamesTheCategoriesAndThePlace) {
    const struct {
        std::set<CleanCategory> rescanning;
        std::optional<ScanProgress> progress;
        const char* text;
    } cases[] = {
        {{}, std::nullopt, "Rescanning everything\u2026"},
        {{},
         runningStep(CleanCategory::logs),
         "Rescanning everything: log files and crash reports\u2026"},
        {{CleanCategory::logs, CleanCategory::appCaches},
         runningStep(CleanCategory::appCaches),
         "Rescanning App caches, Logs: caches apps keep in your library\u2026"},
        {{CleanCategory::trash}, scanProgress(false), "Rescanning Trash\u2026"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(ReviewList::rescanText(c.rescanning, c.progress), c.text);
    }
}

TEST_F(CleanUpScreen, SectionsCountsAndTheCategoryMenuFollowTheFilters) {
    scanTo(plan("p1", {planItem("c1", "/h/c1", 1'000, CleanCategory::appCaches),
                       planItem("l1", "/h/l1", 2'000, CleanCategory::logs),
                       planItem("c2", "/h/c2", 3'000, CleanCategory::appCaches, false,
                                Autonomy::confirm)}));
    // Sections group visible items by category; app caches hold c1 and c2 with 1000 plus 3000
    // bytes.
    auto sections = ReviewList::sections(model.road().visibleItems());
    ASSERT_EQ(sections.size(), 2u);
    EXPECT_EQ(sections[0].category, CleanCategory::appCaches);
    EXPECT_EQ(ids(sections[0]), (std::vector<std::string>{"c1", "c2"}));
    EXPECT_EQ(sections[0].sizeBytes, 4'000);
    EXPECT_EQ(ReviewList::countText(model), "3 of 3 items");

    model.road().safetyFilter().set(app::SafetyFilter::safe);
    sections = ReviewList::sections(model.road().visibleItems());
    // With the safe filter, c2 is hidden; the section drops to c1's 1000 bytes and the count reads
    // visible of total, 2 of 3.
    EXPECT_EQ(sections[0].sizeBytes, 1'000) << "the section shows only its visible part";
    EXPECT_EQ(ReviewList::countText(model), "2 of 3 items");
    // The menu keeps the plan's whole size per category.
    EXPECT_EQ(ReviewList::categoryMenu(*model.road().plan()),
              (std::vector<ReviewList::CategoryEntry>{
                  {std::nullopt, "All categories", true},
                  {CleanCategory::appCaches, "App caches, 4 KB", false},
                  {CleanCategory::logs, "Logs, 2 KB", false}}));

    model.road().categoryFilter().set(CleanCategory::trash);
    EXPECT_TRUE(ReviewList::sections(model.road().visibleItems()).empty());
    // No item is in the trash category, so there are no sections and none of the three items is
    // visible.
    EXPECT_EQ(ReviewList::countText(model), "0 of 3 items");
}

TEST_F(CleanUpScreen, SelectionButtonSelectsTheSectionThenRemovesExactlyIt) {
    scanTo(plan("p1", {planItem("a", "/h/a", 1, CleanCategory::logs, true),
                       planItem("b", "/h/b", 1, CleanCategory::logs, false),
                       planItem("hidden", "/h/h", 1, CleanCategory::logs, true, Autonomy::confirm),
                       planItem("c", "/h/c", 1, CleanCategory::logs, false)}));
    model.road().safetyFilter().set(app::SafetyFilter::safe);
    const ReviewList::Section section = ReviewList::sections(model.road().visibleItems()).at(0);
    EXPECT_EQ(ReviewList::selectionButton(section, *model.road().selection()), "Select all");
    // The section is not fully selected (only a is), so the first toggle selects a, b and c.
    ReviewList::toggleSection(section, model);
    EXPECT_EQ(*model.road().selection(), (CleanRoad::IDs{"a", "b", "c", "hidden"}));
    EXPECT_EQ(ReviewList::selectionButton(section, *model.road().selection()), "Deselect all");
    // Deselecting removes only the section's own items, so hidden, which the filter keeps out,
    // stays selected.
    ReviewList::toggleSection(section, model);
    EXPECT_EQ(*model.road().selection(), CleanRoad::IDs{"hidden"})
        << "items the filter hides stay selected";
    // An empty section never counts as fully selected.
    EXPECT_FALSE(ReviewList::fullySelected(ReviewList::Section{CleanCategory::logs, {}, 0}, {}));
}

TEST_F(CleanUpScreen, RowsFollowTheRunningClean) {
    scanTo(plan("p1", {planItem("a", "/h/a", 10), planItem("b", "/h/b", 10),
                       planItem("c", "/h/c", 10), planItem("d", "/h/d", 10)}));
    const auto state = [&](int index) {
        return ReviewList::cleaningState(model, model.road().plan()->value().items[index]);
    };
    // Before a clean, no row has a cleaning state.
    EXPECT_EQ(state(0), std::nullopt);
    startClean();
    EXPECT_EQ(ReviewList::countText(model), "4 left");
    CleanProgress progress = cleanProgress(
        "p1", true,
        {{"a", ItemStatus::done}, {"b", ItemStatus::failed}, {"c", ItemStatus::skipped}});
    // b failed, c was skipped earlier but is current now, d has no entry yet, and a is done.
    progress.totalItems = 4;
    // An earlier pass's status does not hide the item being worked on now.
    progress.currentItemID = "c";
    agent.reply<BMResult::CleanProgress>("cleanProgress", progress);
    // b failed and shows not cleaned; c shows working despite its skipped entry; d shows waiting.
    EXPECT_EQ(state(1), RowCleaning::notCleaned);
    EXPECT_EQ(state(2), RowCleaning::working);
    EXPECT_EQ(state(3), RowCleaning::waiting);
    EXPECT_EQ(ReviewList::countText(model), "3 left") << "the cleaned item has left the list";
}

TEST_F(CleanUpScreen, DockerRowsOfferLessAndSayWhatTheyAre) {
    const struct {
        DockerItem::Kind kind;
        const char* path;
        bool setAction;
    } cases[] = {
        {DockerItem::Kind::image, "Docker image", true},
        {DockerItem::Kind::container, "Stopped Docker container", true},
        {DockerItem::Kind::volume, "Docker volume, not attached to any container", true},
        {DockerItem::Kind::buildCache, "Docker build cache", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.path);
        const PlanItem item = docker("x", c.kind, 5);
        // For every Docker kind the third offer is off, and the second is off only for build
        // cache; a plain file gets all three.
        EXPECT_EQ(ReviewList::rowOffers(item), (ReviewList::RowOffers{true, c.setAction, false}));
        EXPECT_EQ(ItemRowTexts::displayPath(item, "/home/me"), c.path);
    }
    EXPECT_EQ(ReviewList::rowOffers(planItem("a", "/h/a", 1)),
              (ReviewList::RowOffers{true, true, true}));

    // The home folder is replaced by ~ only when a slash follows it, so the home folder itself and
    // /home/meg stay as they are.
    for (const auto& [path, shown] : std::vector<std::pair<std::string, std::string>>{
             {"/home/me/Library/Caches/x", "~/Library/Caches/x"},
             {"/home/me", "/home/me"},
             {"/home/meg/x", "/home/meg/x"}}) {
        EXPECT_EQ(ItemRowTexts::displayPath(planItem("a", path, 1), "/home/me"), shown);
    }
}

// The menu's entries as text: "-" for a separator, "When Cleaned[...]" with "*" on the checked entry.
std::string menuText(const std::vector<app::RowMenuEntry>& entries) {
    std::string text;
    for (const app::RowMenuEntry& entry : entries) {
        // Entries are joined with a bar, and submenus are written in brackets by the same
        // function.
        if (!text.empty()) text += " | ";
        if (entry.kind == app::RowMenuEntry::Kind::separator) {
            text += "-";
            continue;
        }
        text += entry.text;
        if (entry.checked) text += "*";
        if (!entry.children.empty()) text += "[" + menuText(entry.children) + "]";
    }
    return text;
}

TEST_F(CleanUpScreen, RowMenuOffersWhatTheRowWasGiven) {
    std::vector<std::string> calls;
    // Every callback records a call, so choosing a menu entry can be checked by what it appended.
    const auto fields = [&](PlanItem item) {
        return app::ItemRowFields{
            .item = std::move(item),
            .isSelected = false,
            .toggle = [&] { calls.push_back("toggle"); },
            .setPreference = [&](PreferenceAction a) { calls.push_back(std::string(a.raw())); },
            .action = ItemAction::delete_,
            .setAction = [&](ItemAction a) { calls.push_back(std::string(a.raw())); },
            .exclude = [&] { calls.push_back("exclude"); }};
    };
    const auto reveal = [&](const std::string& path) { calls.push_back("reveal " + path); };

    PlanItem file = planItem("f", "/h/old.dmg", 10, CleanCategory::installers);
    // An installer that cannot be rebuilt may move to the cloud, and its reason becomes the last
    // entry.
    file.regenerable = false;
    file.reason = "Installer you already ran";
    const auto menu = ItemRowTexts::rowMenu(fields(file), reveal);
    EXPECT_EQ(
        menuText(menu),
        "Show in Finder | - | When Cleaned[Delete* | Move to Trash | Quarantine | Move to Cloud] "
        "| - | Always Clean This | Never Clean This | Exclude from Scans | - | "
        "Installer you already ran");
    // Index 0 is Show in Finder, 2 is the When Cleaned submenu with Quarantine third, 5 is Never
    // Clean This and 6 is Exclude from Scans; separators sit at 1, 3 and 7.
    menu[0].choose();
    menu[2].children[2].choose();
    menu[5].choose();
    menu[6].choose();
    EXPECT_EQ(calls,
              (std::vector<std::string>{"reveal /h/old.dmg", "quarantine", "never", "exclude"}));

    EXPECT_EQ(menuText(ItemRowTexts::rowMenu(fields(planItem("c", "/h/c", 1)), reveal)),
              "Show in Finder | - | When Cleaned[Delete* | Move to Trash | Quarantine] | - | "
              "Always Clean This | "
              "Never Clean This | Exclude from Scans | - | reason")
        << "a cache cannot move to the cloud drive";
    // A Docker volume has no Show in Finder, and the expected menu has no preference or exclude
    // entries; it offers only Delete and Quarantine, and the check mark follows the row's action.
    app::ItemRowFields volume = fields(docker("v", DockerItem::Kind::volume, 1));
    volume.exclude = nullptr;
    volume.action = ItemAction::quarantine;
    EXPECT_EQ(menuText(ItemRowTexts::rowMenu(volume, reveal)),
              "- | When Cleaned[Delete | Quarantine*] | - | reason");

    // A row given only a toggle keeps Show in Finder and the reason.
    app::ItemRowFields plain{.item = planItem("p", "/h/p", 1), .toggle = [] {}};
    EXPECT_EQ(menuText(ItemRowTexts::rowMenu(plain, reveal)), "Show in Finder | - | reason");
    // A row waiting in a running clean has no menu at all.
    plain.cleaning = RowCleaning::waiting;
    EXPECT_TRUE(ItemRowTexts::rowMenu(plain, reveal).empty());
    EXPECT_DOUBLE_EQ(ItemRowTexts::opacity(RowCleaning::waiting), 0.55);
    EXPECT_DOUBLE_EQ(ItemRowTexts::opacity(RowCleaning::working), 1.0);

    PlanItem taught = planItem("t", "/h/t", 1);
    // A waiting state adds nothing to the spoken text.
    EXPECT_EQ(ItemRowTexts::accessibleText("t", taught, RowCleaning::waiting), "t");
    // Only a learned rule adds the learned mark; working adds Cleaning, and not cleaned is added
    // even for a user's own preference.
    taught.learning = LearningNote{LearningNote::Source::learnedRule, 0, 0, 1, "s"};
    EXPECT_EQ(ItemRowTexts::accessibleText("t", taught, std::nullopt),
              "t, Learned from your choices");
    EXPECT_EQ(ItemRowTexts::accessibleText("t", taught, RowCleaning::working),
              "t, Learned from your choices, Cleaning");
    taught.learning = LearningNote{LearningNote::Source::preference, 0, 0, 1, "s"};
    EXPECT_EQ(ItemRowTexts::accessibleText("t", taught, RowCleaning::notCleaned), "t, Not cleaned")
        << "a user's own rule is not a learned mark";
}

TEST_F(CleanUpScreen, ActionExplanationsAndDockerHelp) {
    EXPECT_EQ(ItemRowTexts::explanation(ItemAction::delete_, 7),
              "Deleted for good when you clean; the space is freed at once.");
    EXPECT_EQ(ItemRowTexts::explanation(ItemAction::trash, 7),
              "Moved to the Trash; the space is freed when you empty the Trash.");
    // The day count is quoted as given, even 0 or a negative number.
    for (const int days : {7, 30, 0, -2}) {
        EXPECT_EQ(ItemRowTexts::explanation(ItemAction::quarantine, days),
                  "Kept in quarantine for " + std::to_string(days) +
                      " days so you can restore it; the space is freed after that or when you "
                      "delete it in Quarantine.");
    }
    EXPECT_EQ(ItemRowTexts::explanation(ItemAction::cloud, 7),
              "Uploaded to tdDrive, then removed from this Mac; the space is freed at once and you "
              "can bring it back "
              "any time.");
    // Only a quarantined Docker item gets its own help text; in every other case the help is the
    // plain explanation.
    EXPECT_EQ(ItemRowTexts::actionHelp(ItemAction::quarantine, true, 30),
              "Left as it is in Docker for 30 days, then removed. Restore in Quarantine cancels "
              "the removal.");
    EXPECT_EQ(ItemRowTexts::actionHelp(ItemAction::delete_, true, 30),
              ItemRowTexts::explanation(ItemAction::delete_, 30));
    EXPECT_EQ(ItemRowTexts::actionHelp(ItemAction::quarantine, false, 30),
              ItemRowTexts::explanation(ItemAction::quarantine, 30));
}

TEST_F(CleanUpScreen, ScanAgainListsTheDefaultCategories) {
    const auto entries = ItemRowTexts::scanAgainEntries();
    // The list is Scan Everything, a separator, and then one entry per default category; large
    // files are never offered for rescan.
    ASSERT_EQ(entries.size(), 2 + ScanOptions::defaultCategories().size());
    EXPECT_EQ(entries[0], (app::ScanAgainEntry{"Scan Everything", std::nullopt, false}));
    EXPECT_TRUE(entries[1].separator);
    EXPECT_EQ(entries[2],
              (app::ScanAgainEntry{"Rescan App caches", CleanCategory::appCaches, false}));
    for (const auto& entry : entries) EXPECT_NE(entry.category, CleanCategory::largeFiles);
}

class Confirmation : public CleanUpScreen {
protected:
    std::string message() {
        return CleanConfirmation::message(
            model, Date::fromSecondsSince1970(1'800'000'000), [](Date date) {
                return "day " + std::to_string(date.microsecondsSince1970() / 1'000'000);
            });
    }
};

TEST_F(Confirmation, BarAndButtonFollowSelectionAndPhase) {
    scanTo(plan("p1", {planItem("c", "/h/c", 12'000)}));
    // 12'000 bytes show as 12 KB in the label and title.
    EXPECT_EQ(CleanConfirmation::cleanLabel(model), "Clean 12 KB");
    EXPECT_EQ(CleanConfirmation::selectedText(model), "1 selected");
    EXPECT_EQ(CleanConfirmation::title(model), "Clean 1 items, 12 KB?");
    EXPECT_EQ(
        message(),
        "Frees 12 KB now. These are caches and files apps and tools can download or rebuild.");
    EXPECT_TRUE(CleanConfirmation::cleanEnabled(model));

    // A scan over the shown plan leaves Clean enabled; only a running clean disables it.
    start(model.road().scan());
    EXPECT_TRUE(CleanConfirmation::cleanEnabled(model));
    startClean();
    EXPECT_FALSE(CleanConfirmation::cleanEnabled(model));
    agent.reply<BMResult::Operation>("clean", cleaned("op1", "p1", {{"c", ItemStatus::done}}));
    advance(700ms);
    agent.reply<BMResult::Plan>("getPlan", plan("p1", {planItem("c", "/h/c", 12'000)}));
    // The scan started above is still waiting for its startScan answer and finishes only now,
    // bringing plan p2 and the reviewing phase.
    agent.reply<BMResult::ScanProgress>("startScan", scanProgress(true, "p2"));
    agent.reply<BMResult::Plan>("getPlan", plan("p2", {planItem("c", "/h/c", 12'000)}));
    EXPECT_EQ(*model.road().phase(), CleanRoad::Phase::reviewing);
    EXPECT_TRUE(CleanConfirmation::cleanEnabled(model));

    // An empty selection disables Clean and shows Zero KB.
    model.road().selection().set({});
    EXPECT_FALSE(CleanConfirmation::cleanEnabled(model));
    EXPECT_EQ(CleanConfirmation::cleanLabel(model), "Clean Zero KB");
    EXPECT_EQ(CleanConfirmation::selectedText(model), "0 selected");
}

TEST_F(Confirmation, ScanEndingDuringACleanLeavesThePhaseToTheClean) {
    scanTo(plan("p1", {planItem("c", "/h/c", 12'000), planItem("d", "/h/d", 5)}));
    start(model.road().scan());
    startClean();
    // The clean request goes out while the scan is still pending.
    ASSERT_EQ(agent.pendingCount("clean"), 1u) << "sent while the scan runs";
    agent.reply<BMResult::ScanProgress>("startScan", scanProgress(true, "p2"));
    agent.reply<BMResult::Plan>(
        "getPlan", plan("p2", {planItem("c", "/h/c", 12'000), planItem("d", "/h/d", 5)}));
    // The scan's plan arrives during the clean, yet the phase stays cleaning while the content
    // shows the review.
    EXPECT_EQ(*model.road().phase(), CleanRoad::Phase::cleaning);
    EXPECT_EQ(ReviewList::content(model), ReviewList::Content::review);
    EXPECT_TRUE(model.road().rescanning()->empty());

    // When the clean fails, the phase goes back to reviewing and the scan's newer plan is kept.
    agent.fail("clean", BMError(BMErrorCode::planNotFound, "Plan p1 not found."));
    EXPECT_EQ(*model.road().phase(), CleanRoad::Phase::reviewing);
    EXPECT_EQ(model.road().plan()->value().id, "p2") << "the scan's plan stays";
}

TEST_F(Confirmation, LinesComeInTheirOrder) {
    PlanItem image = docker("img", DockerItem::Kind::image, 1'000'000);
    // The image's default action is quarantine, so it adds 1 MB to the 2 MB moved there and gets
    // its own Docker line.
    image.defaultAction = ItemAction::quarantine;
    PlanItem mail1 = planItem("m1", "/h/m1", 100);
    mail1.runningApp = "Safari";
    PlanItem mail2 = planItem("m2", "/h/m2", 100);
    mail2.runningApp = "Mail";
    PlanItem mail3 = planItem("m3", "/h/m3", 100);
    mail3.runningApp = "Mail";
    PlanItem quarantined = planItem("q", "/h/q", 2'000'000);
    PlanItem trashed = planItem("t", "/h/t", 3'000);
    PlanItem uploaded = planItem("u", "/h/u.dmg", 5'000'000'000, CleanCategory::installers);
    uploaded.regenerable = false;
    // All seven items count as selected: the three 100 byte items are deleted (300 bytes) and can
    // be rebuilt, so the first line uses the rebuild wording.
    scanTo(plan("p1", {image, mail1, mail2, mail3, quarantined, trashed, uploaded}));
    model.road().setAction(ItemAction::quarantine, quarantined);
    model.road().setAction(ItemAction::trash, trashed);
    model.road().setAction(ItemAction::cloud, uploaded);

    const std::string day7 = "day " + std::to_string(1'800'000'000 + 7 * 86'400);
    // Lines come in a fixed order: delete, Docker, quarantine, Trash, cloud, then the apps to
    // quit. Mail appears once even though two items name it, and it comes before Safari.
    EXPECT_EQ(
        message(),
        "Frees 300 bytes now. These are caches and files apps and tools can download or "
        "rebuild.\n\n"
        "1 Docker item(s) stay as they are in Docker for 7 days and are then removed, unless you "
        "restore them in Quarantine.\n\n"
        "Moves 3 MB to quarantine. It still takes space until " +
            day7 +
            ", or until you delete it in Quarantine; you can restore it until then.\n\n"
            "Moves 3 KB to the Trash. The space is freed when you empty the Trash.\n\n"
            "Uploads 5 GB to tdDrive, then removes it from this Mac. Bring it back any time from "
            "Cloud or with Undo.\n\n"
            "Quit these apps first: Mail, Safari.");

    // Changing the quarantine period changes both the quarantine date and the Docker days.
    model.settings().current().update(
        [](CleaningSettings& settings) { settings.quarantineDays = 30; });
    EXPECT_NE(message().find("until day " + std::to_string(1'800'000'000 + 30 * 86'400) + ","),
              std::string::npos);
    EXPECT_NE(message().find("Docker for 30 days"), std::string::npos);
}

TEST_F(Confirmation, DeletingWhatNothingRebuildsSaysItCannotBeRestored) {
    PlanItem file = planItem("f", "/h/f", 12'000, CleanCategory::userFiles);
    file.regenerable = false;
    PlanItem keptFile = planItem("k", "/h/k", 5, CleanCategory::userFiles);
    keptFile.regenerable = false;
    scanTo(plan("p1", {planItem("c", "/h/c", 1'000), file, keptFile}));
    // 1000 bytes of cache and the 12'000 byte file are deleted, 13 KB in all; because the file
    // cannot be rebuilt, the first line warns that deleted items cannot be restored.
    model.road().setAction(ItemAction::trash, keptFile);
    EXPECT_EQ(message(),
              "Frees 13 KB now. Deleted items cannot be restored.\n\n"
              "Moves 5 bytes to the Trash. The space is freed when you empty the Trash.");
    // Once the file goes to the Trash, only the cache's 1 KB is deleted, and the rebuild wording
    // returns.
    model.road().setAction(ItemAction::trash, file);
    EXPECT_EQ(message().substr(0, message().find("\n")),
              "Frees 1 KB now. These are caches and files apps and tools can download or rebuild.")
        << "only what is deleted counts";
    // With nothing selected for deletion, the delete line is left out entirely.
    model.road().selection().set({"k"});
    EXPECT_EQ(message(),
              "Moves 5 bytes to the Trash. The space is freed when you empty the Trash.");
}

TEST_F(Confirmation, NothingToSayLeavesTheMessageEmpty) {
    // A zero byte item frees nothing and moves nothing, so no line is written.
    scanTo(plan("p1", {planItem("z", "/h/z", 0)}));
    EXPECT_EQ(message(), "");
}

}  // namespace
}  // namespace tidora::testing
