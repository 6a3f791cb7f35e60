#include "FileProvider/Host/HostKeeper.h"

#include <fcntl.h>
#include <pthread.h>
#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <mutex>
#include <thread>

#include "BMPlatform/Directory.h"
#include "BMPlatform/ProcessRunner.h"
#include "BMPlatform/SystemError.h"

namespace tidora::FileProvider {

std::optional<RestartPolicy::Clock::duration> RestartPolicy::afterDeath(Clock::time_point now) {
    while (!m_deaths.empty() && m_deaths.front() + m_limits.window <= now) m_deaths.pop_front();
    m_deaths.push_back(now);
    const int count = static_cast<int>(m_deaths.size());
    if (count > m_limits.restarts) return std::nullopt;
    Clock::duration pause = m_limits.firstPause;
    for (int i = 1; i < count && pause < m_limits.longestPause; ++i) pause *= 2;
    return std::min(pause, m_limits.longestPause);
}

namespace {

// What ended a host, for the log.
std::string endOf(const ProcessResult& result) {
    if (result.endedBySignal) return "killed by signal " + std::to_string(result.terminationStatus);
    return "exited with status " + std::to_string(result.terminationStatus);
}

// Reads what the host says on its readiness pipe until it closes it (or ends).
std::string readiness(int fd) {
    std::string word;
    char buffer[512];
    for (;;) {
        const ssize_t n = ::read(fd, buffer, sizeof buffer);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return word;
        word.append(buffer, static_cast<std::size_t>(n));
    }
}

void passOn(int& fd, const std::string& word) {
    if (fd < 0) return;
    [[maybe_unused]] const auto written = ::write(fd, word.data(), word.size());
    ::close(fd);
    fd = -1;
}

sigset_t stopSignals() {
    sigset_t ending;
    ::sigemptyset(&ending);
    ::sigaddset(&ending, SIGTERM);
    ::sigaddset(&ending, SIGINT);
    return ending;
}

// Starts the host again each time it dies, within the restart policy. The stop signals are taken
// by a thread of its own and passed on to the running host, which stops cleanly.
class Keeper {
public:
    explicit Keeper(const KeeperSetup& setup)
        : m_setup(setup), m_readyFd(setup.readyFd), m_policy(setup.limits) {}
    ~Keeper() {
        if (m_signals.joinable()) finish(0);
    }
    Keeper(const Keeper&) = delete;
    Keeper& operator=(const Keeper&) = delete;

    int run() {
        for (bool first = true;; first = false) {
            if (!first && m_setup.wanted && !m_setup.wanted()) {
                m_setup.logger.notice(m_setup.description +
                                      " is not wanted any more; it is not started again");
                return finish(0);
            }
            const Life life = live(first);
            if (life.exit) return finish(*life.exit);
            if (first && !life.word.starts_with("ready")) return finish(1);
            const ProcessResult& ended = life.ended;
            if (!ended.endedBySignal &&
                (ended.terminationStatus == 0 || ended.terminationStatus == 64)) {
                return finish(ended.terminationStatus);
            }
            if (const auto status = pauseBeforeRestart(ended)) return finish(*status);
        }
    }

private:
    // One life of the host: its readiness word and how it ended, or the keeper's own exit status
    // when it must not go on.
    struct Life {
        std::optional<int> exit{};
        std::string word{};
        ProcessResult ended{};
    };

    void takeStopSignal() {
        int received = 0;
        ::sigwait(&m_ending, &received);
        const std::lock_guard lock(m_mutex);
        m_stopping = true;
        if (m_running > 0) ::kill(m_running, SIGTERM);
        m_changed.notify_all();
    }

    int finish(int status) {
        {
            const std::lock_guard lock(m_mutex);
            m_stopping = true;
        }
        // The signal thread waits for a signal that may never come: send it one.
        ::pthread_kill(m_signals.native_handle(), SIGTERM);
        m_signals.join();
        return status;
    }

    Life live(bool first) {
        int pipeFds[2];
        if (::pipe2(pipeFds, O_CLOEXEC) != 0) {
            m_setup.logger.error("Cannot start " + m_setup.description + ": no pipe");
            passOn(m_readyFd, "failed: no pipe\n");
            return Life{.exit = 1};
        }
        Directory::UniqueFd reading(pipeFds[0]);
        Directory::UniqueFd writing(pipeFds[1]);
        std::vector<std::string> arguments = m_setup.arguments;
        arguments.insert(arguments.end(), {"--ready-fd", std::to_string(writing.get())});
        pid_t pid = 0;
        int started = 0;
        {
            const std::lock_guard lock(m_mutex);
            if (m_stopping) return Life{.exit = 0};
            started = startChild(
                ProcessRequest{
                    .program = m_setup.program, .arguments = arguments, .environment = {}},
                pid, writing.get());
            if (started == 0) m_running = pid;
        }
        writing.reset();
        Life life;
        if (started != 0) {
            m_setup.logger.error("Cannot start " + m_setup.description + ": " + errnoText(started));
            if (first) passOn(m_readyFd, "failed: cannot start the host\n");
            life.ended.terminationStatus = 1;
            return life;
        }
        life.word = readiness(reading.get());
        if (first)
            passOn(m_readyFd,
                   life.word.empty() ? "failed: the host ended before it was ready\n" : life.word);
        life.ended = waitForChild(pid);
        const std::lock_guard lock(m_mutex);
        m_running = 0;
        if (m_stopping) life.exit = 0;
        return life;
    }

    // Waits out the policy's pause after a death; the exit status when the host is not started
    // again (too many deaths, or the keeper was stopped meanwhile).
    std::optional<int> pauseBeforeRestart(const ProcessResult& ended) {
        const auto pause = m_policy.afterDeath(RestartPolicy::Clock::now());
        if (!pause) {
            const auto window =
                std::chrono::duration_cast<std::chrono::seconds>(m_policy.limits().window).count();
            m_setup.logger.error(m_setup.description + " ended " +
                                 std::to_string(m_policy.limits().restarts + 1) + " times within " +
                                 std::to_string(window) + " s (the last time " + endOf(ended) +
                                 "); it is not started again");
            return 1;
        }
        m_setup.logger.error(
            m_setup.description + " " + endOf(ended) + "; starting it again in " +
            std::to_string(std::chrono::duration_cast<std::chrono::seconds>(*pause).count()) +
            " s");
        std::unique_lock lock(m_mutex);
        if (m_changed.wait_for(lock, *pause, [&] { return m_stopping; })) return 0;
        return std::nullopt;
    }

    const KeeperSetup& m_setup;
    int m_readyFd;
    RestartPolicy m_policy;
    std::mutex m_mutex;
    std::condition_variable m_changed;
    bool m_stopping = false;
    pid_t m_running = 0;
    const sigset_t m_ending = stopSignals();
    // Last: it starts once everything it reads is in place.
    std::thread m_signals{[this] { takeStopSignal(); }};
};

}  // namespace

int keepHostAlive(const KeeperSetup& setup) {
    Keeper keeper(setup);
    return keeper.run();
}

}  // namespace tidora::FileProvider
