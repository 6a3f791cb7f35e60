// Scans that measure on several threads: the result never depends on their timing.

#include <gtest/gtest.h>

#include "BMEngine/Scan/ScanTracker.h"
#include "BMEngineTests/Scan/ScannerTestSupport.h"

namespace tidora {
namespace {

using testing::ScanHome;

// A home with something for most rules: caches of many sizes (several equal), logs, Trash,
// developer folders, installers and a big package cache.
void buildHome(const ScanHome& home) {
    // Builds 40 cache folders, where folder app holds app % 5 + 1 blobs of 3000 bytes. Sizes
    // therefore repeat every five apps: apps 0, 5, 10 and so on total 3000 bytes each, and apps 4,
    // 9 and so on total 15000 bytes each. Because of these ties, the order given to equal sizes
    // must not depend on which thread measured first.
    for (int app = 0; app < 40; ++app) {
        const std::string base = "Library/Caches/com.example.app" + std::to_string(app);
        for (int file = 0; file <= app % 5; ++file)
            home.dir.file(base + "/blob" + std::to_string(file), 3000);
    }
    home.dir.file("Library/Logs/DiagnosticReports/crash.ips", 2000);
    home.dir.file("Library/Logs/app.log", 100);
    home.dir.file(".local/share/Trash/files/old.zip", 50000);
    home.dir.file(".Trash/folder/a", 10);
    home.dir.file("Library/Developer/Xcode/DerivedData/App-abc/Build/x.o", 80000);
    home.dir.file(".cache/pip/http/a", 1000);
    home.dir.file(".cache/huggingface/model.bin", 200000);
    home.dir.file("Downloads/Setup.dmg", 9000);
    home.age("Downloads/Setup.dmg", 10);
    // Builds 70 packages of 8 files of 500 bytes each. That is 560 files and 280000 bytes under
    // one cache folder, enough work to spread across the threads.
    for (int package = 0; package < 70; ++package) {
        for (int file = 0; file < 8; ++file) {
            home.dir.file(".npm/_cacache/content-v2/sha512/" + std::to_string(package) + "/f" +
                              std::to_string(file),
                          500);
        }
    }
}

TEST(ScannerThreads, SameHomeGivesTheSameItemsEveryRun) {
    ScanHome home;
    buildHome(home);
    // Marks one app as running before any scan, so the comparison below covers both the items and
    // the skipped list under the same conditions.
    home.workspace.run("com.example.app3");
    // The scan with 1 thread is the reference; the loop below repeats the same scan with 8.
    const auto sequential = home.scanRules(ScanOptions{}, 1);
    // Guards against a scan that finds almost nothing. With at least 40 cache folders built, an
    // empty or tiny result would make the equality checks pass trivially.
    ASSERT_GT(sequential.items.size(), 45u);
    // The scan is repeated because thread timing changes from run to run, and a single matching
    // run could hide an order that depends on it.
    for (int run = 0; run < 4; ++run) {
        SCOPED_TRACE("run " + std::to_string(run));
        const auto parallel = home.scanRules(ScanOptions{}, 8);
        EXPECT_EQ(parallel.items, sequential.items);
        EXPECT_EQ(parallel.skipped, sequential.skipped);
    }
    // Items come out largest first; equal neighbours are allowed, hence GE rather than GT.
    for (std::size_t i = 1; i < sequential.items.size(); ++i) {
        EXPECT_GE(sequential.items[i - 1].sizeBytes, sequential.items[i].sizeBytes);
    }
}

TEST(ScannerThreads, ParallelMeasuringReportsEveryCandidateOnce) {
    ScanHome home;
    buildHome(home);
    // The categories of the built-in path rules; each ends once its candidates are measured.
    const std::vector<CleanCategory> categories{
        CleanCategory::appCaches, CleanCategory::logs,     CleanCategory::trash,
        CleanCategory::developer, CleanCategory::appState, CleanCategory::installers};
    // The tracker gets one step for each of these categories; home.now is the same clock passed to
    // the scan.
    ScanTracker tracker("scan", categories, {}, home.now);
    // Scans with 8 threads and reports progress through the tracker; the snapshot taken below is
    // read after scan has returned.
    const auto result = home.scanner(8).scan(ScanOptions{}, {}, true, home.now, &tracker, {});
    const ScanProgress progress = tracker.snapshot();
    std::int64_t measured = 0;
    for (const auto& step : progress.steps) {
        SCOPED_TRACE(std::string(step.category.raw()));
        EXPECT_EQ(step.status, ScanProgress::Status::done);
        // For every category, measured must equal total. A count updated from several threads that
        // dropped or repeated a candidate would miss this.
        EXPECT_EQ(step.measuredItems, step.totalItems);
        measured += step.measuredItems;
    }
    EXPECT_EQ(progress.foundItems, static_cast<std::int64_t>(result.items.size()));
    // The candidates measured may outnumber the items reported, but never fall short of them.
    EXPECT_GE(measured, progress.foundItems);
    // Even with every step done, the fraction after this scan is exactly 0.99, not 1.
    EXPECT_DOUBLE_EQ(progress.fractionComplete, 0.99);
}

}  // namespace
}  // namespace tidora
