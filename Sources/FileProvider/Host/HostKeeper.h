#pragma once
// Keeps a detached host alive where no service manager does (for the systemd unit, its
// Restart=on-failure does the same). The detached start runs a keeper: the extension's own program
// with --keep-alive, which runs the host as its child and starts it again whenever it ends other
// than by a clean stop (killed, crashed, or unable to start again), after a pause that doubles with
// each death. A host that keeps dying is left down: past `restarts` deaths within `window` the
// keeper ends, and its log says why. A host started again clears the mount its predecessor left
// behind and sends again what had not reached the extension (the replica keeps it).

#include <chrono>
#include <deque>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "BMPlatform/Logger.h"

namespace tidora::FileProvider {

struct RestartLimits {
    // Deaths within `window` that are still followed by a start.
    int restarts = 5;
    std::chrono::steady_clock::duration window = std::chrono::minutes(5);
    std::chrono::steady_clock::duration firstPause = std::chrono::seconds(1);
    std::chrono::steady_clock::duration longestPause = std::chrono::seconds(16);
};

// When to start a host that died again. Pure: the keeper gives it the time of each death.
class RestartPolicy {
public:
    using Clock = std::chrono::steady_clock;
    using Limits = RestartLimits;

    explicit RestartPolicy(Limits limits = {}) : m_limits(limits) {}

    // A host died at `now`: the pause before it is started again (1 s, 2 s, 4 s, ... up to the
    // longest pause, counting the deaths within the window), or nothing when it has died more than
    // `restarts` times within the window.
    std::optional<Clock::duration> afterDeath(Clock::time_point now);

    const Limits& limits() const { return m_limits; }

private:
    Limits m_limits;
    std::deque<Clock::time_point> m_deaths;
};

struct KeeperSetup {
    // The host's program and its arguments (without --ready-fd, which the keeper adds).
    std::filesystem::path program;
    std::vector<std::string> arguments;
    // Where the first start's readiness ("ready", or why it failed) is passed on; -1 for none.
    int readyFd = -1;
    // Whether the host should still run (its domain is still recorded, no other host answers);
    // asked before each start after the first.
    std::function<bool()> wanted;
    // Names the host in the log ("the host of tdDrive").
    std::string description;
    Logger logger;
    RestartPolicy::Limits limits;
};

// Runs the keeper in this process until the host stops cleanly (0), SIGTERM or SIGINT arrives
// (passed on to the host; 0), the first start fails (1) or the host keeps dying (1). The calling
// thread must have SIGTERM and SIGINT blocked.
int keepHostAlive(const KeeperSetup& setup);

}  // namespace tidora::FileProvider
