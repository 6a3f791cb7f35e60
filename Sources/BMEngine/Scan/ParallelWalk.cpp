/*
 * Sizes a parallel walk from the process's limits: threads from the processors it may run on, and
 * folder descriptors from its open-file limit.
 */
#include "BMEngine/Scan/ParallelWalk.h"

#include <sched.h>
#include <sys/resource.h>

#include <algorithm>

namespace tidora::ParallelWalk {

namespace {

constexpr int maxDefaultThreads = 16;
constexpr int maxThreadsAllowed = 64;

}  // namespace

int processorCount() {
    cpu_set_t set;
    CPU_ZERO(&set);
    if (::sched_getaffinity(0, sizeof set, &set) == 0) return std::max(1, CPU_COUNT(&set));
    return std::max(1u, std::thread::hardware_concurrency());
}

int threadCount(int maxThreads) {
    return std::clamp(maxThreads > 0 ? maxThreads : std::min(processorCount(), maxDefaultThreads),
                      1, maxThreadsAllowed);
}

int descriptorBudget() {
    rlimit limit{};
    if (::getrlimit(RLIMIT_NOFILE, &limit) != 0 || limit.rlim_cur == RLIM_INFINITY) return 256;
    // A soft limit of 1024 gives 64; any limit below 256 gets the floor of 16, and any above 8192
    // gets the cap of 512.
    return static_cast<int>(std::clamp<rlim_t>(limit.rlim_cur / 16, 16, 512));
}

}  // namespace tidora::ParallelWalk
