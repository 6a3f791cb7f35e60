// Encoding and decoding a plan of 10,000 items, as a scan of a large home folder answers.

#include <benchmark/benchmark.h>

#include "BMCoding/BMCoding.h"
#include "BMProtocol/CleanPlan.h"
#include "BigPlan.h"

namespace {

using namespace tidora;

void encodePlan(benchmark::State& state) {
    const CleanPlan plan = bench::bigPlan(10'000);
    for (auto _ : state) benchmark::DoNotOptimize(BMCoding::encoder(false).encode(plan));
    state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations()) * 10'000);
}

void decodePlan(benchmark::State& state) {
    const std::string text = BMCoding::encoder(false).encode(bench::bigPlan(10'000));
    for (auto _ : state) benchmark::DoNotOptimize(BMCoding::decoder().decode<CleanPlan>(text));
    state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations()) * 10'000);
}

BENCHMARK(encodePlan)->Unit(benchmark::kMillisecond);
BENCHMARK(decodePlan)->Unit(benchmark::kMillisecond);

}  // namespace
