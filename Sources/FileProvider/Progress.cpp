/*
 * Keeps a progress's counts, received file and cancel state under one mutex, and runs the change
 * and cancellation handlers only after that mutex is released, so a handler may read the progress.
 * Each handler has its own mutex, held while it runs or is replaced.
 */
#include "FileProvider/Progress.h"

namespace tidora::FileProvider {

std::int64_t Progress::totalUnitCount() const {
    const std::lock_guard lock(m_mutex);
    return m_total;
}

std::int64_t Progress::completedUnitCount() const {
    const std::lock_guard lock(m_mutex);
    return m_completed;
}

void Progress::setCompletedUnitCount(std::int64_t units) {
    {
        const std::lock_guard lock(m_mutex);
        // An unchanged count returns early without running the handler: setting 5 twice runs it
        // once.
        if (m_completed == units) return;
        m_completed = units;
    }
    // Holding this mutex during the call makes a replacing setter wait until a running handler
    // returns.
    const std::lock_guard lock(m_countHandlerMutex);
    if (m_countHandler) m_countHandler();
}

void Progress::setCompletedUnitCountHandler(std::function<void()> handler) {
    const std::lock_guard lock(m_countHandlerMutex);
    m_countHandler = std::move(handler);
}

void Progress::setReceivedFile(std::filesystem::path file, std::int64_t bytes) {
    {
        const std::lock_guard lock(m_mutex);
        ReceivedFile received{std::move(file), bytes};
        // Both the path and the byte count must match for the change to be skipped.
        if (m_received == received) return;
        m_received = std::move(received);
    }
    const std::lock_guard lock(m_receivedHandlerMutex);
    if (m_receivedHandler) m_receivedHandler();
}

std::optional<Progress::ReceivedFile> Progress::receivedFile() const {
    const std::lock_guard lock(m_mutex);
    return m_received;
}

void Progress::setReceivedFileHandler(std::function<void()> handler) {
    const std::lock_guard lock(m_receivedHandlerMutex);
    m_receivedHandler = std::move(handler);
}

void Progress::setCancellationHandler(std::function<void()> handler) {
    {
        const std::lock_guard lock(m_mutex);
        if (!m_cancelled) {
            m_cancellationHandler = std::move(handler);
            return;
        }
    }
    // Already cancelled: the handler is not stored but runs at once, on this thread.
    if (handler) handler();
}

void Progress::cancel() {
    std::function<void()> handler;
    {
        const std::lock_guard lock(m_mutex);
        if (m_cancelled) return;
        m_cancelled = true;
        // Moving the handler out leaves none behind, so it cannot run twice.
        handler = std::move(m_cancellationHandler);
    }
    // Outside the lock: the handler may read this progress.
    if (handler) handler();
}

bool Progress::isCancelled() const {
    const std::lock_guard lock(m_mutex);
    return m_cancelled;
}

}  // namespace tidora::FileProvider
