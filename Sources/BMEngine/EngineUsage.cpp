// Disk usage: what takes space in a folder of the home folder or of /Applications, answered from
// size indexes three levels deep that are reused for ten minutes, built at most once per root at a
// time, and brought up to date with the paths that cleans, restores and purges changed.

#include <cstdlib>
#include <exception>
#include <memory>
#include <utility>

#include "BMCoding/PathText.h"
#include "BMEngine/EngineSupport.h"

namespace tidora {

namespace {

// Seconds an index answers after the request that built it began.
constexpr double usageIndexLifetime = 600;
// Levels below its root that an index records.
constexpr int usageIndexDepth = 3;
// A running build answers for its root and the folders up to this many levels below it.
constexpr int joinableLevels = 2;

using SharedIndex = std::shared_ptr<const DiskUsageIndex>;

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

UsageNode Engine::diskUsage(const std::string& path) {
    const std::string expanded = PathText::expandingTilde(path, m_home).value_or(path);
    const std::unique_ptr<char, decltype(&std::free)> resolved(::realpath(expanded.c_str(), nullptr), &std::free);
    if (!resolved) throw BMError(BMErrorCode::invalidRequest, path + " does not exist");
    const std::string real = resolved.get();
    const std::string applications = "/Applications";
    if (!PathText::isAtOrUnder(real, m_home) && !PathText::isAtOrUnder(real, applications)) {
        throw BMError(BMErrorCode::invalidRequest, "Disk usage is available for your home folder and /Applications");
    }

    const auto answer = [&](const DiskUsageIndex& index) {
        std::optional<UsageNode> node = index.node(real, m_executor.safety);
        if (!node) throw BMError(BMErrorCode::invalidRequest, "Could not measure " + path);
        return std::move(*node);
    };

    const Date now = m_clock();
    Lock lock(m_mutex);
    std::erase_if(m_usageIndexes,
                  [&](const SharedIndex& index) { return now.secondsSince(index->builtAt()) > usageIndexLifetime; });

    if (!m_usageChanges.empty() && !m_usageIndexes.empty()) {
        const std::vector<std::string> changes = std::exchange(m_usageChanges, {});
        const std::vector<SharedIndex> before = m_usageIndexes;
        lock.unlock();
        std::vector<SharedIndex> refreshed;
        for (const SharedIndex& index : before) {
            refreshed.push_back(std::make_shared<const DiskUsageIndex>(index->refreshed(changes)));
        }
        lock.lock();
        // Indexes stored while the refresh ran are kept after the refreshed ones.
        for (const SharedIndex& index : m_usageIndexes) {
            const bool known = std::any_of(before.begin(), before.end(), [&](const SharedIndex& old) {
                return old->root() == index->root() && old->builtAt() == index->builtAt();
            });
            if (!known) refreshed.push_back(index);
        }
        m_usageIndexes = std::move(refreshed);
    }

    for (const SharedIndex& index : m_usageIndexes) {
        if (index->covers(real)) {
            const SharedIndex found = index;
            lock.unlock();
            return answer(*found);
        }
    }

    // A build under way for this folder or one at most two levels above it answers when it ends.
    for (const auto& [root, build] : m_usageBuilds) {
        if (root != real && !(PathText::isUnder(real, root) && levelsBelow(real, root) <= joinableLevels)) continue;
        const auto joined = build;
        lock.unlock();
        const SharedIndex index = joined.get();
        if (index->covers(real)) return answer(*index);
        lock.lock();
        break;
    }

    // A build of exactly this root that could not answer is not started twice: its index is the
    // answer there is.
    if (const auto running = m_usageBuilds.find(real); running != m_usageBuilds.end()) {
        const auto joined = running->second;
        lock.unlock();
        return answer(*joined.get());
    }

    std::promise<SharedIndex> promise;
    m_usageBuilds.emplace(real, promise.get_future().share());
    lock.unlock();
    SharedIndex index;
    try {
        index = std::make_shared<const DiskUsageIndex>(m_buildUsageIndex(real, usageIndexDepth, now));
        promise.set_value(index);
    } catch (...) {
        promise.set_exception(std::current_exception());
        lock.lock();
        m_usageBuilds.erase(real);
        throw;
    }
    lock.lock();
    m_usageBuilds.erase(real);
    m_usageIndexes.push_back(index);
    lock.unlock();
    return answer(*index);
}

}  // namespace tidora
