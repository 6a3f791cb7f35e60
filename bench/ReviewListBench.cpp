// The Clean up screen's review list for a 10,000-item plan: filling ReviewModel from the model and
// the list's first offscreen paint, against decoding that plan's getPlan reply, in one run. The
// ratio of the two is printed at the end: the list should cost about what the reply costs to read.

#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <map>
#include <string>

#include <QApplication>
#include <QPixmap>
#include <QTreeView>

#include "BMCoding/BMCoding.h"
#include "BMProtocol/Envelope.h"
#include "TidoraApp/ItemRow.h"
#include "TidoraApp/ReviewModel.h"
#include "TidoraAppCore/ItemIcons.h"
#include "BigPlan.h"
#include "ScannedModel.h"

namespace {

using namespace tidora;

constexpr std::size_t itemCount = 10'000;

void fillAndPaintReviewList(benchmark::State& state) {
    const CleanPlan plan = bench::bigPlan(itemCount);
    bench::ScannedModel scanned(plan);
    app::ItemIcons icons(Workspace::shared());
    for (auto _ : state) {
        QTreeView view;
        view.setUniformRowHeights(true);
        view.setHeaderHidden(true);
        view.setItemDelegate(new app::ItemRowDelegate(icons, &view));
        view.resize(900, 600);
        app::ReviewModel review(scanned.model, nullptr);
        view.setModel(&review);
        view.expandAll();
        QPixmap picture(view.size());
        view.render(&picture);
        benchmark::DoNotOptimize(picture.cacheKey());
        view.setModel(nullptr);
    }
}

void decodePlanReply(benchmark::State& state) {
    const std::string bytes = BMCoding::encoder(false).encode(
        BMResponse(UUID::random(), BMOutcome::success(BMResult::Plan{bench::bigPlan(itemCount)})));
    for (auto _ : state) benchmark::DoNotOptimize(BMCoding::decoder().decode<BMResponse>(bytes));
    state.counters["replyBytes"] = static_cast<double>(bytes.size());
}

BENCHMARK(fillAndPaintReviewList)->Unit(benchmark::kMillisecond);
BENCHMARK(decodePlanReply)->Unit(benchmark::kMillisecond);

// Prints the runs as the console does and keeps each one's time per iteration.
class RatioReporter final : public benchmark::ConsoleReporter {
public:
    void ReportRuns(const std::vector<Run>& runs) override {
        for (const Run& run : runs) times[run.benchmark_name()] = run.GetAdjustedRealTime();
        ConsoleReporter::ReportRuns(runs);
    }
    std::map<std::string, double> times;
};

}  // namespace

int main(int argc, char** argv) {
    ::setenv("QT_QPA_PLATFORM", "offscreen", 0);
    QApplication application(argc, argv);
    benchmark::Initialize(&argc, argv);
    RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();
    const double list = reporter.times["fillAndPaintReviewList"];
    const double decode = reporter.times["decodePlanReply"];
    if (list > 0 && decode > 0)
        std::printf("review list fill + first paint / getPlan decode: %.2f\n", list / decode);
    return 0;
}
