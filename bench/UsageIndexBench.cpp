// The disk-usage index's build and refresh speed. Without arguments: Google Benchmark figures over a
// generated tree of about 20,000 files. With arguments it serves bench/usage-vs-peers.sh:
//   UsageIndexBench --build <folder> [depth] [threads]   prints "<bytes> <files>" of the root after one build
// (the 1,000,000-file tree itself comes from SizerBench --generate).

#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>

#include "BMEngine/Disk/DiskUsageIndex.h"
#include "SafetyGuard/SafetyGuard.h"

namespace {

namespace fs = std::filesystem;
using tidora::Date;
using tidora::DiskUsageIndex;

// Made on first use, removed at the end of the run.
fs::path generatedTree;

// Projects of packages with folders of small files, four levels deep.
const fs::path& smallTree() {
    if (generatedTree.empty()) {
        std::string pattern = (fs::temp_directory_path() / "tidora-usage-bench-XXXXXX").string();
        const fs::path made = ::mkdtemp(pattern.data());
        const std::string content(3000, 'x');
        for (int project = 0; project < 10; ++project) {
            for (int package = 0; package < 40; ++package) {
                const fs::path folder = made / ("project" + std::to_string(project)) /
                                        "node_modules" / ("pkg" + std::to_string(package)) / "lib";
                fs::create_directories(folder);
                for (int file = 0; file < 50; ++file)
                    std::ofstream(folder / ("f" + std::to_string(file))) << content;
            }
        }
        generatedTree = made;
    }
    return generatedTree;
}

void buildIndex(benchmark::State& state) {
    const std::string root = smallTree().string();
    for (auto _ : state) {
        benchmark::DoNotOptimize(
            DiskUsageIndex::build(root, 3, Date::now(), static_cast<int>(state.range(0))));
    }
    state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations()) * 20000);
}
BENCHMARK(buildIndex)->Arg(1)->Arg(8)->Unit(benchmark::kMillisecond)->UseRealTime();

// A refresh after one package changed: one level-3 folder re-measured.
void refreshIndex(benchmark::State& state) {
    const std::string root = smallTree().string();
    const DiskUsageIndex index = DiskUsageIndex::build(root, 3, Date::now());
    const std::vector<std::string> changed{root + "/project3/node_modules/pkg7/lib/f3"};
    for (auto _ : state) benchmark::DoNotOptimize(index.refreshed(changed));
}
BENCHMARK(refreshIndex)->Unit(benchmark::kMicrosecond);

}  // namespace

int main(int argc, char** argv) {
    if (argc >= 3 && std::strcmp(argv[1], "--build") == 0) {
        const std::string root = argv[2];
        const int depth = argc >= 4 ? std::atoi(argv[3]) : 3;
        const DiskUsageIndex index =
            DiskUsageIndex::build(root, depth, Date::now(), argc >= 5 ? std::atoi(argv[4]) : 0);
        const tidora::SafetyGuard guard(tidora::SafetyPolicy::standard(root));
        const auto top = index.node(index.root(), guard);
        std::printf("%lld %lld\n", top ? static_cast<long long>(top->sizeBytes) : 0LL,
                    top ? static_cast<long long>(top->fileCount) : 0LL);
        return 0;
    }
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    std::error_code ignored;
    if (!generatedTree.empty()) fs::remove_all(generatedTree, ignored);
    return 0;
}
