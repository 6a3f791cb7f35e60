#pragma once
// The background removal of what waits in the quarantine's purge folder (".purging"), with its
// progress. Quarantine owns one: it detaches quarantined items into the folder, counts their sizes
// into progress(), and starts a run; the worker's thread removes the entries one after the other,
// outside the engine's work, and calls back when a run ends.
//
// It never spins on entries it cannot remove (files of another owner, say): a pass over the folder
// that removed nothing ends the run, and after such a run a new one starts only once something new
// has been detached. Such entries wait for the next purge; the first start after construction
// tries them again, so a folder left behind by an earlier agent is emptied then.
//
// Threading: every call may come from any thread. The thread is started on the first run and
// joined by the destructor, which waits for the entry being removed and starts nothing more.

#include <condition_variable>
#include <cstdint>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <thread>

#include "BMEngine/Execute/PurgeProgress.h"
#include "BMEngine/Execute/Remover.h"

namespace tidora {

class PurgeWorker {
public:
    // Removes one entry of the purge folder, reporting the bytes of what it frees as it goes.
    using Remove =
        std::function<void(const std::string& path, const Remover::OnRemoved& onRemoved)>;
    // Called on the worker's thread after each run, before the worker looks for newly detached
    // entries; never after the destructor has begun.
    using RunEnded = std::function<void()>;

    // `remove` defaults to Remover::remove; tests hand in one they can hold or refuse.
    PurgeWorker(std::string purgeFolder, RunEnded runEnded, Remove remove = {});
    ~PurgeWorker();
    PurgeWorker(const PurgeWorker&) = delete;
    PurgeWorker& operator=(const PurgeWorker&) = delete;

    const std::string& purgeFolder() const { return m_folder; }
    PurgeProgress& progress() { return m_progress; }
    const PurgeProgress& progress() const { return m_progress; }

    // Something new lies in the purge folder (its size already counted into progress()).
    void noteDetached();
    // Starts a run unless one is going, the folder cannot be listed or is empty, or the last run
    // gave up on entries and nothing was detached since. True when a run is going afterwards.
    bool start();
    bool isRunning() const;
    // Blocks until no run is going.
    void waitUntilIdle() const;
    // Blocks until the destructor has begun; for a thread that watches the worker being destroyed.
    void waitUntilStopping() const;

private:
    enum class Outcome { emptied, gaveUp, stopped };
    void loop();
    // Passes over the folder until it is empty or a pass removed nothing; `generation` is the
    // detach count seen when the last pass began.
    Outcome runPasses(std::uint64_t& generation);
    bool hasEntries() const;

    const std::string m_folder;
    const RunEnded m_runEnded;
    const Remove m_remove;
    PurgeProgress m_progress;

    mutable std::mutex m_mutex;
    mutable std::condition_variable m_changed;
    bool m_running = false;
    bool m_stopping = false;
    // Counts detaches, so that a run can tell whether something came in since it looked.
    std::uint64_t m_generation = 0;
    // The detach count when the last run gave up on what it could not remove.
    std::optional<std::uint64_t> m_gaveUpAt;
    std::thread m_thread;
};

}  // namespace tidora
