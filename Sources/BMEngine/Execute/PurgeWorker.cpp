/*
 * Empties a purge folder on one background thread, passing freed bytes to the progress. Each run
 * repeats passes over the folder's entries until it is empty, a whole pass removes nothing, or the
 * worker stops. m_mutex guards the running, stopping, generation and gave-up state, and m_changed
 * wakes both the thread and any waiters. noteDetached bumps the generation, so a folder that was
 * given up on is tried again on the next start.
 */
#include "BMEngine/Execute/PurgeWorker.h"

#include <memory>
#include <utility>
#include <vector>

#include "BMPlatform/Directory.h"

namespace tidora {

namespace {

// The entries' names; absent when the folder cannot be listed.
std::optional<std::vector<std::string>> listing(const std::string& folder) {
    std::vector<std::string> names;
    // Returning nothing makes hasEntries false and makes runPasses treat the folder as emptied.
    if (Directory::listNames(folder, names) != 0) return std::nullopt;
    return names;
}

}  // namespace

PurgeWorker::PurgeWorker(std::string purgeFolder, RunEnded runEnded, Remove remove)
    : m_folder(std::move(purgeFolder)),
      m_runEnded(std::move(runEnded)),
      m_remove(remove ? std::move(remove)
                      : Remove([](const std::string& path, const Remover::OnRemoved& onRemoved) {
                            // The remover reports entries inside a folder one by one, a lone file only in its result.
                            std::int64_t reported = 0;
                            const Remover::Result result =
                                Remover::remove(path, [&](std::int64_t bytes) {
                                    reported += bytes;
                                    onRemoved(bytes);
                                });
                            // Example: a lone 4096-byte file never calls back, so reported stays 0
                            // and 4096 is sent here. A folder whose callbacks already sum to the
                            // result sends nothing more.
                            if (result.removedBytes > reported)
                                onRemoved(result.removedBytes - reported);
                        })) {}

PurgeWorker::~PurgeWorker() {
    {
        const std::lock_guard lock(m_mutex);
        m_stopping = true;
        // The flag is set under the lock and the wait is notified, and only after that is the join
        // done outside the lock, because loop needs the lock to exit.
        m_changed.notify_all();
    }
    if (m_thread.joinable()) m_thread.join();
}

void PurgeWorker::waitUntilStopping() const {
    std::unique_lock lock(m_mutex);
    m_changed.wait(lock, [&] { return m_stopping; });
}

void PurgeWorker::noteDetached() {
    const std::lock_guard lock(m_mutex);
    ++m_generation;
}

bool PurgeWorker::start() {
    std::unique_lock lock(m_mutex);
    if (m_stopping) return false;
    if (m_running) return true;
    // If the run gave up at generation 3 and nothing has been detached since, no run starts. After
    // noteDetached the generation is 4 and a run is tried.
    if (m_gaveUpAt == m_generation) return false;
    if (!hasEntries()) return false;
    m_running = true;
    m_progress.markActive();
    // The thread stays parked in its wait between runs; waking it avoids starting a second one.
    if (m_thread.joinable()) {
        m_changed.notify_all();
    } else {
        m_thread = std::thread([this] { loop(); });
    }
    return true;
}

bool PurgeWorker::isRunning() const {
    const std::lock_guard lock(m_mutex);
    return m_running;
}

void PurgeWorker::waitUntilIdle() const {
    std::unique_lock lock(m_mutex);
    m_changed.wait(lock, [this] { return !m_running; });
}

bool PurgeWorker::hasEntries() const {
    const auto names = listing(m_folder);
    return names && !names->empty();
}

void PurgeWorker::loop() {
    std::unique_lock lock(m_mutex);
    while (true) {
        m_changed.wait(lock, [this] { return m_running || m_stopping; });
        if (m_stopping) break;

        // Removal runs without the lock, so start, isRunning and noteDetached never wait on it.
        lock.unlock();
        std::uint64_t generation = 0;
        const Outcome outcome = runPasses(generation);
        // Only a run that emptied the folder shows all of its bytes removed.
        m_progress.finish(outcome == Outcome::emptied ? PurgeProgress::Leftovers::none
                                                      : PurgeProgress::Leftovers::some);
        lock.lock();
        m_gaveUpAt =
            outcome == Outcome::gaveUp ? std::optional<std::uint64_t>(generation) : std::nullopt;
        if (!m_stopping) {
            lock.unlock();
            // The callback runs unlocked, so it can call back into the worker without deadlocking.
            if (m_runEnded) m_runEnded();
            lock.lock();
        }
        // Items detached while the last pass ran start the next run at once.
        if (!m_stopping && m_generation != generation && hasEntries()) {
            m_progress.markActive();
            continue;
        }
        m_running = false;
        m_changed.notify_all();
    }
    // Reached only on stop. Clearing m_running releases waitUntilIdle.
    m_running = false;
    m_changed.notify_all();
}

PurgeWorker::Outcome PurgeWorker::runPasses(std::uint64_t& generation) {
    while (true) {
        {
            const std::lock_guard lock(m_mutex);
            if (m_stopping) return Outcome::stopped;
            // This snapshot is taken per pass; a later mismatch in loop means items arrived during
            // the last pass.
            generation = m_generation;
        }
        const auto names = listing(m_folder);
        if (!names || names->empty()) return Outcome::emptied;
        bool removedSomething = false;
        for (const std::string& name : *names) {
            {
                const std::lock_guard lock(m_mutex);
                if (m_stopping) return Outcome::stopped;
            }
            const std::string path = m_folder + "/" + name;
            bool freed = false;
            m_remove(path, [&](std::int64_t bytes) {
                freed = true;
                m_progress.advance(bytes);
            });
            // An entry counts as progress if bytes were reported or it is gone. This lets an empty
            // folder that frees zero bytes still count.
            removedSomething = removedSomething || freed || !Directory::entryExists(path);
        }
        // A full pass with no progress ends the run instead of retrying the same stuck entries
        // forever.
        if (!removedSomething) return Outcome::gaveUp;
    }
}

}  // namespace tidora
