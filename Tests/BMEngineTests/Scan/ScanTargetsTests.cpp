// The searches a scan runs besides its rules: project artefacts with their wording and
// pre-selection, and Docker objects.

#include "BMEngine/Scan/ScanTargets.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>

#include "BMEngine/Rules/BuiltinRules.h"
#include "BMEngineTests/Execute/FixtureHome.h"
#include "BMEngineTests/Scan/ScanTestSupport.h"

namespace tidora {
namespace {

using namespace testing;

// A home folder and the searches over it, with no Docker program unless a test gives one.
struct TargetsHome : FixtureHome {
    // Rounded down to whole seconds, like the times the tests set on files.
    Date now = Date::fromSecondsSince1970(std::floor(Date::now().secondsSince1970()));
    // A test sets this to give targets() its own DockerFinder.
    std::optional<DockerFinder> docker;

    ScanTargets targets() const {
        // No application runs and none is located, so results depend on the files in the home
        // alone.
        return ScanTargets{
            .home = home().string(),
            .trash = trash().string(),
            .inventory = AppInventory({(home() / "Applications").string()}),
            .docker = docker ? *docker : DockerFinder(home().string(), std::string()),
            .runningApps = [] { return std::set<std::string>{}; },
            .appLocator = [](const std::vector<std::string>&) { return std::set<std::string>{}; }};
    }
    // A whole-scope plan item for a path relative to the home.
    PlanItem planItem(const std::string& relative) const {
        return item(relative, ItemScope::whole);
    }
};

TEST(ScanTargets, ProjectArtefactsSayHowLongTheirProjectRested) {
    TargetsHome home;
    const std::int64_t today = static_cast<std::int64_t>(home.now.secondsSince1970());
    const struct {
        const char* project;
        std::int64_t daysAgo;
        const char* wording;
        bool selected;
    } cases[] = {
        {"fresh", 0, "Project changed today \u2014 you may still need it.", false},
        {"recent", 3, "Project changed 3 days ago \u2014 you may still need it.", false},
        {"stale", 45, "Project untouched for 45 days.", true},
    };
    for (const auto& c : cases) {
        const std::string root = std::string("Code/") + c.project;
        home.file(root + "/node_modules/x/index.js", 10);
        const auto manifest = home.file(root + "/package.json", 10);
        // Each manifest is dated daysAgo days and one more minute back, e.g. 45 days gives today
        // minus 3,888,060 s.
        setModified(manifest, today - c.daysAgo * 86'400 - 60);
    }
    CleaningSettings settings;
    // With a 30-day threshold, the projects at 0 and 3 days count as recent and the one at 45 days
    // as stale.
    settings.staleProjectDays = 30;
    const ScanTargets::Projects projects = home.targets().projects(home.now, nullptr, settings);
    const auto& targets = projects.targets;
    ASSERT_EQ(targets.size(), 3u);

    std::vector<PlanItem> items;
    for (const auto& c : cases) {
        const std::string path =
            home.path(std::string("Code/") + c.project + "/node_modules").string();
        const auto target = std::find_if(targets.begin(), targets.end(),
                                         [&](const auto& t) { return t.path == path; });
        ASSERT_NE(target, targets.end()) << c.project;
        EXPECT_EQ(target->rule, BuiltinRules::projectArtifacts());
        EXPECT_EQ(target->displayName, std::string(c.project) + " \u00b7 npm packages");
        // The reason joins a fixed description with wording that depends on how long the project's
        // manifest has gone unchanged.
        EXPECT_EQ(*target->reason, "npm packages of " + std::string(c.project) +
                                       ". Rebuilt by the project's tools; never git-tracked. " +
                                       c.wording);
        PlanItem item = home.planItem(std::string("Code/") + c.project + "/node_modules");
        item.ruleID = BuiltinRules::projectArtifacts().id;
        // Each item starts with the opposite of the expected selection, so the check shows
        // preselectInactiveProjects sets it both ways.
        item.selected = !c.selected;
        items.push_back(item);
    }
    ScanTargets::preselectInactiveProjects(items, projects, home.now, 30);
    for (std::size_t i = 0; i < items.size(); ++i)
        EXPECT_EQ(items[i].selected, cases[i].selected) << cases[i].project;
}

// The Trash is no place to look for large files, also where the data home puts it in plain sight.
TEST(ScanTargets, LargeFilesLeaveTheTrashAlone) {
    TargetsHome home;
    home.file("Movies/film.mkv", 200'000);
    home.file("data/Trash/files/old.iso", 200'000);
    home.file("data/Other/kept.iso", 200'000);
    ScanTargets targets = home.targets();
    // The Trash is moved to data/Trash, so old.iso beneath it must be skipped while kept.iso
    // beside it is found.
    targets.trash = home.path("data/Trash").string();
    ScanOptions options;
    // All three files are 200,000 bytes, above the 100,000 limit, so only where they lie decides.
    options.largeFileMinBytes = 100'000;
    std::vector<std::string> found;
    for (const auto& target : targets.largeFiles(options, home.now, nullptr, {})) {
        found.push_back(target.path);
    }
    std::sort(found.begin(), found.end());
    EXPECT_EQ(found, (std::vector<std::string>{home.path("Movies/film.mkv").string(),
                                               home.path("data/Other/kept.iso").string()}));
}

TEST(ScanTargets, DockerObjectsBecomeItemsOrOneNote) {
    TargetsHome home;
    // A zero exit status, JSON output listing one image and one volume, and no error text.
    DockerFinder::RunResult answer{
        0,
        R"({"Images":[{"ID":"sha256:aaaaaaaaaaaa1111","Repository":"postgres","Tag":"16",)"
        R"("Containers":"0","Size":"400MB"}],"Volumes":[{"Name":"shop_db","Links":"0",)"
        R"("Size":"3MB"}]})",
        ""};
    home.docker =
        DockerFinder(home.home().string(), std::string("/usr/bin/docker"),
                     [&](const std::string&, const std::vector<std::string>&) { return answer; });
    const ScanTargets::DockerScan found = home.targets().dockerItems(nullptr);
    ASSERT_EQ(found.items.size(), 2u);
    EXPECT_TRUE(found.notes.empty());
    for (const PlanItem& item : found.items) {
        ASSERT_TRUE(item.docker);
        // Item ids are derived from the item's path by Scanner::itemID.
        EXPECT_EQ(item.id, Scanner::itemID(item.path));
        EXPECT_EQ(item.category, CleanCategory::developer);
        EXPECT_EQ(item.fileCount, 0);
        const bool volume = item.docker->kind == DockerItem::Kind::volume;
        // Volumes default to quarantine and images to delete; autonomy is auto_ for selected items
        // and confirm for the rest.
        EXPECT_EQ(item.defaultAction, volume ? ItemAction::quarantine : ItemAction::delete_);
        EXPECT_EQ(item.ruleID, volume ? "docker.volume" : "docker.image");
        EXPECT_EQ(item.autonomy, item.selected ? Autonomy::auto_ : Autonomy::confirm);
    }

    // A failing status with error text gives no items and a single note quoting that text.
    answer = DockerFinder::RunResult{1, "", "Cannot connect to the Docker daemon"};
    const ScanTargets::DockerScan stopped = home.targets().dockerItems(nullptr);
    EXPECT_TRUE(stopped.items.empty());
    EXPECT_EQ(stopped.notes,
              (std::vector<SkipNote>{{"Docker",
                                      "Docker is not running (Cannot connect to the Docker "
                                      "daemon). Start Docker Desktop or OrbStack to include "
                                      "images and volumes."}}));
}

}  // namespace
}  // namespace tidora
