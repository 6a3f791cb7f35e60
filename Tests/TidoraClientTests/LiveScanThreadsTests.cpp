// Following a scan live against a fake agent, with the pause between readings recorded instead of
// slept.

#include "TidoraClient/LiveScan.h"

#include <gtest/gtest.h>

#include <atomic>
#include <memory>

#include "Support/FakeAgent.h"
#include "Support/Records.h"

namespace tidora::client {
namespace {

using testing::FakeAgent;
using S = ScanProgress::Status;

// Builds a reading for scan1 with the given steps in order. Beyond the step statuses, only
// finished and planID vary.
ScanProgress progressOf(std::vector<std::pair<CleanCategory, S>> steps, bool finished = false,
                        std::optional<std::string> planID = std::nullopt) {
    ScanProgress progress = ScanProgress::make("scan1", Date(), {});
    for (const auto& [category, status] : steps) {
        auto step = ScanProgress::Step::make(category);
        step.status = status;
        progress.steps.push_back(step);
    }
    progress.finished = finished;
    progress.planID = std::move(planID);
    return progress;
}

// What one update showed: the categories finished since the last one, the frame, and whether the
// scan was over.
std::string describe(const LiveScan::Update& update) {
    std::string text = "frame " + std::to_string(update.frame) + ":";
    for (const auto& step : update.finished) text += " " + std::string(step.category.raw());
    return text + (update.progress.finished ? " (over)" : "");
}

// Four frames come from four readings: the startScan reply, then three polls. app_caches is
// reported only in the frame where it first turns done, so the repeated second poll finishes
// nothing new. One 150 ms pause precedes each poll and none follows the final reading. After that
// reading, the plan is fetched by the id it names.
TEST(LiveScanThreads, DrawsEachReadingAndPausesBetweenThem) {
    FakeAgent agent;
    agent.reply("startScan",
                BMResult::ScanProgress{progressOf(
                    {{CleanCategory::appCaches, S::running}, {CleanCategory::logs, S::waiting}})});
    // The handler is stored inside the agent, so the counter is shared through a pointer. It is
    // atomic so increments need no lock, whatever thread calls the handler.
    auto polls = std::make_shared<std::atomic<int>>(0);
    agent.on("scanProgress", [polls](const BMMethod& method) {
        EXPECT_EQ(method.get<BMMethod::ScanProgress>()->scanID, "scan1");
        // Pre-increment makes polls one and two return the middle state and the third return the
        // finished one.
        if (++*polls < 3) {
            return BMOutcome::success(BMResult::ScanProgress{progressOf(
                {{CleanCategory::appCaches, S::done}, {CleanCategory::logs, S::running}})});
        }
        return BMOutcome::success(BMResult::ScanProgress{
            progressOf({{CleanCategory::appCaches, S::done}, {CleanCategory::logs, S::done}}, true,
                       "plan123")});
    });
    agent.reply("getPlan", BMResult::Plan{testing::plan("plan123", {})});

    std::vector<std::string> drawn;
    std::vector<std::chrono::milliseconds> pauses;
    const CleanPlan plan = LiveScan::run(
        agent.client(), ScanOptions{},
        [&](const LiveScan::Update& update) { drawn.push_back(describe(update)); },
        [&](std::chrono::milliseconds interval) { pauses.push_back(interval); });

    EXPECT_EQ(plan.id, "plan123");
    EXPECT_EQ(drawn, (std::vector<std::string>{"frame 0:", "frame 1: app_caches",
                                               "frame 2:", "frame 3: logs (over)"}));
    EXPECT_EQ(pauses, std::vector<std::chrono::milliseconds>(3, std::chrono::milliseconds(150)));
    EXPECT_EQ(agent.methods(),
              (std::vector<std::string>{"startScan", "scanProgress", "scanProgress", "scanProgress",
                                        "getPlan"}));
}

// A finished reading with no plan id ends the run with internalError. The error carries the
// reading's own message when it has one and a fixed message otherwise. That reading is still drawn
// once, no pause happens, and neither scanProgress nor getPlan is called.
TEST(LiveScanThreads, AScanThatEndsWithoutAPlanFails) {
    FakeAgent agent;
    ScanProgress failed = progressOf({}, true);
    failed.error = "The disk went away";
    const struct {
        ScanProgress last;
        const char* message;
    } cases[] = {
        {failed, "The disk went away"},
        {progressOf({}, true), "The scan finished without a plan"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.message);
        // Replacing the reply on each pass lets one agent serve both cases, so its method log
        // holds two startScan calls.
        agent.reply("startScan", BMResult::ScanProgress{c.last});
        int draws = 0;
        try {
            LiveScan::run(
                agent.client(), ScanOptions{}, [&](const LiveScan::Update&) { ++draws; },
                [](std::chrono::milliseconds) { ADD_FAILURE() << "paused after the end"; });
            ADD_FAILURE() << "no error";
        } catch (const BMError& error) {
            EXPECT_EQ(error, BMError(BMErrorCode::internalError, c.message));
        }
        EXPECT_EQ(draws, 1) << "the last reading is drawn first";
    }
    EXPECT_EQ(agent.methods(), (std::vector<std::string>{"startScan", "startScan"}));
}

}  // namespace
}  // namespace tidora::client
