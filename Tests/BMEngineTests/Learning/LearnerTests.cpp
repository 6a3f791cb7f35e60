/*
 * Checks the learner end to end: scenarios of decisions become DecisionEvent lists, Learner::model
 * folds them into per-pattern and per-rule evidence, and Learner::assess receives that evidence
 * with a fixed PlanItem; its selection, autonomy and note are compared with expected values. Other
 * tests inspect the model directly for decay, counting and newest-path rules. They also cover the
 * sorted list from patterns and the dates in restore notes under pinned ICU defaults. Every
 * scenario is judged at the same fixed `now`, so ages come only from each decision's daysAgo. The
 * last test runs assess on four threads against one shared model and expects the sequential
 * results.
 */
#include "BMEngine/Learning/Learner.h"

#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include <unicode/locid.h>
#include <unicode/timezone.h>

namespace tidora {
namespace {

using Source = LearningNote::Source;
using Weight = Learner::Weight;

// Dereferences the parsed date without a check, so only well-formed literals may be passed.
Date at(const char* iso) { return *Date::fromISO8601(iso); }

// Fixed clock for every model and assessment; restoredAgo(100) lands on Jun 1, 2025, the date the
// restored note in WorkedExamples prints.
const Date now = at("2025-09-09T12:00:00Z");
// Seconds per day, used to turn a Decision's daysAgo into a negative offset from now.
constexpr double day = 86'400;
// Pattern key of the item under test; events built without otherPattern carry it, and assess is
// asked about it, so those events form item-level evidence.
constexpr const char* itemKey = "~/library/caches/com.example.editor";
constexpr const char* ruleID = "app_caches";
// Interpolated into rule-level summaries such as "You usually clean Application caches (5 of 5)."
constexpr const char* ruleTitle = "Application caches";

// Pins the process's ICU locale and time zone, which the restored note's date follows.
class ScopedICUDefaults {
public:
    // Captures the current default locale and a caller-owned copy of the default zone before
    // replacing both, so the destructor can put them back; the locale status is not checked.
    ScopedICUDefaults(const char* locale, const char* zone)
        : m_locale(icu::Locale::getDefault()), m_zone(icu::TimeZone::createDefault()) {
        UErrorCode status = U_ZERO_ERROR;
        icu::Locale::setDefault(icu::Locale(locale), status);
        icu::TimeZone::adoptDefault(icu::TimeZone::createTimeZone(zone));
    }
    ~ScopedICUDefaults() {
        UErrorCode status = U_ZERO_ERROR;
        icu::Locale::setDefault(m_locale, status);
        // adoptDefault takes ownership, so the saved zone is released from the unique_ptr rather
        // than deleted by it.
        icu::TimeZone::adoptDefault(m_zone.release());
    }

private:
    icu::Locale m_locale;
    std::unique_ptr<icu::TimeZone> m_zone;
};

// One decision of a scenario: on the item's own pattern unless `otherPattern`, always of its rule.
struct Decision {
    double weight = 0;
    bool positive = false;
    bool restore = false;
    double daysAgo = 0;
    bool otherPattern = false;
};
// Brace initialization fills only weight and positive; restore, daysAgo and otherPattern stay
// zero, so these four decisions are made now, on the item's own pattern.
constexpr Decision chose{Weight::chose, true};
constexpr Decision accepted{Weight::accepted, true};
constexpr Decision unchecked{Weight::unchecked, false};
constexpr Decision leftAlone{Weight::leftAlone, false};
// A restore is never a positive decision; its age matters because an old enough restore stops
// counting, as the 100 and 200 day scenarios show.
Decision restoredAgo(double days) { return {Weight::restored, false, true, days}; }
Decision elsewhere(Decision d) {
    d.otherPattern = true;
    return d;
}
std::vector<Decision> times(int count, Decision d) { return std::vector<Decision>(count, d); }
// Takes the left list by value, so chains like times(3, x) + times(2, y) build a new vector
// without touching their operands.
std::vector<Decision> operator+(std::vector<Decision> a, const std::vector<Decision>& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

// Gives every event the same rule ID; each otherPattern decision gets its own key (other1, other2,
// …), so it feeds only the rule's evidence and never builds a second shared pattern. Every event
// also gets its own path.
std::vector<DecisionEvent> events(const std::vector<Decision>& decisions) {
    std::vector<DecisionEvent> list;
    // Counts from 1, so each suffix matches the decision's position in the list.
    int n = 0;
    for (const Decision& d : decisions) {
        ++n;
        const std::string key =
            d.otherPattern ? "~/library/caches/other" + std::to_string(n) : itemKey;
        list.push_back({now.addingSeconds(-d.daysAgo * day), key, ruleID,
                        "/home/me/x" + std::to_string(n), d.positive, d.weight, d.restore});
    }
    return list;
}

// Builds the one item every assessment sees; its ruleID matches the events', so rule-level
// evidence applies, and only selection and autonomy vary.
PlanItem item(bool selected, Autonomy autonomy = Autonomy::auto_) {
    return PlanItem{.id = "0123456789ab",
                    .path = "/home/me/Library/Caches/com.example.Editor",
                    .name = "com.example.Editor",
                    .ruleID = ruleID,
                    .category = CleanCategory::appCaches,
                    .tier = CleanTier::safe,
                    .autonomy = autonomy,
                    .scope = ItemScope::eachChild,
                    .sizeBytes = 4096,
                    .fileCount = 1,
                    .regenerable = true,
                    .isSymlink = false,
                    .defaultAction = ItemAction::delete_,
                    .selected = selected,
                    .reason = "Caches rebuild."};
}

// One expectation: the item's starting selection, the decisions, and the selection, autonomy and
// optional note that assess must return.
struct Scenario {
    const char* name;
    bool preselected;
    std::vector<Decision> decisions;
    bool selected;
    Autonomy autonomy;
    std::optional<LearningNote> note;  // confidence compared within 0.001
};

// Builds a fresh model for each scenario, always at now; if note presence differs, ASSERT_EQ
// returns from this helper and the later scenarios in the list go unchecked.
void expectScenarios(const std::vector<Scenario>& scenarios) {
    const Learner learner;
    for (const Scenario& s : scenarios) {
        SCOPED_TRACE(s.name);
        const auto model = learner.model(events(s.decisions), now);
        const auto result = learner.assess(item(s.preselected), itemKey, ruleTitle, model);
        EXPECT_EQ(result.selected, s.selected);
        EXPECT_EQ(result.autonomy, s.autonomy);
        ASSERT_EQ(result.note.has_value(), s.note.has_value());
        if (!s.note) continue;
        EXPECT_EQ(result.note->source, s.note->source);
        EXPECT_EQ(result.note->cleanedCount, s.note->cleanedCount);
        EXPECT_EQ(result.note->keptCount, s.note->keptCount);
        EXPECT_NEAR(result.note->confidence, s.note->confidence, 1e-3);
        EXPECT_EQ(result.note->summary, s.note->summary);
    }
}

TEST(Learner, WorkedExamples) {
    // Pinned because the restored note's summary carries a date formatted with the default locale
    // and zone.
    const ScopedICUDefaults usEnglish("en_US", "UTC");
    const auto confirm = Autonomy::confirm;
    const auto auto_ = Autonomy::auto_;
    // Read down the rows: two chose are not enough but three select an unselected item; four
    // rule-level cleanings leave it alone but five select it; a restore 100 days old forces
    // confirm and deselection, while one 200 days old no longer counts.
    expectScenarios({
        {"one unchecked",
         true,
         {unchecked},
         false,
         auto_,
         LearningNote{Source::learnedItem, 0, 1, 0.2, "You kept this 1 of 1 time."}},
        {"two chose", false, times(2, chose), false, auto_, std::nullopt},
        {"three chose", false, times(3, chose), true, auto_,
         LearningNote{Source::learnedItem, 3, 0, 0.888, "You cleaned this 3 of 3 times."}},
        {"three accepted", true, times(3, accepted), true, auto_,
         LearningNote{Source::learnedItem, 3, 0, 0.9347, "You cleaned this 3 of 3 times."}},
        {"five chose elsewhere", false, times(5, elsewhere(chose)), true, auto_,
         LearningNote{Source::learnedRule, 5, 0, 0.8,
                      "You usually clean Application caches (5 of 5)."}},
        {"four chose elsewhere", false, times(4, elsewhere(chose)), false, auto_, std::nullopt},
        {"four unchecked elsewhere", true, times(4, elsewhere(unchecked)), false, auto_,
         LearningNote{Source::learnedRule, 0, 4, 0.16,
                      "You usually keep Application caches (4 of 4)."}},
        {"restored 100 days ago",
         true,
         {restoredAgo(100)},
         false,
         confirm,
         LearningNote{
             Source::restored, 0, 0, 0,
             "You restored this after a clean on Jun 1, 2025 \u2014 Tidora will ask first."}},
        {"restored 200 days ago", true, {restoredAgo(200)}, true, auto_, std::nullopt},
    });
}

TEST(Learner, LeavesItemsAloneWithoutEnoughEvidence) {
    const auto auto_ = Autonomy::auto_;
    expectScenarios({
        {"two accepted: weight 1 below 1.5", true, times(2, accepted), true, auto_, std::nullopt},
        {"one chose: weight 1 below 1.5", false, {chose}, false, auto_, std::nullopt},
        // The rule level never confirms the current selection.
        {"rule cleans, item already selected", true, times(6, elsewhere(chose)), true, auto_,
         std::nullopt},
        {"rule keeps, item not selected", false, times(6, elsewhere(unchecked)), false, auto_,
         std::nullopt},
        // Restores weigh heavily but are not counted decisions of the rule.
        {"three kept and two restores elsewhere", true,
         times(3, elsewhere(unchecked)) + times(2, elsewhere(restoredAgo(1))), true, auto_,
         std::nullopt},
        {"item-level mean between the thresholds", false, times(2, chose) + times(1, leftAlone),
         false, auto_, std::nullopt},
    });

    // With no events at all, assess must echo the item's own selection and autonomy for both
    // selections and every autonomy, and add no note.
    const Learner learner;
    const Learner::Model empty = learner.model({}, now);
    for (const bool selected : {false, true}) {
        for (const Autonomy autonomy : Autonomy::allCases()) {
            const auto result = learner.assess(item(selected, autonomy), itemKey, ruleTitle, empty);
            EXPECT_EQ(result, (Learner::Assessment{selected, autonomy, std::nullopt}));
        }
    }
}

TEST(Learner, NotesCountCleansAndKeepsButNeverRestores) {
    const auto auto_ = Autonomy::auto_;
    // Note counts are whole decisions whatever their weight: a single weight-5 cleaning reads 1 of
    // 1, and the old restore on the rule adds to neither count, leaving 8 of 8.
    expectScenarios({
        {"one heavy cleaning",
         false,
         {Decision{5.0, true}},
         true,
         auto_,
         LearningNote{Source::learnedItem, 1, 0, 0.943, "You cleaned this 1 of 1 time."}},
        {"four chose, one left alone", false, times(4, chose) + times(1, leftAlone), true, auto_,
         LearningNote{Source::learnedItem, 4, 1, 0.8755, "You cleaned this 4 of 5 times."}},
        {"two unchecked, one accepted", true, times(2, unchecked) + times(1, accepted), false,
         auto_, LearningNote{Source::learnedItem, 1, 2, 0.176, "You kept this 2 of 3 times."}},
        {"eight chose and an old restore elsewhere", false,
         times(8, elsewhere(chose)) + times(1, elsewhere(restoredAgo(200))), true, auto_,
         LearningNote{Source::learnedRule, 8, 0, 0.808,
                      "You usually clean Application caches (8 of 8)."}},
    });
}

TEST(Learner, RestoreOverridesEveryOtherDecision) {
    const ScopedICUDefaults usEnglish("en_US", "UTC");
    // The note's date is that of the pattern's newest decision, whatever its kind.
    const std::vector<Decision> decisions =
        times(10, Decision{1, true, false, 40}) +
        std::vector<Decision>{restoredAgo(30), Decision{1, true, false, 2}};
    const Learner learner;
    const auto model = learner.model(events(decisions), now);
    // Ten cleanings 40 days ago, a restore 30 days ago and one cleaning 2 days ago: the note
    // counts 11 cleanings and nothing kept, dates the clean Sep 7 (now minus 2 days), and the item
    // ends unselected with confirm whatever autonomy it starts with.
    for (const Autonomy autonomy : Autonomy::allCases()) {
        const auto result = learner.assess(item(false, autonomy), itemKey, ruleTitle, model);
        EXPECT_EQ(result, (Learner::Assessment{
                              false, Autonomy::confirm,
                              LearningNote{Source::restored, 11, 0, 0,
                                           "You restored this after a clean on Sep 7, 2025 \u2014 "
                                           "Tidora will ask first."}}));
    }
}

TEST(Learner, RestoredNoteDateFollowsLocaleAndTimeZone) {
    const Learner learner;
    // restoredAgo(0) only builds the event; its date is then replaced, and it is still young
    // enough at now to yield a restored note.
    std::vector<DecisionEvent> list = events({restoredAgo(0)});
    list[0].date = at("2025-06-02T02:00:00Z");
    const auto model = learner.model(list, now);
    const auto summary = [&] {
        return learner.assess(item(true), itemKey, ruleTitle, model).note.value().summary;
    };
    {
        // In June New York is four hours behind UTC, so 02:00 on Jun 2 UTC prints as the evening
        // of Jun 1 in the US format.
        const ScopedICUDefaults newYork("en_US", "America/New_York");
        EXPECT_EQ(summary(),
                  "You restored this after a clean on Jun 1, 2025 \u2014 Tidora will ask first.");
    }
    {
        // Berlin is two hours ahead, so the date stays Jun 2, and the German locale prints it as
        // day.month.year.
        const ScopedICUDefaults berlin("de_DE", "Europe/Berlin");
        EXPECT_EQ(summary(),
                  "You restored this after a clean on 02.06.2025 \u2014 Tidora will ask first.");
    }
}

TEST(Learner, ModelDecaysSumsButNotCounts) {
    // Half-life of the decay in seconds, 90 times `day`; 360 days is four half-lives, hence the
    // sixteenth below.
    const double halfLife = 7'776'000;
    const auto event = [](double secondsAgo, bool positive, double weight, bool restore) {
        return DecisionEvent{
            now.addingSeconds(-secondsAgo), "k", "r", "/p", positive, weight, restore};
    };
    const Learner learner;
    const auto model = learner.model(
        {
            event(halfLife, true, 1, false),            // half
            event(360 * day, true, 1, false),           // a sixteenth
            event(-day, true, 1, false),                // from the future: in full
            event(2 * halfLife, false, 3, true),        // a quarter, no longer a restore
            event(2 * halfLife - 1, false, 3, true),    // still a restore
            event(0, false, Weight::leftAlone, false),  // kept
        },
        now);
    // Pattern "k" and rule "r" receive the same six events, so both evidences must agree on
    // decayed sums and on counts: the future event is counted at full weight, and the restore
    // exactly two half-lives old still adds decayed weight but counts as neither restore nor kept.
    for (const auto* evidence : {&model.byPattern.at("k"), &model.byRule.at("r")}) {
        EXPECT_NEAR(evidence->positive, 0.5 + 1.0 / 16 + 1, 1e-12);
        // The aged restore and the younger restore each add about 3 × 1/4; the trailing 0.25 is
        // the fresh left-alone event at full weight.
        EXPECT_NEAR(evidence->negative, 0.75 + 3 * std::exp2(-(2 * halfLife - 1) / halfLife) + 0.25,
                    1e-12);
        EXPECT_EQ(evidence->cleanedCount, 3);
        EXPECT_EQ(evidence->keptCount, 1);
        EXPECT_EQ(evidence->restoredCount, 1);
        EXPECT_DOUBLE_EQ(evidence->weight(), evidence->positive + evidence->negative);
    }
}

TEST(Learner, ModelKeepsNewestPathAndLastRuleID) {
    const Date newest = at("2025-09-01T00:00:00Z");
    const Date older = at("2025-08-01T00:00:00Z");
    const Learner learner;
    const auto model = learner.model(
        {
            {newest, "k", "r1", "/first", true, 1, false},
            {older, "k", "r2", "/older", true, 1, false},
            {newest, "k", "r1", "/same date, later", false, 2, false},
            {older, "k", "r3", "/older again", true, 1, false},
        },
        now);
    const Learner::Evidence& k = model.byPattern.at("k");
    // lastDate is the maximum date; among events with that date, the later one in the list
    // supplies lastPath, while ruleID follows the last event whatever its date.
    EXPECT_EQ(k.lastDate, newest);
    EXPECT_EQ(k.lastPath, "/same date, later");
    EXPECT_EQ(k.ruleID, "r3");
    EXPECT_EQ(k.cleanedCount, 3);
    EXPECT_EQ(k.keptCount, 1);

    // Each event also lands in its own rule's evidence, so three rule IDs give three rule entries,
    // each with its own newest path and counts.
    ASSERT_EQ(model.byRule.size(), 3u);
    EXPECT_EQ(model.byRule.at("r1").lastPath, "/same date, later");
    EXPECT_EQ(model.byRule.at("r1").cleanedCount, 1);
    EXPECT_EQ(model.byRule.at("r2").lastDate, older);
    EXPECT_EQ(model.byRule.at("r3").ruleID, "r3");

    // A default Evidence starts at a fixed date before the reference date and an empty path, so
    // any real event replaces both.
    const Learner::Evidence start;
    EXPECT_EQ(start.lastDate, Date::fromSecondsSinceReferenceDate(-63'114'076'800));
    EXPECT_EQ(start.lastPath, "");
}

TEST(Learner, PatternsListNewestFirstWithTheirConfidence) {
    const Learner learner;
    const auto model = learner.model(
        {
            {at("2025-07-01T00:00:00Z"), "old", "r1", "/old", true, 1, false},
            {at("2025-09-01T00:00:00Z"), "new", "r2", "/new-a", true, 1, false},
            {at("2025-09-01T00:00:00Z"), "new", "r2", "/new-b", false, 3, true},
            {at("2025-08-01T00:00:00Z"), "mid", "r1", "/mid", false, 2, false},
        },
        at("2025-09-01T00:00:00Z"));
    // The model's now equals the newest date, so "new" is undecayed: positive 1 and a restore
    // weight of 3 give (1+1)/(2+1+3) = 1/3. The list runs from newest to oldest lastDate; "mid"
    // has no positive weight and "old" no negative weight, which shortens their formulas.
    const auto list = learner.patterns(model);
    ASSERT_EQ(list.size(), 3u);
    const Learner::Evidence& mid = model.byPattern.at("mid");
    const Learner::Evidence& old = model.byPattern.at("old");
    EXPECT_EQ(list[0], (LearnedPattern{"new", "r2", "/new-b", 1, 0, 1, (1 + 1.0) / (2 + 1 + 3.0),
                                       at("2025-09-01T00:00:00Z")}));
    EXPECT_EQ(list[1].key, "mid");
    EXPECT_DOUBLE_EQ(list[1].confidence, 1 / (2 + mid.negative));
    EXPECT_EQ(list[1].keptCount, 1);
    EXPECT_EQ(list[2].key, "old");
    EXPECT_DOUBLE_EQ(list[2].confidence, (1 + old.positive) / (2 + old.positive));
    EXPECT_EQ(list[2].examplePath, "/old");

    // An empty model yields an empty list.
    EXPECT_TRUE(learner.patterns(learner.model({}, now)).empty());
}

TEST(LearnerThreads, ConcurrentAssessmentsEqualSequentialOnes) {
    const ScopedICUDefaults usEnglish("en_US", "UTC");
    // Three item-level and five rule-level cleanings plus fifty restored patterns of the same
    // rule, so assessments produce learned-item notes, restored notes with formatted dates, and a
    // no-evidence result for the key "new".
    std::vector<DecisionEvent> list = events(times(3, chose) + times(5, elsewhere(chose)));
    for (int i = 0; i < 50; ++i)
        list.push_back({now, "restored" + std::to_string(i), ruleID, "/r", false, 3, true});
    const Learner learner;
    const auto model = learner.model(list, now);
    std::vector<std::string> keys = {itemKey, "new"};
    for (int i = 0; i < 50; ++i) keys.push_back("restored" + std::to_string(i));

    const auto assessAll = [&] {
        std::vector<Learner::Assessment> results;
        for (const bool selected : {false, true}) {
            for (const auto& key : keys)
                results.push_back(learner.assess(item(selected), key, ruleTitle, model));
        }
        return results;
    };
    // The sequential run comes first and is the reference the threaded runs must reproduce.
    const auto expected = assessAll();
    std::vector<std::vector<Learner::Assessment>> results(4);
    std::vector<std::thread> threads;
    // Each thread writes only its own slot of results, and all threads are joined before any
    // comparison.
    for (auto& result : results) threads.emplace_back([&] { result = assessAll(); });
    for (auto& thread : threads) thread.join();
    for (const auto& result : results) EXPECT_EQ(result, expected);
}

}  // namespace
}  // namespace tidora
