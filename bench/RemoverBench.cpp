// The remover against `rm -rf`, and the cost of quarantining many items. Without arguments:
// Google Benchmark figures (a 100,000-file tree removed by the remover, with and without a
// progress callback, and by `rm -rf`, each on a fresh copy; 10,000 top-level items quarantined, of
// one small file each and of twenty files each). With arguments it serves bench/remover-vs-rm.sh:
//   RemoverBench --generate <folder> [files]    builds the tree
//   RemoverBench --remove <folder>              removes it, no callback
//   RemoverBench --remove-reported <folder>     removes it with a progress callback, as a clean does

#include <benchmark/benchmark.h>

#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "BMEngine/Execute/Executor.h"
#include "BMEngine/Execute/Remover.h"
#include "BMPlatform/ProcessRunner.h"
#include "SafetyGuard/SafetyPolicy.h"

namespace {

namespace fs = std::filesystem;
using tidora::Remover;

// Builds names such as "pkg3" from a prefix and a number.
std::string numbered(const char* prefix, long n) {
    std::string text(prefix);
    text += std::to_string(n);
    return text;
}

// Writes up to 8192 bytes from one shared buffer of 'x', so larger requests are capped at 8192.
// Zero bytes leaves an empty file, and an open failure leaves the file out without any report.
void writeFile(const fs::path& path, std::size_t bytes) {
    static const std::string content(8192, 'x');
    const int fd = ::open(path.c_str(), O_CREAT | O_WRONLY | O_TRUNC | O_CLOEXEC, 0644);
    if (fd < 0) return;
    if (bytes > 0) (void)::write(fd, content.data(), std::min(bytes, content.size()));
    ::close(fd);
}

// A cache-like tree: 20 top folders, each of 10 subfolders of 10 leaf folders holding files of
// 0 to 8 KiB, plus a few links; `files` is the number of regular files.
void generate(const fs::path& root, long files) {
    // 2,000 leaf folders in all. With 100,000 files that gives 50 per leaf; fewer than 2,000 files
    // gives 1 per leaf, and `made < files` leaves the later leaves empty. A remainder is dropped:
    // 100,999 files still gives 50 per leaf and 100,000 files.
    const long leaves = 20 * 10 * 10;
    const long perLeaf = std::max(1L, files / leaves);
    long made = 0;
    for (long top = 0; top < 20; ++top) {
        for (long mid = 0; mid < 10; ++mid) {
            for (long leaf = 0; leaf < 10; ++leaf) {
                const fs::path folder =
                    root / numbered("pkg", top) / numbered("mod", mid) / numbered("dir", leaf);
                fs::create_directories(folder);
                for (long i = 0; i < perLeaf && made < files; ++i, ++made) {
                    // Sizes run from 0 to 8192 bytes: made = 222 gives 8214 % 8193 = 21.
                    writeFile(folder / numbered("f", i),
                              static_cast<std::size_t>((made * 37) % 8193));
                }
            }
            std::error_code ignored;
            // Each mod folder gets an "up" link to "../..", which resolves to the tree's root, so
            // 200 links in all. The error code keeps an existing link from throwing.
            fs::create_symlink("../..", root / numbered("pkg", top) / numbered("mod", mid) / "up",
                               ignored);
        }
    }
}

// `cp -a` copies the links as links. Success depends only on the process result, within a
// ten-minute limit.
bool copyTree(const fs::path& from, const fs::path& to) {
    return tidora::runProcess(
               {"/bin/cp", {"-a", from.string(), to.string()}, {}, std::chrono::minutes(10)})
        .succeeded();
}

class Fixture {
public:
    Fixture() {
        // mkdtemp replaces the trailing XXXXXX in place; if it fails, m_root stays empty.
        std::string pattern = (fs::temp_directory_path() / "tidora-remover-bench-XXXXXX").string();
        if (::mkdtemp(pattern.data()) != nullptr) m_root = pattern;
    }
    ~Fixture() {
        std::error_code ignored;
        // Removes the source and every copy with the root; errors are ignored at exit.
        fs::remove_all(m_root, ignored);
    }
    const fs::path& root() const { return m_root; }
    // The 100,000-file source tree, generated on first use.
    const fs::path& source() {
        // Generated lazily, so the command-line modes and the quarantine benchmark never build it;
        // the three tree benchmarks share one source.
        if (m_source.empty()) {
            m_source = m_root / "source";
            generate(m_source, 100'000);
        }
        return m_source;
    }

private:
    fs::path m_root;
    fs::path m_source;
};

Fixture& fixture() {
    // One fixture per process, destroyed at exit, which removes its temporary folder.
    static Fixture instance;
    return instance;
}

enum class Tool { remover, removerWithCallback, rmRf };

void removeTree(benchmark::State& state, Tool tool) {
    const fs::path copy = fixture().root() / "copy";
    const fs::path source = fixture().source();
    std::int64_t files = 0;
    for (auto _ : state) {
        // Deleting the previous copy and making a fresh one stay outside the measured time, so
        // each timed removal starts from an identical tree.
        state.PauseTiming();
        std::error_code ignored;
        fs::remove_all(copy, ignored);
        if (!copyTree(source, copy)) {
            state.SkipWithError("cp -a failed");
            return;
        }
        state.ResumeTiming();
        switch (tool) {
        // `files` keeps only the last iteration's count for the counter.
        case Tool::remover: files = Remover::remove(copy.string()).removedFiles; break;
        case Tool::removerWithCallback:
            // The callback only keeps its argument alive, so this case measures the reporting
            // overhead alone.
            files = Remover::remove(copy.string(), [](std::int64_t bytes) {
                        benchmark::DoNotOptimize(bytes);
                    }).removedFiles;
            break;
        case Tool::rmRf:
            // The result of rm is not checked here; the existence test after the loop catches a
            // tree left behind.
            tidora::runProcess({"/bin/rm", {"-rf", copy.string()}, {}, std::chrono::minutes(10)});
            break;
        }
    }
    // This check sees only the last iteration's copy.
    if (fs::exists(copy)) state.SkipWithError("the tree was not removed");
    state.counters["files"] = static_cast<double>(files);
}

void BM_RemoveTree_Remover(benchmark::State& state) { removeTree(state, Tool::remover); }
void BM_RemoveTree_RemoverWithCallback(benchmark::State& state) {
    removeTree(state, Tool::removerWithCallback);
}
void BM_RemoveTree_RmRf(benchmark::State& state) { removeTree(state, Tool::rmRf); }
BENCHMARK(BM_RemoveTree_Remover)->Unit(benchmark::kMillisecond)->Iterations(5)->UseRealTime();
BENCHMARK(BM_RemoveTree_RemoverWithCallback)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(5)
    ->UseRealTime();
BENCHMARK(BM_RemoveTree_RmRf)->Unit(benchmark::kMillisecond)->Iterations(5)->UseRealTime();

// 10,000 top-level items of a cache folder, each quarantined by the executor as one whole item:
// one rename per item, whatever the item holds. Arg: files per item.
void BM_Quarantine10000Items(benchmark::State& state) {
    // With 1, each item is a single file directly in the caches folder; otherwise each item is a
    // folder of that many files.
    const long perItem = state.range(0);
    const fs::path home = fixture().root() / "home";
    const fs::path caches = home / "Library/Caches/Bench";
    const std::string quarantine =
        (home / "Library/Application Support/Tidora/Quarantine").string();
    int round = 0;
    for (auto _ : state) {
        state.PauseTiming();
        std::error_code ignored;
        // A fresh home on every round, so the items quarantined by earlier rounds do not pile up.
        fs::remove_all(home, ignored);
        std::vector<tidora::PlanItem> items;
        for (long i = 0; i < 10'000; ++i) {
            const fs::path item = caches / numbered("item", i);
            if (perItem == 1) {
                fs::create_directories(caches);
                writeFile(item, 4096);
            } else {
                fs::create_directories(item);
                for (long f = 0; f < perItem; ++f) writeFile(item / numbered("f", f), 4096);
            }
            items.push_back(tidora::PlanItem{.id = numbered("id", i),
                                             .path = item.string(),
                                             .name = item.filename().string(),
                                             .ruleID = "bench",
                                             .category = tidora::CleanCategory::appCaches,
                                             .tier = tidora::CleanTier::safe,
                                             .autonomy = tidora::Autonomy::auto_,
                                             .scope = tidora::ItemScope::whole,
                                             .sizeBytes = 4096 * perItem,
                                             .fileCount = perItem,
                                             .regenerable = true,
                                             .isSymlink = false,
                                             .defaultAction = tidora::ItemAction::quarantine,
                                             .selected = true,
                                             .reason = ""});
        }
        // The standard policy is rooted at this home, and the quarantine folder also lies inside
        // it.
        const tidora::Executor executor(
            tidora::SafetyGuard(tidora::SafetyPolicy::standard(home.string())), quarantine,
            std::nullopt);
        // A distinct operation id for each round.
        const std::string operation = numbered("op", round++);
        tidora::CleanRequest request;
        request.mode = tidora::CleanMode::quarantine;
        state.ResumeTiming();
        long done = 0;
        for (const auto& item : items) {
            // Adds one for each item whose status is done; any shortfall marks the run as failed.
            done += executor.perform(item, request, operation).status == tidora::ItemStatus::done;
        }
        if (done != 10'000) state.SkipWithError("not every item was quarantined");
    }
    // A rate counter, so the 10,000 items per iteration are divided by the elapsed time.
    state.counters["items/s"] = benchmark::Counter(
        10'000.0 * static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_Quarantine10000Items)
    ->Arg(1)
    ->Arg(20)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(3)
    ->UseRealTime();

}  // namespace

int main(int argc, char** argv) {
    if (argc >= 3 && std::strcmp(argv[1], "--generate") == 0) {
        // Without a count, 100,000 files are made. A non-numeric count gives 0 from atol, so only
        // the folders and links are made.
        generate(argv[2], argc >= 4 ? std::atol(argv[3]) : 100'000);
        return 0;
    }
    if (argc >= 3 &&
        (std::strcmp(argv[1], "--remove") == 0 || std::strcmp(argv[1], "--remove-reported") == 0)) {
        const bool reported = std::strcmp(argv[1], "--remove-reported") == 0;
        std::int64_t bytes = 0;
        const auto result =
            reported ? Remover::remove(argv[2], [&](std::int64_t removed) { bytes += removed; })
                     : Remover::remove(argv[2]);
        // The reported bytes must sum to the result's removedBytes, which checks that the callback
        // sees every byte.
        if (reported && bytes != result.removedBytes) {
            std::fprintf(stderr, "reported %lld of %lld bytes\n", static_cast<long long>(bytes),
                         static_cast<long long>(result.removedBytes));
            return 1;
        }
        if (result.failedFiles > 0) {
            std::fprintf(stderr, "%s\n", result.message().value_or("").c_str());
            return 1;
        }
        return 0;
    }
    // Any other arguments go to Google Benchmark.
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
