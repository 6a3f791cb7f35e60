// The history database with one operation of 100,000 items: recorded as the engine records a
// clean (the operation's row, each item as it finishes, the summary at the end), saved whole, and
// read back. Every run works on a fresh database file in a temporary folder.

#include <benchmark/benchmark.h>

#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "BMEngine/Store/OperationStore.h"

namespace {

using namespace tidora;

// The same count sizes the sample items, bounds the recording loop, scales every items-per-second
// figure and is the item count readBack expects back.
constexpr std::int64_t itemCount = 100'000;
// Fixed actor and creation date, so every summary below is built from identical inputs and runs
// stay comparable.
const ClientInfo actor{ClientKind::cli, "tidora", "0.1.0"};
const Date createdAt = Date::fromSecondsSince1970(1'750'000'000);

// Owns one unique temporary folder for a single database; the destructor deletes the whole folder,
// database included, so no run sees an earlier run's file.
struct Folder {
    Folder() {
        std::string pattern =
            (std::filesystem::temp_directory_path() / "tidora-bench-XXXXXX").string();
        // mkdtemp rewrites the trailing XXXXXX of the buffer in place, which is why the pattern is
        // a mutable string passed through data().
        path = ::mkdtemp(pattern.data());
    }
    ~Folder() { std::filesystem::remove_all(path); }
    // The database sits one level below the folder, in a Tidora subfolder.
    std::string database() const { return (path / "Tidora/tidora.sqlite").string(); }
    std::filesystem::path path;
};

// Builds 100,000 distinct items; the id is offset so all have twelve digits (n = 0 gives
// "100000000000", n = 99999 gives "100000099999") and sizes grow by 4096 per item (n = 3 gives
// 12288).
std::vector<OperationItem> items() {
    std::vector<OperationItem> all;
    all.reserve(itemCount);
    for (std::int64_t n = 0; n < itemCount; ++n) {
        const std::string id = std::to_string(100'000'000'000 + n);
        all.push_back(OperationItem{
            .itemID = id,
            .path = "/home/me/Library/Caches/com.example.app" + std::to_string(n),
            .ruleID = "user_caches",
            .category = CleanCategory::appCaches,
            .scope = ItemScope::whole,
            .sizeBytes = 4096 * n,
            .action = ItemAction::quarantine,
            .status = ItemStatus::done,
            .message = std::nullopt,
            .storedPath =
                "/home/me/Library/Application Support/Tidora/Quarantine/ab12cd34ef/" + id});
    }
    return all;
}

const std::vector<OperationItem>& sampleItems() {
    // A function-local static, built once on first use and shared by all three benchmarks, so
    // generating the items is never timed.
    static const std::vector<OperationItem> shared = items();
    return shared;
}

void recordWhileRunning(benchmark::State& state) {
    const auto& all = sampleItems();
    // Built before the loop, so only the store calls are measured.
    const auto summary = OperationSummary::make("op", createdAt, actor, "plan", false, all);
    for (auto _ : state) {
        // Creating the folder and opening a fresh store are excluded from the timing.
        state.PauseTiming();
        Folder folder;
        auto store = std::make_unique<OperationStore>(folder.database());
        state.ResumeTiming();
        const auto running = store->beginOperation("op", createdAt, actor, "plan");
        for (std::int64_t n = 0; n < itemCount; ++n)
            store->recordItem(running, n, all[static_cast<std::size_t>(n)]);
        store->finishOperation(summary);
        // Closing the store is also kept out of the timing.
        state.PauseTiming();
        store.reset();
        state.ResumeTiming();
    }
    // Reported per item, so the figure reads as items per second.
    state.SetItemsProcessed(state.iterations() * itemCount);
}

void saveWhole(benchmark::State& state) {
    const auto summary =
        OperationSummary::make("op", createdAt, actor, "plan", false, sampleItems());
    for (auto _ : state) {
        state.PauseTiming();
        Folder folder;
        auto store = std::make_unique<OperationStore>(folder.database());
        state.ResumeTiming();
        store->save(summary);
        state.PauseTiming();
        store.reset();
        state.ResumeTiming();
    }
    state.SetItemsProcessed(state.iterations() * itemCount);
}

// Saves the summary once before the loop; each iteration times only the read.
void readBack(benchmark::State& state) {
    Folder folder;
    OperationStore store(folder.database());
    store.save(OperationSummary::make("op", createdAt, actor, "plan", false, sampleItems()));
    for (auto _ : state) {
        const auto read = store.operation("op");
        // A missing operation or a short item list marks the run as failed instead of reporting a
        // fast but incomplete read.
        if (!read || read->items.size() != static_cast<std::size_t>(itemCount))
            state.SkipWithError("lost items");
        benchmark::DoNotOptimize(read);
    }
    state.SetItemsProcessed(state.iterations() * itemCount);
}

// Iteration counts are fixed because each iteration writes or reads 100,000 rows.
BENCHMARK(recordWhileRunning)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);
BENCHMARK(saveWhole)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);
BENCHMARK(readBack)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(5);

}  // namespace
