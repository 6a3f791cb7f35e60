// The engine's disk usage over a generated home of about 1,000,000 files (the sizer benchmark's
// developer-home shape): the first request, which builds the three-level index, and a request after
// a clean removed one package folder, which re-measures only the changed folder's nearest recorded
// ancestor. A refresh must cost a small fraction of a build.
//
//   UsageBench [files] [Google Benchmark flags]
//
// The home is generated once per run by SizerBench --generate (built beside this program) in a
// temporary folder, and removed at the end: the refresh benchmark deletes folders in it.

#include <benchmark/benchmark.h>

#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>

#include "UsageHome.h"

namespace {

namespace fs = std::filesystem;
using namespace tidora;

fs::path generatedHome;
long generatedFiles = 1'000'000;

fs::path home() {
    if (generatedHome.empty())
        generatedHome = bench::generateUsageHome("tidora-usage-engine-bench", generatedFiles);
    return generatedHome;
}

std::unique_ptr<Engine> engineFor(const fs::path& root) { return bench::usageEngine(root); }

// One request on a fresh engine: the walk of the whole home.
void firstRequest(benchmark::State& state) {
    const fs::path root = home();
    std::int64_t files = 0;
    for (auto _ : state) {
        state.PauseTiming();
        auto engine = engineFor(root);
        state.ResumeTiming();
        const UsageNode node = engine->diskUsage().usage(root.string());
        files = node.fileCount;
        state.PauseTiming();
        engine.reset();
        state.ResumeTiming();
    }
    state.counters["files"] = static_cast<double>(files);
}
BENCHMARK(firstRequest)->Iterations(3)->Unit(benchmark::kMillisecond)->UseRealTime();

// After a clean deleted one package folder (four levels down) the next request re-measures its
// project's node_modules folder, the deepest recorded folder above it, and nothing else.
void requestAfterAClean(benchmark::State& state) {
    const fs::path root = home();
    auto engine = engineFor(root);
    engine->diskUsage().usage(root.string());
    int package = 0;
    std::int64_t files = 0;
    for (auto _ : state) {
        state.PauseTiming();
        const fs::path removed =
            root / "Projects/app1/node_modules" / ("pkg" + std::to_string(package++));
        fs::remove_all(removed);
        engine->diskUsage().noteChanges({removed.string()});
        state.ResumeTiming();
        files = engine->diskUsage().usage(root.string()).fileCount;
    }
    state.counters["files"] = static_cast<double>(files);
}
BENCHMARK(requestAfterAClean)->Iterations(20)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

int main(int argc, char** argv) {
    if (argc >= 2 && argv[1][0] != '-') {
        generatedFiles = std::atol(argv[1]);
        for (int i = 1; i + 1 < argc; ++i) argv[i] = argv[i + 1];
        --argc;
    }
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    std::error_code ignored;
    if (!generatedHome.empty()) fs::remove_all(generatedHome.parent_path(), ignored);
    return 0;
}
