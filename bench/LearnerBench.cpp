// The learner over a long history: a model from 100,000 decisions (a year of daily cleans) and the
// assessment of a 10,000-item plan with it; goal: under 200 ms together. Also the pattern keys of
// that plan's paths, which the engine computes before assessing.

#include <benchmark/benchmark.h>

#include <random>
#include <string>
#include <vector>

#include "BMEngine/Learning/Learner.h"
#include "BMEngine/Learning/PatternKey.h"

namespace {

using namespace tidora;

// A fixed reference time, so the decisions' ages and the model's reading of them do not depend on
// when the benchmark runs.
const Date now = *Date::fromISO8601("2025-09-09T12:00:00Z");
// 20,000 patterns over 100,000 decisions give each pattern about five decisions on average; plan
// patterns at or above this count are never drawn by the history.
constexpr int patternCount = 20'000;
constexpr int ruleCount = 60;

// Sixty rules cycle over the patterns: pattern 61 and pattern 1 both give "rule.1".
std::string ruleOf(int pattern) { return "rule." + std::to_string(pattern % ruleCount); }
// The vendor part repeats every 997 patterns while the Cache- suffix stays unique: pattern 1000
// gives ".../com.vendor3.app/Cache-1000".
std::string pathOf(int pattern) {
    return "/home/me/Library/Caches/com.vendor" + std::to_string(pattern % 997) + ".app/Cache-" +
           std::to_string(pattern);
}

// Oldest first, as the history returns them, spread over the 360 days the engine reads.
std::vector<DecisionEvent> history(int count) {
    // The fixed seed makes the history identical on every run, so timings from separate runs
    // compare.
    std::mt19937 random(7);
    std::uniform_int_distribution<int> pattern(0, patternCount - 1);
    std::uniform_int_distribution<int> kind(0, 99);
    std::vector<DecisionEvent> list;
    list.reserve(count);
    for (int i = 0; i < count; ++i) {
        const int p = pattern(random);
        const int k = kind(random);
        // The age in seconds falls linearly from 31,104,000 (360 days) for i = 0 to 311.04 for the
        // last of 100,000 decisions, which keeps the list oldest first.
        const double age = 31'104'000.0 * (count - i) / count;
        // k in 0..99 splits the decisions: 0–49 accepted and 50–69 chose (the positive 70%), 70–84
        // unchecked, 85–97 left alone, and 98–99 restored (2%, which also sets the restore flag).
        const bool positive = k < 70;
        const bool restore = k >= 98;
        const double weight = k < 50   ? Learner::Weight::accepted
                              : k < 70 ? Learner::Weight::chose
                              : k < 85 ? Learner::Weight::unchecked
                              : k < 98 ? Learner::Weight::leftAlone
                                       : Learner::Weight::restored;
        const std::string path = pathOf(p);
        list.push_back({now.addingSeconds(-age), PatternKey::make(path, "/home/me"), ruleOf(p),
                        path, positive, weight, restore});
    }
    return list;
}

struct Plan {
    std::vector<PlanItem> items;
    std::vector<std::string> keys;
};

// Half the items are of patterns the history knows, half are new.
Plan plan(int count) {
    Plan plan;
    for (int i = 0; i < count; ++i) {
        // Even i reuse pattern i, which lies inside the history's range because i < 10,000 <
        // 20,000. Odd i map past patternCount, so i = 3 gives 20,003, which the history never
        // draws.
        const int p = i % 2 == 0 ? i : patternCount + i;
        const std::string path = pathOf(p);
        // Two of every three items start selected (i % 3 != 0), so assessments begin from both
        // states.
        plan.items.push_back(PlanItem{.id = std::to_string(i),
                                      .path = path,
                                      .name = "Cache",
                                      .ruleID = ruleOf(p),
                                      .category = CleanCategory::appCaches,
                                      .tier = CleanTier::safe,
                                      .autonomy = Autonomy::auto_,
                                      .scope = ItemScope::eachChild,
                                      .sizeBytes = 4096,
                                      .fileCount = 1,
                                      .regenerable = true,
                                      .isSymlink = false,
                                      .defaultAction = ItemAction::delete_,
                                      .selected = i % 3 != 0,
                                      .reason = "Apps rebuild their caches."});
        // Keys are computed once, outside any timing, as the engine does before assessing;
        // assessAll pairs keys[i] with items[i], so both vectors must stay the same length.
        plan.keys.push_back(PatternKey::make(path, "/home/me"));
    }
    return plan;
}

// Returns how many items the learner leaves selected, so DoNotOptimize keeps a result that depends
// on every assessment.
int assessAll(const Learner& learner, const Plan& plan, const Learner::Model& model) {
    int selected = 0;
    for (std::size_t i = 0; i < plan.items.size(); ++i) {
        selected +=
            learner.assess(plan.items[i], plan.keys[i], "Application caches", model).selected ? 1
                                                                                              : 0;
    }
    return selected;
}

void buildModel(benchmark::State& state) {
    const auto decisions = history(100'000);
    const Learner learner;
    // Only the model build is timed; generating the history happens before the loop.
    for (auto _ : state) benchmark::DoNotOptimize(learner.model(decisions, now));
    state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations()) * 100'000);
}

void assessPlan(benchmark::State& state) {
    const Learner learner;
    // The model is built once, outside the loop, so only the 10,000 assessments are timed.
    const auto model = learner.model(history(100'000), now);
    const Plan items = plan(10'000);
    for (auto _ : state) benchmark::DoNotOptimize(assessAll(learner, items, model));
    state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations()) * 10'000);
}

// The goal: both steps of one plan.
void buildModelAndAssessPlan(benchmark::State& state) {
    const auto decisions = history(100'000);
    const Plan items = plan(10'000);
    const Learner learner;
    // Rebuilds the model on every iteration, so one iteration is a whole plan's cost, the figure
    // set against the 200 ms goal.
    for (auto _ : state)
        benchmark::DoNotOptimize(assessAll(learner, items, learner.model(decisions, now)));
}

void patternKeysOfPlan(benchmark::State& state) {
    std::vector<std::string> paths;
    for (int i = 0; i < 10'000; ++i)
        paths.push_back(pathOf(i) + "/3F2504E0-4F89-11D3-9A0C-0305E82C3301");
    for (auto _ : state) {
        for (const auto& path : paths) benchmark::DoNotOptimize(PatternKey::make(path, "/home/me"));
    }
    state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations()) * 10'000);
}

BENCHMARK(buildModel)->Unit(benchmark::kMillisecond);
BENCHMARK(assessPlan)->Unit(benchmark::kMillisecond);
BENCHMARK(buildModelAndAssessPlan)->Unit(benchmark::kMillisecond);
BENCHMARK(patternKeysOfPlan)->Unit(benchmark::kMillisecond);

}  // namespace
