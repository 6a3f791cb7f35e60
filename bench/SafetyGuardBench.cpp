// Evaluations per second of the safety policy for typical paths in a home folder.

#include <benchmark/benchmark.h>

#include <cstdlib>
#include <filesystem>

#include "SafetyGuard/SafetyGuard.h"

namespace {

using namespace tidora;

struct Home {
    Home() {
        std::string pattern =
            (std::filesystem::temp_directory_path() / "tidora-bench-XXXXXX").string();
        // mkdtemp creates the folder, and both parent folders really exist under this temporary
        // root.
        root = ::mkdtemp(pattern.data());
        std::filesystem::create_directories(root / "Library/Caches/com.example.app/data");
        std::filesystem::create_directories(root / "Documents/Projects/app");
    }
    ~Home() { std::filesystem::remove_all(root); }
    std::filesystem::path root;
};

// The guard is built once per case; only evaluate is timed, counted as one item per iteration.
void evaluate(benchmark::State& state, const char* relative) {
    const Home home;
    const SafetyGuard guard(SafetyPolicy::standard(home.root.string()));
    const std::string path = (home.root / relative).string();
    for (auto _ : state) benchmark::DoNotOptimize(guard.evaluate(path));
    state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations()));
}

BENCHMARK_CAPTURE(evaluate, cacheFile, "Library/Caches/com.example.app/data/blob.bin");
BENCHMARK_CAPTURE(evaluate, documentsFile, "Documents/Projects/app/report.pdf");
// The same folder as documentsFile, with a name holding precomposed accented letters, so names
// outside plain ASCII are timed.
BENCHMARK_CAPTURE(evaluate, composedName, "Documents/Projects/app/Caf\u00e9 r\u00e9sum\u00e9.pdf");

}  // namespace
