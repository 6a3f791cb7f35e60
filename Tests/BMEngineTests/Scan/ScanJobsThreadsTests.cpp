// Background scans: each on a thread of its own, polled by id, kept for an hour, waited for when
// the jobs go.

#include "BMEngine/Scan/ScanJobs.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <stdexcept>
#include <thread>

#include "BMEngineTests/TestSupport.h"
#include "BMProtocol/BMError.h"

namespace tidora {
namespace {

using testing::FakeClock;
using testing::Gate;

// The single category passed as searched to start.
const std::set<CleanCategory> searched{CleanCategory::appLeftovers};

ScanProgress finished(const ScanJobs& jobs, const std::string& id) {
    return testing::finishedScan(jobs, id);
}

// Returns the BMError that progress throws for the id; if nothing is thrown, an internalError with
// text answered comes back, which fails any comparison with the expected error.
BMError progressError(const ScanJobs& jobs, const std::string& id) {
    try {
        jobs.progress(id);
    } catch (const BMError& error) {
        return error;
    }
    return BMError(BMErrorCode::internalError, "answered");
}

TEST(ScanJobsThreads, AScanAnswersAtOnceAndEndsWithItsPlanOrItsError) {
    FakeClock clock;
    ScanJobs jobs(clock.function());
    Gate entered;
    Gate release;
    // start answers at once with both steps waiting; the gates then hold the scan body until the
    // test has read its running state.
    const ScanProgress first = jobs.start(
        {CleanCategory::logs, CleanCategory::appLeftovers}, searched, [&](ScanTracker& tracker) {
            tracker.searching(CleanCategory::appLeftovers, "/home/me/Library");
            entered.open();
            release.wait();
            return std::string("plan1");
        });
    // Scan ids are ten characters long.
    EXPECT_EQ(first.scanID.size(), 10u);
    EXPECT_EQ(first.startedAt, clock.now());
    EXPECT_FALSE(first.finished);
    ASSERT_EQ(first.steps.size(), 2u);
    EXPECT_EQ(first.steps[0].status, ScanProgress::Status::waiting);
    EXPECT_EQ(first.steps[1].status, ScanProgress::Status::waiting);

    entered.wait();
    const ScanProgress running = jobs.progress(first.scanID);
    EXPECT_FALSE(running.finished);
    // After tracker.searching for appLeftovers, its step, second in the list given to start,
    // reports running.
    EXPECT_EQ(running.steps[1].status, ScanProgress::Status::running);
    release.open();
    const ScanProgress done = finished(jobs, first.scanID);
    EXPECT_EQ(done.planID, "plan1");
    EXPECT_EQ(done.error, std::nullopt);

    const std::string failing =
        jobs.start({}, {},
                   [](ScanTracker&) -> std::string { throw std::runtime_error("out of memory"); })
            .scanID;
    const ScanProgress failed = finished(jobs, failing);
    EXPECT_EQ(failed.planID, std::nullopt);
    EXPECT_EQ(failed.error, "out of memory");
}

TEST(ScanJobsThreads, ScansAreKeptForAnHour) {
    FakeClock clock;
    ScanJobs jobs(clock.function());
    const auto nothing = [](ScanTracker&) { return std::string("plan"); };
    EXPECT_EQ(
        progressError(jobs, "0123456789"),
        BMError(BMErrorCode::planNotFound, "No scan 0123456789 (scans are kept for an hour)"));

    const std::string first = jobs.start({}, {}, nothing).scanID;
    // second starts 1 s after first, so 3,599 s later first is 3,600 s old and second 3,599 s old.
    clock.advance(1);
    const std::string second = jobs.start({}, {}, nothing).scanID;
    // A job 3,600 s old goes at the next start; one 3,599 s old stays.
    clock.advance(3'599);
    const std::string third = jobs.start({}, {}, nothing).scanID;
    // The old job is dropped when third starts, so first is no longer found.
    EXPECT_EQ(progressError(jobs, first).code, BMErrorCode::planNotFound);
    EXPECT_EQ(jobs.progress(second).scanID, second);
    EXPECT_EQ(jobs.progress(third).scanID, third);
}

TEST(ScanJobsThreads, GoingWaitsForTheScansThatRun) {
    FakeClock clock;
    Gate entered;
    Gate release;
    std::atomic<bool> ended = false;
    std::thread opener;
    {
        ScanJobs jobs(clock.function());
        jobs.start({}, {}, [&](ScanTracker&) {
            entered.open();
            release.wait();
            ended = true;
            return std::string("plan");
        });
        entered.wait();
        // The body waits on release, so the jobs' destructor at the end of this block must wait
        // until this thread opens it; otherwise ended would still be false at the check.
        opener = std::thread([&] { release.open(); });
    }
    EXPECT_TRUE(ended);
    opener.join();
}

}  // namespace
}  // namespace tidora
