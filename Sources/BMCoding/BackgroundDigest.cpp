/*
 * Hashes a byte stream on a worker thread. update() and take() gather bytes into 1 MiB blocks;
 * hand() queues each full block for run(), which hashes it outside the lock and returns the
 * emptied buffer as a spare. One mutex and condition variable guard the queue, the spares and the
 * closed flag, and wake both sides.
 */
#include "BMCoding/BackgroundDigest.h"

#include <utility>

namespace tidora {

namespace {

constexpr std::size_t blockSize = 1024 * 1024;
constexpr std::size_t maxWaiting = 8;

}  // namespace

BackgroundDigest::BackgroundDigest(Digest digest) : m_digest(std::move(digest)) {}

BackgroundDigest::~BackgroundDigest() {
    {
        const std::lock_guard lock(m_mutex);
        m_closed = true;
        m_waiting.clear();
    }
    m_changed.notify_all();
    if (m_thread.joinable()) m_thread.join();
}

void BackgroundDigest::update(std::string_view bytes) {
    while (!bytes.empty()) {
        // A buffer that came back from m_spare keeps its capacity; only a fresh one needs the full
        // megabyte reserved, so that appends never reallocate.
        if (m_filling.capacity() < blockSize) m_filling.reserve(blockSize);
        const std::size_t taken = std::min(bytes.size(), blockSize - m_filling.size());
        m_filling.append(bytes.substr(0, taken));
        bytes.remove_prefix(taken);
        if (m_filling.size() == blockSize) hand(std::exchange(m_filling, {}));
    }
}

void BackgroundDigest::take(std::string& block) {
    if (block.empty()) return;
    // Bytes fed before come first.
    if (!m_filling.empty()) hand(std::exchange(m_filling, {}));
    hand(std::exchange(block, {}));
    block = std::exchange(m_filling, {});
    block.clear();
}

void BackgroundDigest::hand(std::string block) {
    // The worker starts with the first full block, so input shorter than one block never starts a
    // thread.
    if (!m_thread.joinable()) m_thread = std::thread([this] { run(); });
    std::unique_lock lock(m_mutex);
    // Back-pressure: once eight blocks wait, the feeding thread blocks until run() takes one.
    m_changed.wait(lock, [&] { return m_waiting.size() < maxWaiting; });
    m_waiting.push_back(std::move(block));
    if (!m_spare.empty()) {
        m_filling = std::move(m_spare.front());
        m_spare.pop_front();
    }
    lock.unlock();
    m_changed.notify_all();
}

void BackgroundDigest::run() {
    std::unique_lock lock(m_mutex);
    for (;;) {
        m_changed.wait(lock, [&] { return m_closed || !m_waiting.empty(); });
        // Reached only when closed with nothing queued: after hex() sets m_closed, blocks still
        // waiting are hashed first. The destructor empties the queue, so the worker stops after
        // its current block.
        if (m_waiting.empty()) return;
        std::string block = std::move(m_waiting.front());
        m_waiting.pop_front();
        lock.unlock();
        m_changed.notify_all();
        m_digest.update(block);
        block.clear();
        lock.lock();
        m_spare.push_back(std::move(block));
    }
}

std::string BackgroundDigest::hex() {
    if (m_thread.joinable()) {
        {
            const std::lock_guard lock(m_mutex);
            m_closed = true;
        }
        m_changed.notify_all();
        m_thread.join();
    }
    // The last partial block is newest in stream order, so it is hashed only after the worker has
    // been joined.
    m_digest.update(m_filling);
    m_filling.clear();
    return m_digest.hex();
}

}  // namespace tidora
