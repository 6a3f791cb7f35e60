// User rules, the learning applied to new plans, the decisions a clean teaches, and the scan
// targets the engine computes without a scan.

#include <gtest/gtest.h>

#include "BMEngine/Learning/PatternKey.h"
#include "BMEngineTests/Scan/ScanTestSupport.h"
#include "EngineTestSupport.h"

namespace tidora {
namespace {

using namespace testing;

UserPreference rule(const std::string& path, PreferenceAction action) {
    return UserPreference{"r", path, action, Date(), std::nullopt};
}

TEST(EngineRules, TheLongestRuleAtOrAboveAPathDecides) {
    const std::vector<UserPreference> rules{rule("/a/b", PreferenceAction::never),
                                            rule("/a/b/C", PreferenceAction::always)};
    const struct {
        const char* path;
        std::optional<PreferenceAction> decided;
    } cases[] = {
        {"/a/b", PreferenceAction::never},
        {"/A/B/x", PreferenceAction::never},
        {"/a/b/c/d", PreferenceAction::always},
        {"/a/bc", std::nullopt},
        {"/a", std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.path);
        const auto found = Engine::preference(c.path, rules);
        EXPECT_EQ(found ? std::optional(found->action) : std::nullopt, c.decided);
    }
}

TEST(EngineRules, AlwaysRulesStopAtWhatIsNeverCleanedAndReplaceEachOther) {
    EngineHome home;
    home.file(".ssh/id_ed25519", 1);
    home.folder("Library/Caches/App");
    auto engine = home.engine();
    const std::string key = home.path(".ssh/id_ed25519").string();

    const UserPreference never = engine->setPreference(key, PreferenceAction::never, "keys");
    EXPECT_EQ(never.path, key);
    EXPECT_EQ(never.note, "keys");
    EXPECT_EQ(errorOf([&] { engine->setPreference(key, PreferenceAction::always, std::nullopt); }),
              BMError(BMErrorCode::invalidRequest,
                      "Tidora never cleans " + key + " (protected_path), so an 'always' rule cannot apply."));
    // A structural folder's contents may be cleaned.
    EXPECT_NO_THROW(engine->setPreference(home.path("Library/Caches").string(), PreferenceAction::always, std::nullopt));
    EXPECT_EQ(errorOf([&] { engine->setPreference("relative/path", PreferenceAction::never, std::nullopt); }).message,
              "Cannot use 'relative/path': Path must be absolute") << "the verdict's label";

    const UserPreference again = engine->setPreference(key, PreferenceAction::never, std::nullopt);
    EXPECT_NE(again.id, never.id);
    EXPECT_EQ(engine->preferences().size(), 2u);
    EXPECT_EQ(engine->removePreference(again.id).size(), 1u);
    EXPECT_EQ(errorOf([&] { engine->removePreference(again.id); }),
              BMError(BMErrorCode::preferenceNotFound, "No rule with id " + again.id));
}

TEST(EngineLearning, RulesDecideBeforeTheLearner) {
    EngineHome home;
    auto engine = home.engine();
    const Date now = home.clock.now();
    home.store->setPreference(home.path("Library/Caches").string(), PreferenceAction::never, std::nullopt, now);
    home.store->setPreference(home.path("Library/Caches/App").string(), PreferenceAction::always, std::nullopt, now);

    PlanItem always = home.planItem("Library/Caches/App/data", ItemAction::delete_, Autonomy::confirm);
    always.selected = false;
    PlanItem running = home.planItem("Library/Caches/App/running");
    running.runningApp = "com.example.app";
    const std::string lowered = home.path("library/caches/other").string();
    PlanItem never = home.planItem("Library/Caches/other");
    never.path = lowered;

    const auto result = engine->applyLearning({always, running, never}, {SkipNote{"/x", "y"}}, now);
    ASSERT_EQ(result.items.size(), 2u);
    const std::string summary = "Your rule: always clean ~/Library/Caches/App.";
    EXPECT_TRUE(result.items[0].selected);
    EXPECT_EQ(result.items[0].autonomy, Autonomy::confirm) << "a rule never grants automatic cleaning";
    EXPECT_EQ(result.items[0].reason, summary);
    EXPECT_EQ(result.items[0].learning, (LearningNote{LearningNote::Source::preference, 0, 0, 1.0, summary}));
    EXPECT_FALSE(result.items[1].selected) << "its application runs";
    EXPECT_EQ(result.items[1].reason, summary);
    EXPECT_EQ(result.skipped,
              (std::vector<SkipNote>{{"/x", "y"},
                                     {lowered, "kept by your rule (never clean " + home.path("Library/Caches").string() +
                                                   ")"}}));
}

TEST(EngineLearning, RestoredItemsLoseTheirAutomaticCleaning) {
    EngineHome home;
    auto engine = home.engine();
    const Date now = home.clock.now();
    const PlanItem item = home.planItem("Library/Caches/Thing");
    home.store->record({DecisionEvent{now, PatternKey::make(item.path, home.home().string()), item.ruleID, item.path,
                                      false, 3.0, true}},
                       std::nullopt, ClientKind::app);
    PlanItem untouched = item;
    untouched.ruleID = "app.data";
    const auto result = engine->applyLearning({item, untouched}, {}, now);
    EXPECT_EQ(result.items[0].autonomy, Autonomy::confirm);
    ASSERT_TRUE(result.items[0].learning);
    EXPECT_EQ(result.items[0].learning->source, LearningNote::Source::restored);
    EXPECT_EQ(result.items[0].reason, result.items[0].learning->summary);
    EXPECT_EQ(result.items[1], untouched) << "learning leaves app data alone";
}

TEST(EngineLearning, ACleanTeachesWhatWasDoneAndWhatWasLeft) {
    EngineHome home;
    auto engine = home.engine();
    std::vector<PlanItem> items;
    for (const char* name : {"a", "b", "failed", "reviewed", "ignored"}) items.push_back(home.planItem(std::string("Library/Caches/") + name));
    items[1].selected = false;
    PlanItem picked = home.planItem("Documents/picked");
    picked.ruleID = "user.files";
    items.push_back(picked);
    const CleanPlan plan = CleanPlan::make("p", Date(), Date(), 0, items, {});

    CleanRequest cleaned = request("p", {items[0].id, items[1].id, items[2].id, picked.id});
    cleaned.reviewedItemIDs = std::vector<std::string>{items[3].id};
    auto outcome = [&](const PlanItem& item, ItemStatus status) {
        return OperationItem{item.id, item.path, item.ruleID, item.category, item.scope, item.sizeBytes,
                             ItemAction::delete_, status, std::nullopt, std::nullopt};
    };
    const OperationSummary summary = OperationSummary::make(
        "op", Date(), cli, "p", false,
        {outcome(items[0], ItemStatus::done), outcome(items[1], ItemStatus::done),
         outcome(items[2], ItemStatus::failed), outcome(picked, ItemStatus::done)});

    const struct {
        ClientKind actor;
        double factor;
    } cases[] = {{ClientKind::cli, 1.0}, {ClientKind::mcp, 0.3}};
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.actor.raw()));
        const auto events = engine->decisions(cleaned, plan, summary, c.actor);
        ASSERT_EQ(events.size(), 3u);
        EXPECT_TRUE(events[0].positive);
        EXPECT_DOUBLE_EQ(events[0].weight, 0.5 * c.factor);
        EXPECT_DOUBLE_EQ(events[1].weight, 1.0 * c.factor);
        EXPECT_FALSE(events[2].positive);
        EXPECT_DOUBLE_EQ(events[2].weight, 2.0 * c.factor);
        EXPECT_EQ(events[2].path, items[3].path);
        EXPECT_EQ(events[2].patternKey, PatternKey::make(items[3].path, home.home().string()));
        EXPECT_EQ(events[2].date, home.clock.now());
    }
}

TEST(EngineLearning, PatternsAreListedAndForgotten) {
    EngineHome home;
    auto engine = home.engine();
    const Date now = home.clock.now();
    home.store->record({DecisionEvent{now, "~/a", "r", "/a", true, 1, false},
                        DecisionEvent{now, "~/b", "r", "/b", true, 1, false},
                        DecisionEvent{now.addingSeconds(-31'200'000), "~/old", "r", "/old", true, 1, false}},
                       std::nullopt, ClientKind::app);
    EXPECT_EQ(engine->learnedPatterns(0).size(), 1u);
    EXPECT_EQ(engine->learnedPatterns(10).size(), 2u) << "decisions older than 360 days do not count";
    const auto left = engine->forget("~/a");
    ASSERT_EQ(left.size(), 1u);
    EXPECT_EQ(left[0].key, "~/b");
}

TEST(EngineTargets, ProjectArtefactsSayHowLongTheirProjectRested) {
    EngineHome home;
    const std::int64_t today = static_cast<std::int64_t>(home.clock.now().secondsSince1970());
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
        setModified(manifest, today - c.daysAgo * 86'400 - 60);
    }
    auto engine = home.engine();
    CleaningSettings settings;
    settings.staleProjectDays = 30;
    const auto targets = engine->projectTargets(home.clock.now(), nullptr, settings);
    ASSERT_EQ(targets.size(), 3u);

    std::vector<PlanItem> items;
    for (const auto& c : cases) {
        const std::string path = home.path(std::string("Code/") + c.project + "/node_modules").string();
        const auto target = std::find_if(targets.begin(), targets.end(), [&](const auto& t) { return t.path == path; });
        ASSERT_NE(target, targets.end()) << c.project;
        EXPECT_EQ(target->rule, BuiltinRules::projectArtifacts());
        EXPECT_EQ(target->displayName, std::string(c.project) + " \u00b7 npm packages");
        EXPECT_EQ(*target->reason, "npm packages of " + std::string(c.project) +
                                       ". Rebuilt by the project's tools; never git-tracked. " + c.wording);
        PlanItem item = home.planItem(std::string("Code/") + c.project + "/node_modules");
        item.ruleID = BuiltinRules::projectArtifacts().id;
        item.selected = !c.selected;
        items.push_back(item);
    }
    engine->preselectInactiveProjects(items, home.clock.now(), 30);
    for (std::size_t i = 0; i < items.size(); ++i) EXPECT_EQ(items[i].selected, cases[i].selected) << cases[i].project;
}

TEST(EngineTargets, DockerObjectsBecomeItemsOrOneNote) {
    EngineHome home;
    DockerFinder::RunResult answer{0,
                                   R"({"Images":[{"ID":"sha256:aaaaaaaaaaaa1111","Repository":"postgres","Tag":"16",)"
                                   R"("Containers":"0","Size":"400MB"}],"Volumes":[{"Name":"shop_db","Links":"0",)"
                                   R"("Size":"3MB"}]})",
                                   ""};
    home.docker = DockerFinder(home.home().string(), std::string("/usr/bin/docker"),
                               [&](const std::string&, const std::vector<std::string>&) { return answer; });
    auto engine = home.engine();
    const Engine::DockerScan found = engine->dockerItems(nullptr);
    ASSERT_EQ(found.items.size(), 2u);
    EXPECT_TRUE(found.notes.empty());
    for (const PlanItem& item : found.items) {
        ASSERT_TRUE(item.docker);
        EXPECT_EQ(item.id, Scanner::itemID(item.path));
        EXPECT_EQ(item.category, CleanCategory::developer);
        EXPECT_EQ(item.fileCount, 0);
        const bool volume = item.docker->kind == DockerItem::Kind::volume;
        EXPECT_EQ(item.defaultAction, volume ? ItemAction::quarantine : ItemAction::delete_);
        EXPECT_EQ(item.ruleID, volume ? "docker.volume" : "docker.image");
        EXPECT_EQ(item.autonomy, item.selected ? Autonomy::auto_ : Autonomy::confirm);
    }

    answer = DockerFinder::RunResult{1, "", "Cannot connect to the Docker daemon"};
    const Engine::DockerScan stopped = engine->dockerItems(nullptr);
    EXPECT_TRUE(stopped.items.empty());
    EXPECT_EQ(stopped.notes, (std::vector<SkipNote>{{"Docker", "Docker is not running (Cannot connect to the Docker "
                                                               "daemon). Start Docker Desktop or OrbStack to include "
                                                               "images and volumes."}}));
}

TEST(EngineTargets, QuarantineForReviewTakesOnlyConfirmedDeletions) {
    EngineHome home;
    PlanItem confirmDelete = home.planItem("a", ItemAction::delete_, Autonomy::confirm);
    PlanItem autoDelete = home.planItem("b", ItemAction::delete_, Autonomy::auto_);
    PlanItem confirmTrash = home.planItem("c", ItemAction::trash, Autonomy::confirm);
    PlanItem buildCache = home.planItem("d", ItemAction::delete_, Autonomy::confirm);
    buildCache.docker = DockerItem{DockerItem::Kind::buildCache, "cache"};
    CleaningSettings settings;
    settings.quarantineReviewItems = true;
    const auto items = EngineTestAccess::applyCleaningSettings({confirmDelete, autoDelete, confirmTrash, buildCache}, settings);
    EXPECT_EQ(items[0].defaultAction, ItemAction::quarantine);
    EXPECT_EQ(items[1].defaultAction, ItemAction::delete_);
    EXPECT_EQ(items[2].defaultAction, ItemAction::trash);
    EXPECT_EQ(items[3].defaultAction, ItemAction::delete_);
}

TEST(EngineTargets, UsageChangesWaitOnlyForAnIndex) {
    EngineHome home;
    auto engine = home.engine();
    engine->noteUsageChanges({"/a"});
    EXPECT_TRUE(EngineTestAccess::usageChanges(*engine).empty());
}

}  // namespace
}  // namespace tidora
