// The agent under load while a clean quarantines 5,000 items, or moves 1 GiB to the cloud drive.
// Three loads:
//
//   AgentLoad [clients] [items]
//       `clients` threads call ping, scanProgress and cleanProgress over the socket for as long as
//       the clean runs. Every call must be answered, none slower than 1 s.
//   AgentLoad --mixed [scans] [pings] [items]
//       `scans` clients each make one blocking scan of the default categories (what `tidora scan
//       --json` asks) and `pings` clients ping in a loop until every scan is answered. Every call
//       must be answered. Goals: ping p99 under 50 ms, the agent's peak memory under 300 MB.
//   AgentLoad cloud [clients]
//       `clients` threads call cloudStatus and cleanProgress during a 1 GiB move to the loopback
//       fake cloud service (AgentLoadCloud.cpp); every call answered, none slower than 1 s.
//
// Both print latency percentiles and the agent's memory (resident at rest, peak, resident once the
// work is done) and exit 1 when a call failed or was too slow. The agent runs in a child process
// with a temporary home folder, so the run touches nothing of the user's and its memory is its own.

#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <mutex>
#include <random>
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

using tidora::bench::percentile;
using tidora::bench::Sample;

double since(Clock::time_point started) {
    return std::chrono::duration<double, std::milli>(Clock::now() - started).count();
}

// Runs one call and times it; a BMError counts as a failure.
template <class Call>
Sample timed(Call call) {
    const auto started = Clock::now();
    Sample sample;
    try {
        call();
    } catch (const BMError&) {
        sample.failed = true;
    }
    sample.milliseconds = since(started);
    return sample;
}

// Prints a line of percentiles; returns the number of failures.
std::size_t report(const char* what, const std::vector<Sample>& samples) {
    std::vector<double> latencies;
    std::size_t failures = 0;
    for (const Sample& sample : samples) {
        latencies.push_back(sample.milliseconds);
        if (sample.failed) ++failures;
    }
    std::sort(latencies.begin(), latencies.end());
    std::printf("%-6s calls %zu, failed %zu, ms: p50 %.2f  p90 %.2f  p99 %.2f  max %.2f\n", what,
                latencies.size(), failures, percentile(latencies, 0.5), percentile(latencies, 0.9),
                percentile(latencies, 0.99), latencies.empty() ? 0.0 : latencies.back());
    return failures;
}

// A line of /proc/<pid>/status in MB ("VmRSS", "VmHWM"); 0 when it cannot be read.
double statusMegabytes(pid_t pid, const std::string& key) {
    std::ifstream in("/proc/" + std::to_string(pid) + "/status");
    for (std::string line; std::getline(in, line);) {
        if (line.rfind(key + ":", 0) == 0)
            return std::strtod(line.c_str() + key.size() + 1, nullptr) / 1024.0;
    }
    return 0;
}

// The agent in a child process: started before this process makes any thread, stopped when the
// stop pipe closes.
class ChildAgent {
public:
    ChildAgent(const fs::path& home, const fs::path& socket) {
        int ready[2];
        if (::pipe(ready) != 0 || ::pipe(m_stop) != 0) std::exit(2);
        m_pid = ::fork();
        if (m_pid < 0) std::exit(2);
        if (m_pid == 0) {
            ::close(ready[0]);
            ::close(m_stop[1]);
            {
                AgentProcess::Options options;
                options.home = home.string();
                options.socket = socket;
                options.logSink = [](std::string_view) {};
                AgentProcess agent(std::move(options));
                const char byte = 1;
                if (::write(ready[1], &byte, 1) != 1) ::_exit(3);
                char ignored = 0;
                while (::read(m_stop[0], &ignored, 1) > 0) {
                }
            }
            ::_exit(0);
        }
        ::close(ready[1]);
        ::close(m_stop[0]);
        char byte = 0;
        const bool started = ::read(ready[0], &byte, 1) == 1;
        ::close(ready[0]);
        if (!started) {
            std::fprintf(stderr, "the agent did not start\n");
            std::exit(2);
        }
    }
    ~ChildAgent() {
        ::close(m_stop[1]);
        ::waitpid(m_pid, nullptr, 0);
    }
    ChildAgent(const ChildAgent&) = delete;
    ChildAgent& operator=(const ChildAgent&) = delete;

    pid_t pid() const { return m_pid; }

private:
    pid_t m_pid = 0;
    int m_stop[2] = {-1, -1};
};

struct Setup {
    fs::path root;
    fs::path home;
    fs::path socket;
};

Setup makeHome(int items) {
    std::string pattern = (fs::temp_directory_path() / "tidora-load-XXXXXX").string();
    if (::mkdtemp(pattern.data()) == nullptr) std::exit(2);
    Setup setup;
    setup.root = fs::canonical(pattern);
    setup.home = setup.root / "home";
    setup.socket = setup.root / "agent.sock";
    for (int i = 0; i < items; ++i) {
        const fs::path folder =
            setup.home / "Library/Caches" / ("com.example.cache" + std::to_string(i));
        fs::create_directories(folder);
        std::ofstream(folder / "data") << std::string(1024, 'x');
    }
    ::setenv("HOME", setup.home.c_str(), 1);
    return setup;
}

// The plan of every cache item and the request that quarantines them all.
CleanRequest quarantineAll(const AgentClient& client) {
    ScanOptions options;
    options.categories = std::vector<CleanCategory>{CleanCategory::appCaches};
    const CleanPlan plan = client.call(BMMethod::Scan{options});
    std::printf("plan %s: %zu items\n", plan.id.c_str(), plan.items.size());
    CleanRequest request;
    request.planID = plan.id;
    request.mode = CleanMode::quarantine;
    for (const PlanItem& item : plan.items) request.itemIDs.push_back(item.id);
    return request;
}

// Runs the clean on a thread of its own and returns once the agent has started it (the plan is
// then the clean's, whatever scans store later); `cleaning` turns false when it has ended.
std::thread startClean(const AgentClient& client, const CleanRequest& request,
                       std::atomic<bool>& cleaning) {
    std::thread clean([&client, request, &cleaning] {
        const auto started = Clock::now();
        try {
            const OperationSummary summary = client.call(BMMethod::Clean{request});
            std::printf("clean: %lld done, %lld failed in %.1f s\n",
                        static_cast<long long>(summary.doneCount),
                        static_cast<long long>(summary.failedCount), since(started) / 1000);
        } catch (const BMError& error) {
            std::printf("clean failed: %s\n", error.message.c_str());
        }
        cleaning = false;
    });
    while (cleaning && !client.call(BMMethod::CleanProgress{request.planID}).active) {
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return clean;
}

// The agent hands memory back once its last call has ended, just after that call's answer: a
// moment's grace before its memory is read.
void printMemory(pid_t agent, double restingMB) {
    std::this_thread::sleep_for(std::chrono::seconds(1));
    std::printf("agent memory MB: at rest %.0f, peak %.0f, after the load %.0f\n", restingMB,
                statusMegabytes(agent, "VmHWM"), statusMegabytes(agent, "VmRSS"));
}

// Starts the agent on a home of `items` cache items, makes the plan that quarantines them all,
// runs `load` and prints the agent's memory; returns what `load` returns.
using Load =
    std::function<int(const Setup& setup, const AgentClient& client, const CleanRequest& request)>;
int withAgent(int items, const Load& load) {
    const Setup setup = makeHome(items);
    int status = 0;
    {
        const ChildAgent agent(setup.home, setup.socket);
        const double resting = statusMegabytes(agent.pid(), "VmRSS");
        const AgentClient client("com.tidora.agent", {ClientKind::app, "Tidora", "0.1.0"}, 1'800,
                                 setup.socket);
        status = load(setup, client, quarantineAll(client));
        printMemory(agent.pid(), resting);
    }
    std::error_code ignored;
    fs::remove_all(setup.root, ignored);
    return status;
}

int progressLoad(int clients, int items) {
    return withAgent(
        items, [&](const Setup& setup, const AgentClient& client, const CleanRequest& request) {
            const std::string scanID = client.call(BMMethod::StartScan{}).scanID;

            std::atomic<bool> cleaning = true;
            const auto cleanStarted = Clock::now();
            std::thread clean = startClean(client, request, cleaning);

            std::mutex mutex;
            std::vector<Sample> samples;
            std::vector<std::thread> threads;
            for (int t = 0; t < clients; ++t) {
                threads.emplace_back([&, t] {
                    const AgentClient caller(
                        "com.tidora.agent", {ClientKind::cli, "tidora", "0.1.0"}, 30, setup.socket);
                    std::mt19937 random(static_cast<unsigned>(t));
                    std::vector<Sample> mine;
                    while (cleaning) {
                        mine.push_back(timed([&] {
                            switch (random() % 3) {
                            case 0: caller.call(BMMethod::Ping{}); break;
                            case 1: caller.call(BMMethod::ScanProgress{scanID}); break;
                            default: caller.call(BMMethod::CleanProgress{request.planID}); break;
                            }
                        }));
                    }
                    const std::lock_guard lock(mutex);
                    samples.insert(samples.end(), mine.begin(), mine.end());
                });
            }
            clean.join();
            const double seconds = since(cleanStarted) / 1000;
            for (std::thread& thread : threads) thread.join();

            std::printf("%d clients during a %.1f s clean of %d items, %.0f calls/s\n", clients,
                        seconds, items, static_cast<double>(samples.size()) / seconds);
            const std::size_t failures = report("calls", samples);
            const auto slow =
                std::count_if(samples.begin(), samples.end(),
                              [](const Sample& sample) { return sample.milliseconds > 1'000; });
            std::printf("slower than 1 s: %zu\n", static_cast<std::size_t>(slow));
            return failures == 0 && slow == 0 ? 0 : 1;
        });
}

int mixedLoad(int scans, int pings, int items) {
    return withAgent(items, [&](const Setup& setup, const AgentClient& client,
                                const CleanRequest& request) {
        std::atomic<bool> cleaning = true;
        std::thread clean = startClean(client, request, cleaning);

        std::mutex mutex;
        std::vector<Sample> scanSamples;
        std::vector<Sample> pingSamples;
        std::atomic<int> scansLeft = scans;
        const auto started = Clock::now();
        std::vector<std::thread> threads;
        for (int s = 0; s < scans; ++s) {
            threads.emplace_back([&] {
                const AgentClient caller("com.tidora.agent", {ClientKind::cli, "tidora", "0.1.0"},
                                         1'800, setup.socket);
                const Sample sample = timed([&] { caller.call(BMMethod::Scan{}); });
                --scansLeft;
                const std::lock_guard lock(mutex);
                scanSamples.push_back(sample);
            });
        }
        for (int p = 0; p < pings; ++p) {
            threads.emplace_back([&] {
                const AgentClient caller("com.tidora.agent", {ClientKind::cli, "tidora", "0.1.0"},
                                         30, setup.socket);
                std::vector<Sample> mine;
                do {
                    mine.push_back(timed([&] { caller.call(BMMethod::Ping{}); }));
                    // About 20 pings a second from each client, as a busy script would send them.
                    std::this_thread::sleep_for(std::chrono::milliseconds(50));
                } while (scansLeft > 0);
                const std::lock_guard lock(mutex);
                pingSamples.insert(pingSamples.end(), mine.begin(), mine.end());
            });
        }
        for (std::thread& thread : threads) thread.join();
        const double scanSeconds = since(started) / 1000;
        clean.join();

        std::printf(
            "%d scans and %d ping clients during a clean of %d items; every scan answered after "
            "%.1f s\n",
            scans, pings, items, scanSeconds);
        std::size_t failures = report("scan", scanSamples);
        failures += report("ping", pingSamples);
        return failures == 0 ? 0 : 1;
    });
}

}  // namespace

namespace tidora::bench {
int runCloudLoad(int clients);
}

int main(int argc, char** argv) {
    if (argc > 1 && std::strcmp(argv[1], "cloud") == 0)
        return bench::runCloudLoad(argc > 2 ? std::atoi(argv[2]) : 64);
    if (argc > 1 && std::strcmp(argv[1], "--mixed") == 0) {
        return mixedLoad(argc > 2 ? std::atoi(argv[2]) : 200, argc > 3 ? std::atoi(argv[3]) : 200,
                         argc > 4 ? std::atoi(argv[4]) : 5'000);
    }
    return progressLoad(argc > 1 ? std::atoi(argv[1]) : 64, argc > 2 ? std::atoi(argv[2]) : 5'000);
}
