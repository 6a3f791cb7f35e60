#pragma once
// Kills an engine's work at a chosen point of its progress: the work runs in a forked child, which
// stops as it passes the chosen engine checkpoint for the chosen time and is killed there with
// SIGKILL. The kill lands at the same point on any machine, however busy.

#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <functional>

#include "EngineTestSupport.h"

namespace tidora::testing {

// The `count`-th time (from 1) the work passes `checkpoint`.
struct KillPoint {
    Engine::Checkpoint checkpoint;
    int count = 1;
};

enum class Ended { killed, finished };

// Runs `work` with `home` in a child process whose engines report their checkpoints; kills it at
// `point`. `finished` when the work ended (successfully) without reaching the point. The parent's
// history store is not used by the child: `work` opens its own.
inline Ended runKilledAt(EngineHome& home, KillPoint point,
                         const std::function<void(EngineHome&)>& work) {
    int reached[2];
    if (::pipe(reached) != 0) {
        ADD_FAILURE() << "no pipe";
        return Ended::finished;
    }
    const pid_t child = ::fork();
    if (child == 0) {
        ::close(reached[0]);
        int passed = 0;
        home.checkpoint = [&](Engine::Checkpoint checkpoint) {
            if (checkpoint != point.checkpoint || ++passed != point.count) return;
            const char stop = 1;
            if (::write(reached[1], &stop, 1) != 1) ::_exit(3);
            for (;;) ::pause();
        };
        try {
            work(home);
        } catch (...) {
            ::_exit(2);
        }
        ::_exit(0);
    }
    ::close(reached[1]);
    char stop = 0;
    const bool stopped = ::read(reached[0], &stop, 1) == 1;
    ::close(reached[0]);
    if (stopped) ::kill(child, SIGKILL);
    int status = 0;
    ::waitpid(child, &status, 0);
    if (stopped) return Ended::killed;
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "the work failed: " << status;
    return Ended::finished;
}

}  // namespace tidora::testing
