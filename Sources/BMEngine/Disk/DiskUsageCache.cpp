#include "BMEngine/Disk/DiskUsageCache.h"

#include <algorithm>
#include <cstdlib>
#include <exception>
#include <utility>

#include "BMCoding/PathText.h"
#include "BMProtocol/BMError.h"

namespace tidora {

namespace {

// Seconds an index answers after the request that built it began.
constexpr double indexLifetime = 600;
// Levels below its root that an index records.
constexpr int indexDepth = 3;
// A running build answers for its root and the folders up to this many levels below it.
constexpr int joinableLevels = 2;

// Components of `path` below `folder`, which it lies under.
int levelsBelow(const std::string& path, const std::string& folder) {
    int levels = 0;
    bool inComponent = false;
    for (std::size_t i = folder.size() + 1; i < path.size(); ++i) {
        if (path[i] == '/') {
            inComponent = false;
        } else if (!inComponent) {
            inComponent = true;
            ++levels;
        }
    }
    return levels;
}

}  // namespace

DiskUsageCache::DiskUsageCache(std::string home, SafetyGuard safety, Clock clock, Builder build)
    : m_home(std::move(home)),
      m_safety(std::move(safety)),
      m_clock(std::move(clock)),
      m_build(build ? std::move(build) : Builder([](const std::string& root, int depth, Date now) {
          return DiskUsageIndex::build(root, depth, now);
      })) {}

UsageNode DiskUsageCache::usage(const std::string& path) {
    const std::string real = resolve(path);
    const Date now = m_clock();
    Lock lock(m_mutex);
    refresh(now, lock);
    SharedIndex index = existing(real, lock);
    if (!index) index = build(real, now, lock);
    lock.unlock();
    std::optional<UsageNode> node = index->node(real, m_safety);
    if (!node) throw BMError(BMErrorCode::invalidRequest, "Could not measure " + path);
    return std::move(*node);
}

void DiskUsageCache::noteChanges(const std::vector<std::string>& paths) {
    const std::lock_guard lock(m_mutex);
    if (m_indexes.empty() && m_builds.empty()) return;
    m_changes.insert(m_changes.end(), paths.begin(), paths.end());
}

std::vector<std::string> DiskUsageCache::pendingChanges() const {
    const std::lock_guard lock(m_mutex);
    return m_changes;
}

std::size_t DiskUsageCache::indexCount() const {
    const std::lock_guard lock(m_mutex);
    return m_indexes.size();
}

std::string DiskUsageCache::resolve(const std::string& path) const {
    // The system's calls would read the path only up to the NUL: "~\0/x" would measure the home.
    if (path.find('\0') != std::string::npos) {
        throw BMError(BMErrorCode::invalidRequest, "A path cannot contain a NUL character");
    }
    const std::string expanded = PathText::expandingTilde(path, m_home).value_or(path);
    const std::unique_ptr<char, decltype(&std::free)> resolved(
        ::realpath(expanded.c_str(), nullptr), &std::free);
    if (!resolved) throw BMError(BMErrorCode::invalidRequest, path + " does not exist");
    std::string real = resolved.get();
    if (!PathText::isAtOrUnder(real, m_home) && !PathText::isAtOrUnder(real, "/Applications")) {
        throw BMError(BMErrorCode::invalidRequest,
                      "Disk usage is available for your home folder and /Applications");
    }
    return real;
}

void DiskUsageCache::refresh(Date now, Lock& lock) {
    std::erase_if(m_indexes, [&](const SharedIndex& index) {
        return now.secondsSince(index->builtAt()) > indexLifetime;
    });
    if (m_changes.empty() || m_indexes.empty()) return;

    const std::vector<std::string> changes = std::exchange(m_changes, {});
    const std::vector<SharedIndex> before = m_indexes;
    lock.unlock();
    std::vector<SharedIndex> refreshed;
    for (const SharedIndex& index : before) {
        refreshed.push_back(std::make_shared<const DiskUsageIndex>(index->refreshed(changes)));
    }
    lock.lock();
    // Indexes stored while the refresh ran are kept after the refreshed ones.
    for (const SharedIndex& index : m_indexes) {
        const bool known = std::any_of(before.begin(), before.end(), [&](const SharedIndex& old) {
            return old->root() == index->root() && old->builtAt() == index->builtAt();
        });
        if (!known) refreshed.push_back(index);
    }
    m_indexes = std::move(refreshed);
}

DiskUsageCache::SharedIndex DiskUsageCache::existing(const std::string& real, Lock& lock) {
    for (const SharedIndex& index : m_indexes) {
        if (index->covers(real)) return index;
    }

    // A build under way for this folder or one at most two levels above it answers when it ends.
    for (const auto& [root, build] : m_builds) {
        if (root != real &&
            !(PathText::isUnder(real, root) && levelsBelow(real, root) <= joinableLevels))
            continue;
        const auto joined = build;
        SharedIndex index = wait(joined, lock);
        if (index->covers(real)) return index;
        break;
    }

    // A build of exactly this root that could not answer is not started twice: its index is the
    // answer there is.
    if (const auto running = m_builds.find(real); running != m_builds.end()) {
        const auto joined = running->second;
        return wait(joined, lock);
    }
    return nullptr;
}

DiskUsageCache::SharedIndex DiskUsageCache::wait(const std::shared_future<SharedIndex>& build,
                                                 Lock& lock) {
    ++m_waiting;
    m_waitingChanged.notify_all();
    lock.unlock();
    SharedIndex index;
    std::exception_ptr failure;
    try {
        index = build.get();
    } catch (...) {
        failure = std::current_exception();
    }
    lock.lock();
    --m_waiting;
    if (failure) std::rethrow_exception(failure);
    return index;
}

void DiskUsageCache::waitUntilWaiting(std::size_t requests) const {
    Lock lock(m_mutex);
    m_waitingChanged.wait(lock, [&] { return m_waiting >= requests; });
}

DiskUsageCache::SharedIndex DiskUsageCache::build(const std::string& real, Date now, Lock& lock) {
    std::promise<SharedIndex> promise;
    m_builds.emplace(real, promise.get_future().share());
    lock.unlock();
    SharedIndex index;
    try {
        index = std::make_shared<const DiskUsageIndex>(m_build(real, indexDepth, now));
        promise.set_value(index);
    } catch (...) {
        promise.set_exception(std::current_exception());
        lock.lock();
        m_builds.erase(real);
        throw;
    }
    lock.lock();
    m_builds.erase(real);
    m_indexes.push_back(index);
    return index;
}

}  // namespace tidora
