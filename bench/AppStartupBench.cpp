// Start-up of the desktop application: from the moment the process is started to its first painted
// window, offscreen, the application's own report of its first paint closing each run. Twice: with
// no agent at all (every call fails at once) and with an agent that accepts calls and never
// answers, which shows whether the first paint waits for the agent's first answers. Each run gets
// a fresh home and runtime folder, as a first launch does. Prints the median and the fastest run of
// each and the machine's load.

#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "BMPlatform/ProcessRunner.h"

namespace {

namespace fs = std::filesystem;

constexpr int runs = 10;

std::int64_t wallClockNanoseconds() {
    timespec now{};
    clock_gettime(CLOCK_REALTIME, &now);
    return static_cast<std::int64_t>(now.tv_sec) * 1'000'000'000 + now.tv_nsec;
}

// Accepts every call on the agent's socket and never answers it, until stopped.
class SilentAgent {
public:
    explicit SilentAgent(const fs::path& socketPath) {
        m_listener = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_un address{};
        address.sun_family = AF_UNIX;
        const std::string path = socketPath.string();
        path.copy(address.sun_path, sizeof(address.sun_path) - 1);
        if (bind(m_listener, reinterpret_cast<const sockaddr*>(&address), sizeof(address)) != 0 ||
            listen(m_listener, 64) != 0) {
            std::perror("silent agent");
            std::exit(1);
        }
        m_thread = std::thread([this] {
            while (!m_stop) {
                const int call = accept4(m_listener, nullptr, nullptr, SOCK_CLOEXEC);
                if (call < 0) break;
                m_calls.push_back(call);
            }
        });
    }
    ~SilentAgent() {
        m_stop = true;
        shutdown(m_listener, SHUT_RDWR);
        close(m_listener);
        m_thread.join();
        for (const int call : m_calls) close(call);
    }
    SilentAgent(const SilentAgent&) = delete;
    SilentAgent& operator=(const SilentAgent&) = delete;

private:
    int m_listener = -1;
    std::atomic<bool> m_stop{false};
    std::vector<int> m_calls;
    std::thread m_thread;
};

// One launch in fresh folders; the milliseconds from start to first paint, or -1 when the
// application reported none.
double launch(const fs::path& program, bool silentAgent) {
    char pattern[] = "/tmp/tidora-startup-XXXXXX";
    const fs::path root = mkdtemp(pattern);
    const fs::path home = root / "home";
    const fs::path runtime = root / "run";
    fs::create_directories(home);
    fs::create_directories(runtime);
    chmod(runtime.c_str(), 0700);
    double elapsed = -1;
    {
        std::unique_ptr<SilentAgent> agent;
        if (silentAgent) agent = std::make_unique<SilentAgent>(runtime / "com.tidora.agent");
        const std::int64_t started = wallClockNanoseconds();
        const tidora::ProcessResult result =
            tidora::runProcess({.program = program,
                                .arguments = {},
                                .environment = {{"HOME", home.string()},
                                                {"XDG_CONFIG_HOME", (home / ".config").string()},
                                                {"XDG_DATA_HOME", (home / ".local/share").string()},
                                                {"TIDORA_RUNTIME_DIR", runtime.string()},
                                                {"QT_QPA_PLATFORM", "offscreen"},
                                                {"TIDORA_REPORT_FIRST_PAINT", "1"}},
                                .timeout = std::chrono::milliseconds{60'000},
                                .errors = tidora::ErrorStream::discarded});
        const std::string marker = "first-paint ";
        const auto at = result.output.find(marker);
        if (at != std::string::npos) {
            const std::int64_t painted = std::stoll(result.output.substr(at + marker.size()));
            elapsed = static_cast<double>(painted - started) / 1e6;
        }
    }
    fs::remove_all(root);
    return elapsed;
}

void report(const char* name, const fs::path& program, bool silentAgent) {
    std::vector<double> times;
    for (int i = 0; i < runs; ++i) {
        const double ms = launch(program, silentAgent);
        if (ms < 0) {
            std::printf("%-28s no first paint reported\n", name);
            return;
        }
        times.push_back(ms);
    }
    std::sort(times.begin(), times.end());
    std::printf("%-28s median %7.1f ms   fastest %7.1f ms   (%d runs)\n", name,
                times[times.size() / 2], times.front(), runs);
}

std::string loadAverage() {
    std::ifstream file("/proc/loadavg");
    std::string one, five, fifteen;
    file >> one >> five >> fifteen;
    return one + " " + five + " " + fifteen;
}

}  // namespace

int main() {
    const fs::path program = TIDORA_APP;
    std::printf("Start-up: process start to first painted window, offscreen (load average %s)\n",
                loadAverage().c_str());
    report("no agent", program, false);
    report("agent that never answers", program, true);
    std::printf("load average after: %s\n", loadAverage().c_str());
    return 0;
}
