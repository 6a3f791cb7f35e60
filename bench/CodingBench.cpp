// Encoding and decoding a plan of 10,000 items, as a scan of a large home folder answers.

#include <benchmark/benchmark.h>

#include "BMCoding/BMCoding.h"
#include "BMProtocol/CleanPlan.h"

namespace {

using namespace tidora;

CleanPlan bigPlan(std::size_t count) {
    std::vector<PlanItem> items;
    items.reserve(count);
    const Date now = *Date::fromISO8601("2026-12-14T10:00:00Z");
    for (std::size_t i = 0; i < count; ++i) {
        const std::string name = "com.example.app" + std::to_string(i);
        items.push_back(PlanItem::make(std::to_string(100000000000 + i), "/home/me/Library/Caches/" + name, name,
                                       "app_caches", CleanCategory::appCaches, CleanTier::safe, Autonomy::auto_,
                                       ItemScope::eachChild, static_cast<std::int64_t>(i) * 4096, 12, now, true,
                                       false, std::nullopt, ItemAction::delete_, true,
                                       "Apps rebuild their caches when they need them.", std::nullopt));
    }
    return CleanPlan::make("PLAN1", now, now.addingSeconds(1800), 1.5, std::move(items), {});
}

void encodePlan(benchmark::State& state) {
    const CleanPlan plan = bigPlan(10'000);
    for (auto _ : state) benchmark::DoNotOptimize(BMCoding::encoder(false).encode(plan));
    state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations()) * 10'000);
}

void decodePlan(benchmark::State& state) {
    const std::string text = BMCoding::encoder(false).encode(bigPlan(10'000));
    for (auto _ : state) benchmark::DoNotOptimize(BMCoding::decoder().decode<CleanPlan>(text));
    state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations()) * 10'000);
}

BENCHMARK(encodePlan)->Unit(benchmark::kMillisecond);
BENCHMARK(decodePlan)->Unit(benchmark::kMillisecond);

}  // namespace
