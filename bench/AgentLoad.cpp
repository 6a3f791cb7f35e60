// The agent under load: 64 client threads call ping, scanProgress and cleanProgress over the socket
// while a clean quarantines 5,000 items. Every call must be answered, none slower than 1 s. Prints
// throughput and latency percentiles; exits 1 when a call failed or was too slow. The cloud mode
// (AgentLoadCloud.cpp) does the same with cloudStatus and cleanProgress during a 1 GiB move to the
// loopback fake cloud service.
//
// The agent runs in this process with a temporary home folder, so the run touches nothing of the
// user's. Usage: AgentLoad [clients] [items], or AgentLoad cloud [clients]

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "BMXPC/AgentClient.h"
#include "LoadSamples.h"
#include "TidoraAgent/AgentProcess.h"

namespace {

namespace fs = std::filesystem;
using namespace tidora;
using tidora::agent::AgentProcess;
using Clock = std::chrono::steady_clock;

}  // namespace

namespace tidora::bench {
int runCloudLoad(int clients);
}

int main(int argc, char** argv) {
    if (argc > 1 && std::string(argv[1]) == "cloud") return bench::runCloudLoad(argc > 2 ? std::atoi(argv[2]) : 64);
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

        const std::vector<bench::Sample> samples =
            bench::callWhile(clients, cleaning, [&](int, std::mt19937& random) {
                const AgentClient caller("com.tidora.agent", {ClientKind::cli, "tidora", "0.1.0"}, 30,
                                         agent.socketPath());
                switch (random() % 3) {
                case 0: caller.ping(); break;
                case 1: caller.scanProgress(scan.scanID); break;
                default: caller.cleanProgress(plan.id); break;
                }
            });
        clean.join();
        const double seconds = std::chrono::duration<double>(Clock::now() - cleanStarted).count();
        std::printf("%d clients during a %.1f s clean of %d items\n", clients, seconds, items);
        status = bench::report(samples, seconds) ? 0 : 1;
    }
    std::error_code ignored;
    fs::remove_all(root, ignored);
    return status;
}
