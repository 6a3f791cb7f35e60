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

}  // namespace

int keepHostAlive(const KeeperSetup& setup) {
    std::mutex mutex;
    std::condition_variable changed;
    bool stopping = false;
    pid_t running = 0;
    // The stop signals are taken here and passed on to the host, which stops cleanly.
    sigset_t ending;
    ::sigemptyset(&ending);
    ::sigaddset(&ending, SIGTERM);
    ::sigaddset(&ending, SIGINT);
    std::thread signals([&] {
        int received = 0;
        ::sigwait(&ending, &received);
        const std::lock_guard lock(mutex);
        stopping = true;
        if (running > 0) ::kill(running, SIGTERM);
        changed.notify_all();
    });
    const auto finish = [&](int status) {
        {
            const std::lock_guard lock(mutex);
            stopping = true;
        }
        // The signal thread waits for a signal that may never come: send it one.
        ::pthread_kill(signals.native_handle(), SIGTERM);
        signals.join();
        return status;
    };

    int readyFd = setup.readyFd;
    RestartPolicy policy(setup.limits);
    for (bool first = true;; first = false) {
        if (!first && setup.wanted && !setup.wanted()) {
            setup.logger.notice(setup.description +
                                " is not wanted any more; it is not started again");
            return finish(0);
        }
        int pipeFds[2];
        if (::pipe2(pipeFds, O_CLOEXEC) != 0) {
            setup.logger.error("Cannot start " + setup.description + ": no pipe");
            passOn(readyFd, "failed: no pipe\n");
            return finish(1);
        }
        Directory::UniqueFd reading(pipeFds[0]);
        Directory::UniqueFd writing(pipeFds[1]);
        std::vector<std::string> arguments = setup.arguments;
        arguments.insert(arguments.end(), {"--ready-fd", std::to_string(writing.get())});
        pid_t pid = 0;
        int started = 0;
        {
            const std::lock_guard lock(mutex);
            if (stopping) return finish(0);
            started = startChild(
                ProcessRequest{.program = setup.program, .arguments = arguments, .environment = {}},
                pid, writing.get());
            if (started == 0) running = pid;
        }
        writing.reset();
        std::string word;
        ProcessResult ended;
        if (started == 0) {
            word = readiness(reading.get());
            if (first)
                passOn(readyFd,
                       word.empty() ? "failed: the host ended before it was ready\n" : word);
            ended = waitForChild(pid);
            const std::lock_guard lock(mutex);
            running = 0;
            if (stopping) return finish(0);
        } else {
            setup.logger.error("Cannot start " + setup.description + ": " + errnoText(started));
            if (first) passOn(readyFd, "failed: cannot start the host\n");
            ended.terminationStatus = 1;
        }
        if (first && !word.starts_with("ready")) return finish(1);
        if (!ended.endedBySignal &&
            (ended.terminationStatus == 0 || ended.terminationStatus == 64)) {
            return finish(ended.terminationStatus);
        }
        const auto pause = policy.afterDeath(RestartPolicy::Clock::now());
        if (!pause) {
            const auto window =
                std::chrono::duration_cast<std::chrono::seconds>(policy.limits().window).count();
            setup.logger.error(setup.description + " ended " +
                               std::to_string(policy.limits().restarts + 1) + " times within " +
                               std::to_string(window) + " s (the last time " + endOf(ended) +
                               "); it is not started again");
            return finish(1);
        }
        setup.logger.error(
            setup.description + " " + endOf(ended) + "; starting it again in " +
            std::to_string(std::chrono::duration_cast<std::chrono::seconds>(*pause).count()) +
            " s");
        std::unique_lock lock(mutex);
        if (changed.wait_for(lock, *pause, [&] { return stopping; })) {
            lock.unlock();
            return finish(0);
        }
    }
}

}  // namespace tidora::FileProvider
