// The clean-up model's work for one progress poll of a 10,000-item clean, against the cost of
// decoding that poll's reply, in one run: the model should cost no more than the bytes it gets.
// Half the items have finished; each poll reports one more, as a running clean does.

#include <benchmark/benchmark.h>

#include <chrono>
#include <string>
#include <vector>

#include "BMCoding/BMCoding.h"
#include "BMProtocol/Envelope.h"
#include "Support/RecordingAgentApi.h"
#include "TidoraAppCore/CleanModel.h"
#include "TidoraAppCore/MainExecutor.h"
#include "BigPlan.h"
#include "ScannedModel.h"

namespace {

using namespace tidora;
using namespace std::chrono_literals;

constexpr std::size_t itemCount = 10'000;

// The progress of the plan's clean with its first `finished` items done.
CleanProgress progress(const CleanPlan& plan, std::size_t finished) {
    CleanProgress made;
    made.planID = plan.id;
    made.active = true;
    made.totalItems = static_cast<std::int64_t>(plan.items.size());
    made.totalBytes = plan.totalBytes;
    for (std::size_t i = 0; i < finished; ++i)
        made.finished.push_back({plan.items[i].id, ItemStatus::done});
    made.currentItemID = plan.items[finished].id;
    made.startedAt = Date::now();
    return made;
}

// A model with the plan's clean under way, its progress follower waiting for an answer.
struct CleanUnderWay {
    CleanPlan plan = bench::bigPlan(itemCount);
    bench::ScannedModel scanned{plan};
    app::ManualExecutor& executor = scanned.executor;
    testing::RecordingAgentApi& agent = scanned.agent;
    app::CleanModel& model = scanned.model;

    CleanUnderWay() {
        executor.spawn(model.road().clean(CleanMode::automatic));
        executor.runUntilIdle();
    }
};

void modelWorkPerPoll(benchmark::State& state) {
    CleanUnderWay clean;
    std::size_t finished = itemCount / 2;
    for (auto _ : state) {
        state.PauseTiming();
        BMResult reply =
            BMResult::CleanProgress{progress(clean.plan, ++finished % (itemCount - 1))};
        state.ResumeTiming();
        // The answer reaches the follower, which shows it; the review list is then read again.
        clean.agent.reply("cleanProgress", std::move(reply));
        benchmark::DoNotOptimize(clean.model.road().visibleItems().size());
        state.PauseTiming();
        clean.executor.advance(250ms);
        state.ResumeTiming();
    }
}

void decodeProgressReply(benchmark::State& state) {
    const CleanPlan plan = bench::bigPlan(itemCount);
    const std::string bytes = BMCoding::encoder(false).encode(
        BMResponse(UUID::random(),
                   BMOutcome::success(BMResult::CleanProgress{progress(plan, itemCount / 2)})));
    for (auto _ : state) benchmark::DoNotOptimize(BMCoding::decoder().decode<BMResponse>(bytes));
    state.counters["replyBytes"] = static_cast<double>(bytes.size());
}

BENCHMARK(modelWorkPerPoll)->Unit(benchmark::kMillisecond);
BENCHMARK(decodeProgressReply)->Unit(benchmark::kMillisecond);

}  // namespace
