// The agent under load: 64 client threads call ping, scanProgress and cleanProgress over the socket
// while a clean quarantines 5,000 items. Every call must be answered, none slower than 1 s. Prints
// throughput and latency percentiles; exits 1 when a call failed or was too slow.
//
// The agent runs in this process with a temporary home folder, so the run touches nothing of the
// user's. Usage: AgentLoad [clients] [items]

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "BMXPC/AgentClient.h"
#include "TidoraAgent/AgentProcess.h"

namespace {

namespace fs = std::filesystem;
using namespace tidora;
using tidora::agent::AgentProcess;
using Clock = std::chrono::steady_clock;

struct Sample {
    double milliseconds = 0;
    bool failed = false;
};

double percentile(const std::vector<double>& sorted, double fraction) {
    if (sorted.empty()) return 0;
    const auto index = static_cast<std::size_t>(fraction * static_cast<double>(sorted.size() - 1) + 0.5);
    return sorted[std::min(index, sorted.size() - 1)];
}

}  // namespace

int main(int argc, char** argv) {
    const int clients = argc > 1 ? std::atoi(argv[1]) : 64;
    const int items = argc > 2 ? std::atoi(argv[2]) : 5'000;

    std::string pattern = (fs::temp_directory_path() / "tidora-load-XXXXXX").string();
    if (::mkdtemp(pattern.data()) == nullptr) return 2;
    const fs::path root = fs::canonical(pattern);
    const fs::path home = root / "home";
    for (int i = 0; i < items; ++i) {
        const fs::path folder = home / "Library/Caches" / ("com.example.cache" + std::to_string(i));
        fs::create_directories(folder);
        std::ofstream(folder / "data") << std::string(1024, 'x');
    }
    ::setenv("HOME", home.c_str(), 1);

    int status = 0;
    {
        AgentProcess::Options options;
        options.home = home.string();
        options.socket = root / "agent.sock";
        options.logSink = [](std::string_view) {};
        AgentProcess agent(std::move(options));
        const AgentClient client("com.tidora.agent", {ClientKind::app, "Tidora", "0.1.0"}, 1'800, agent.socketPath());

        ScanOptions scanOptions;
        scanOptions.categories = std::vector<CleanCategory>{CleanCategory::appCaches};
        ScanProgress scan = client.startScan(scanOptions);
        while (!scan.finished) {
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
            scan = client.scanProgress(scan.scanID);
        }
        const CleanPlan plan = client.plan(*scan.planID);
        std::printf("plan %s: %zu items\n", plan.id.c_str(), plan.items.size());

        CleanRequest request;
        request.planID = plan.id;
        request.mode = CleanMode::quarantine;
        for (const PlanItem& item : plan.items) request.itemIDs.push_back(item.id);

        std::atomic<bool> cleaning = true;
        const auto cleanStarted = Clock::now();
        std::thread clean([&] {
            try {
                const OperationSummary summary = client.clean(request);
                std::printf("clean %s: %lld done, %lld failed\n", summary.id.c_str(),
                            static_cast<long long>(summary.doneCount), static_cast<long long>(summary.failedCount));
            } catch (const BMError& error) {
                std::printf("clean failed: %s\n", error.message.c_str());
            }
            cleaning = false;
        });

        std::mutex mutex;
        std::vector<Sample> samples;
        std::vector<std::thread> threads;
        for (int t = 0; t < clients; ++t) {
            threads.emplace_back([&, t] {
                const AgentClient caller("com.tidora.agent", {ClientKind::cli, "tidora", "0.1.0"}, 30,
                                         agent.socketPath());
                std::mt19937 random(static_cast<unsigned>(t));
                std::vector<Sample> mine;
                while (cleaning) {
                    const auto started = Clock::now();
                    Sample sample;
                    try {
                        switch (random() % 3) {
                        case 0: caller.ping(); break;
                        case 1: caller.scanProgress(scan.scanID); break;
                        default: caller.cleanProgress(plan.id); break;
                        }
                    } catch (const BMError&) {
                        sample.failed = true;
                    }
                    sample.milliseconds =
                        std::chrono::duration<double, std::milli>(Clock::now() - started).count();
                    mine.push_back(sample);
                }
                const std::lock_guard lock(mutex);
                samples.insert(samples.end(), mine.begin(), mine.end());
            });
        }
        clean.join();
        const double seconds = std::chrono::duration<double>(Clock::now() - cleanStarted).count();
        for (std::thread& thread : threads) thread.join();

        std::vector<double> latencies;
        std::size_t failures = 0;
        for (const Sample& sample : samples) {
            latencies.push_back(sample.milliseconds);
            if (sample.failed) ++failures;
        }
        std::sort(latencies.begin(), latencies.end());
        const auto slow = static_cast<std::size_t>(
            std::count_if(latencies.begin(), latencies.end(), [](double ms) { return ms > 1'000; }));
        std::printf("%d clients during a %.1f s clean of %d items\n", clients, seconds, items);
        std::printf("calls %zu, failed %zu, slower than 1 s %zu, throughput %.0f calls/s\n", latencies.size(),
                    failures, slow, static_cast<double>(latencies.size()) / seconds);
        std::printf("latency ms: p50 %.2f  p90 %.2f  p99 %.2f  p99.9 %.2f  max %.2f\n", percentile(latencies, 0.5),
                    percentile(latencies, 0.9), percentile(latencies, 0.99), percentile(latencies, 0.999),
                    latencies.empty() ? 0.0 : latencies.back());
        status = failures == 0 && slow == 0 ? 0 : 1;
    }
    std::error_code ignored;
    fs::remove_all(root, ignored);
    return status;
}
