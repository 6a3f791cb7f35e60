#pragma once
// Disk usage as the engine answers it: what takes space in a folder of the home folder or of
// /Applications, from size indexes three levels deep that are reused for ten minutes, built at most
// once per root at a time, and brought up to date with the paths that cleans, restores and purges
// changed. The engine owns one.
//
// Threading: every call may come from any thread. One lock of its own guards the indexes, the
// builds under way and the pending changes; builds, refreshes and answers run with it released
// (indexes are shared immutable values), so a request for one folder never waits for a walk of
// another region.

#include <condition_variable>
#include <cstddef>
#include <functional>
#include <future>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "BMCoding/Date.h"
#include "BMEngine/Disk/DiskUsageIndex.h"
#include "BMProtocol/UsageNode.h"
#include "SafetyGuard/SafetyGuard.h"

namespace tidora {

class DiskUsageCache {
public:
    using Clock = std::function<Date()>;
    // Builds the index of a root (root, depth, builtAt); DiskUsageIndex::build by default. May
    // throw: the request that started the build fails with it, and so do those waiting for it.
    using Builder = std::function<DiskUsageIndex(const std::string& root, int depth, Date now)>;

    // `home`: the user's home folder; nodes are judged with `safety`.
    DiskUsageCache(std::string home, SafetyGuard safety, Clock clock, Builder build = {});
    DiskUsageCache(const DiskUsageCache&) = delete;
    DiskUsageCache& operator=(const DiskUsageCache&) = delete;

    // A folder of the home folder or of /Applications ("~" forms allowed) with its direct
    // children, answered from an index of its own or of a folder at most two levels above it, made
    // at most 600 s before; one build per root at a time, other requests for its region wait for
    // it. Throws BMError invalid_request: "<path> does not exist", "Disk usage is available for
    // your home folder and /Applications", "Could not measure <path>", "A path cannot contain a
    // NUL character".
    UsageNode usage(const std::string& path);

    // Remembers changed paths for the next request to take up, only while an index exists or is
    // being built.
    void noteChanges(const std::vector<std::string>& paths);

    // What the next request will take up.
    std::vector<std::string> pendingChanges() const;
    std::size_t indexCount() const;
    // Blocks until `requests` requests, or more, wait for builds under way. For tests.
    void waitUntilWaiting(std::size_t requests) const;

private:
    using SharedIndex = std::shared_ptr<const DiskUsageIndex>;
    using Lock = std::unique_lock<std::mutex>;

    // The real path of a request, checked against the two places that may be measured.
    std::string resolve(const std::string& path) const;
    // Drops indexes older than their lifetime and applies the pending changes to the others.
    void refresh(Date now, Lock& lock);
    // An index that answers for `real`: kept, or of a build under way; absent when none does.
    // Returns with the lock held.
    SharedIndex existing(const std::string& real, Lock& lock);
    // The index of a build under way, once it ends; waits with the lock released. Rethrows the
    // build's failure with the lock held again.
    SharedIndex wait(const std::shared_future<SharedIndex>& build, Lock& lock);
    // Builds the index of `real` and keeps it.
    SharedIndex build(const std::string& real, Date now, Lock& lock);

    const std::string m_home;
    const SafetyGuard m_safety;
    const Clock m_clock;
    const Builder m_build;

    mutable std::mutex m_mutex;
    std::vector<SharedIndex> m_indexes;
    std::map<std::string, std::shared_future<SharedIndex>> m_builds;
    std::vector<std::string> m_changes;
    // Requests waiting for builds under way, and the signal that their number grew.
    std::size_t m_waiting = 0;
    mutable std::condition_variable m_waitingChanged;
};

}  // namespace tidora
