#pragma once
// Stand-in for the platform's quality-of-service classes of work: on Linux, a thread's nice value.
// Work at utility priority (the walks of scans) runs on a thread of its own whose nice value is
// raised, and the threads it starts inherit it; the agent's quick answers, at the default
// priority, then get the processors first while a walk keeps them busy.
//
// What it cannot do as the platform does: an unprivileged thread cannot lower its nice value
// again, hence the thread of its own; and the kernel weighs nice values, it does not order work
// strictly.

#include <future>
#include <system_error>
#include <type_traits>

namespace tidora::WorkPriority {

// The nice value of work at utility priority.
inline constexpr int utilityNice = 10;

// Lowers the calling thread to utility priority for good (never raises it). Where the system
// refuses, the thread keeps its priority.
void lowerToUtility();

// The calling thread's nice value.
int currentNice();

// Runs `work` at utility priority on a thread of its own and waits for it: its result, or what
// it threw. Without a thread to be had, it runs on the caller's thread at the caller's priority.
template <class Work>
auto atUtility(Work&& work) -> std::invoke_result_t<Work&> {
    std::future<std::invoke_result_t<Work&>> done;
    try {
        done = std::async(std::launch::async, [&work] {
            lowerToUtility();
            return work();
        });
    } catch (const std::system_error&) {
        return work();
    }
    return done.get();
}

}  // namespace tidora::WorkPriority
