#pragma once
// The stand-in for the platform's progress object: a total and a completed count of units and a
// cancellation handler. An extension returns one from every operation and moves its count while
// it works; the host reads the count to tell a slow call from a dead one, and cancels the
// progress when it gives up on the call. Safe to use from any thread.

#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>

namespace tidora::FileProvider {

class Progress {
public:
    // The plain initialiser: no units.
    Progress() = default;
    explicit Progress(std::int64_t totalUnitCount) : m_total(totalUnitCount) {}

    static std::shared_ptr<Progress> withTotalUnitCount(std::int64_t units) {
        return std::make_shared<Progress>(units);
    }

    std::int64_t totalUnitCount() const;
    std::int64_t completedUnitCount() const;
    // Sets the count (it may go down).
    void setCompletedUnitCount(std::int64_t units);
    // Runs after each change of the completed count, on the thread that changes it; it may read this
    // progress but not set its count. A later call replaces it (nullptr clears it); once that call
    // returns, the earlier handler runs no more.
    void setCompletedUnitCountHandler(std::function<void()> handler);

    // A fetch that writes its file in order from the first byte names the file and the count of
    // bytes in it so far, so that the host can read what has arrived while the rest still comes.
    // The file stays the extension's until its completion hands it over; until then the host only
    // reads it, and a fetch that fails may take bytes back (a count that goes down) or remove it.
    struct ReceivedFile {
        std::filesystem::path file;
        std::int64_t bytes = 0;

        friend bool operator==(const ReceivedFile&, const ReceivedFile&) = default;
    };
    void setReceivedFile(std::filesystem::path file, std::int64_t bytes);
    std::optional<ReceivedFile> receivedFile() const;
    // Runs after each change of the received file, as the count handler does for the count.
    void setReceivedFileHandler(std::function<void()> handler);

    // The handler runs once, on the thread that cancels, when the progress is cancelled; set after
    // a cancellation, it runs at once.
    void setCancellationHandler(std::function<void()> handler);
    // Marks the progress cancelled and runs the handler; a second call does nothing.
    void cancel();
    bool isCancelled() const;

private:
    mutable std::mutex m_mutex;
    std::int64_t m_total = 0;
    std::int64_t m_completed = 0;
    bool m_cancelled = false;
    std::function<void()> m_cancellationHandler;
    // Held while the count handler runs or is replaced, apart from `m_mutex` so the handler may read.
    std::mutex m_countHandlerMutex;
    std::function<void()> m_countHandler;
    std::optional<ReceivedFile> m_received;
    std::mutex m_receivedHandlerMutex;
    std::function<void()> m_receivedHandler;
};

using ProgressPointer = std::shared_ptr<Progress>;

}  // namespace tidora::FileProvider
