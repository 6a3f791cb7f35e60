#pragma once
// A digest worked out on a thread of its own while a transfer goes on: update() copies the bytes
// and returns, so that receiving a large file and hashing it run side by side. At most a few
// blocks of 1 MiB wait at a time (update blocks beyond that); fewer bytes than one block are hashed
// by hex() on the caller's thread, with no thread started.

#include <condition_variable>
#include <deque>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>

#include "BMCoding/Digest.h"

namespace tidora {

class BackgroundDigest {
public:
    explicit BackgroundDigest(Digest digest);
    // Stops hashing at once: whatever still waits is dropped.
    ~BackgroundDigest();
    BackgroundDigest(const BackgroundDigest&) = delete;
    BackgroundDigest& operator=(const BackgroundDigest&) = delete;

    // From one thread at a time.
    void update(std::string_view bytes);
    // The same for a whole block, without copying it: its bytes are taken, and `block` is left
    // empty, holding a spare buffer when one is free (so that a receiver refills it).
    void take(std::string& block);
    // Waits until every byte fed so far is hashed; the digest cannot be fed afterwards.
    std::string hex();

private:
    void hand(std::string block);
    void run();

    Digest m_digest;
    std::string m_filling;
    std::mutex m_mutex;
    std::condition_variable m_changed;
    std::deque<std::string> m_waiting;
    // Hashed blocks come back to be filled again, which spares the allocator a megabyte each time.
    std::deque<std::string> m_spare;
    bool m_closed = false;
    std::thread m_thread;
};

}  // namespace tidora
