#pragma once
// The host's private records, shared by its source files.

#include <cerrno>
#include <chrono>
#include <deque>
#include <filesystem>
#include <optional>
#include <shared_mutex>
#include <string>
#include <unordered_set>
#include <utility>
#include <vector>

#include "BMCoding/BackgroundDigest.h"
#include "BMPlatform/Directory.h"
#include "FileProvider/Host/DomainHost.h"

namespace tidora::FileProvider {

using TimePoint = TimerClock::TimePoint;

// A digest being fed, holding one of the host's few places for them while it lives.
struct DomainHost::DigestPlace {
    int* taken = nullptr;
    void operator()(BackgroundDigest* digest) const {
        delete digest;
        --*taken;
    }
};

// The SHA-256 of a content file, worked out from the writes that made it while they came in order
// from its first byte, so that its upload need not read the file once more to name it.
struct DomainHost::WrittenDigest {
    // Fed while the writes come; finished into `hex` when the last writer closes the file.
    std::unique_ptr<BackgroundDigest, DigestPlace> running;
    std::optional<std::string> hex;
    // The bytes hashed, of that content file, while no other change came (the node's
    // contentSerial then).
    std::int64_t size = 0;
    std::uint64_t generation = 0;
    std::uint64_t serial = 0;

    // Whether it is of the node's content file as it is now (the node's contentSerial given).
    bool of(const Node& node, std::uint64_t contentSerial) const {
        return generation == node.generation && serial == contentSerial;
    }
};

// What the host remembers of a node while it runs, beside the replica's row.
struct DomainHost::Transient {
    int writers = 0;
    // New bytes are not sent before this (their last write or close plus its quiet period).
    TimePoint readyAt{};
    bool inFlight = false;
    // Failed in a way that only a signal clears.
    bool blocked = false;
    int attempts = 0;
    TimePoint retryAt{};
    std::uint64_t failures = 0;
    std::optional<Error> lastError;
    // A creation sent before may have reached the service.
    bool mayAlreadyExist = false;
    // The file an upload under way reads: the content file (a writer opening it meanwhile gets a
    // copy instead), or a copy made for the upload while writers had it open.
    std::optional<std::filesystem::path> reading;
    // A save by replacement moves an identity from one node to another while the first node's
    // work for it is under way: its answer goes to the successor, which sends nothing before it.
    NodeId predecessor = 0;
    NodeId successor = 0;
    // The generation of the content file whose name an fsync has made durable in its folder.
    std::uint64_t durableGeneration = 0;
    // Bumped whenever the bytes are replaced from the extension's side.
    std::uint64_t contentSerial = 0;
    std::uint64_t cachedSerial = 0;
    std::optional<WrittenDigest> written;
};

struct DomainHost::OpenFile {
    NodeId node = 0;
    Directory::UniqueFd fd;
    bool writable = false;
    bool wrote = false;
    // Bytes written since the content file's last write-out was started.
    std::int64_t sinceWriteOut = 0;
    std::uint64_t serial = 0;
    // The fetch whose file this reads while its bytes still arrive; reads wait for theirs.
    std::shared_ptr<Activity> streaming{};
    // The size the file had when it was opened: where a read of a file still arriving stops.
    std::int64_t expectedSize = 0;
};

// A listing of one folder or a fetch of one file: file-system calls wait for it.
struct DomainHost::Activity {
    NodeId node = 0;
    bool done = false;
    int error = 0;
    EnumeratorPointer enumerator;
    // A listing's pages wait here, in order, until the one thread applying them takes them; the
    // next page is asked for first, so the service and the replica work at the same time.
    std::deque<std::vector<ItemPointer>> pages;
    // A fetch's file and the bytes in it so far, as the extension tells them.
    std::optional<Progress::ReceivedFile> received;
    bool applying = false;
    bool lastPageArrived = false;
    std::unordered_set<std::string> listed;
};

// One walk through the queue of work: what it found that waits, and what it changes once done.
struct DomainHost::Sweep {
    TimePoint now;
    // The earliest moment something found waiting is due.
    std::optional<TimePoint>& next;
    // The oldest item that waits for a name another item still holds.
    std::optional<NodeId> heldByName;
    // Deleted items the extension never knew: they go from the replica.
    std::vector<NodeId> vanished;
    // Items inside a folder kept off the service: they stay here only.
    std::vector<NodeId> localOnly;

    void later(TimePoint at);
};

struct DomainHost::Operation {
    enum class Kind { create, modify, delete_ };
    Kind kind = Kind::modify;
    Node node;
    ItemFields fields;
    std::optional<std::filesystem::path> contents;
    // Their digest, when the writes gave it.
    std::optional<std::string> contentsSHA256;
    std::string parentIdentifier;
    bool mayAlreadyExist = false;
};

// What an extension's answer passes through: it finds the host, or nothing once the host has
// stopped, so that a late answer never reaches a host that is gone.
class DomainHost::Gate {
public:
    struct Pass {
        std::shared_lock<std::shared_mutex> lock;
        DomainHost* host;
    };
    explicit Gate(DomainHost* host) : m_host(host) {}
    Pass enter() {
        std::shared_lock lock(m_mutex);
        return Pass{std::move(lock), m_host};
    }
    void close() {
        const std::unique_lock lock(m_mutex);
        m_host = nullptr;
    }

private:
    std::shared_mutex m_mutex;
    DomainHost* m_host;
};

// An answer the host itself gives a call that showed no progress for too long.
inline Error givenUpError() {
    return Error("TidoraFileProviderHost", 1, "The extension did not answer in time");
}

// Whether the node's next operation carries its bytes (which wait for their quiet period).
inline bool carriesBytes(const Node& node) {
    return node.pendingCreate ? !node.isFolder()
                              : (node.dirty | node.sent).contains(ItemFields::contents);
}

inline bool isRetryable(const Error& error) {
    return error.is(ErrorCode::serverUnreachable) || error == givenUpError();
}

inline std::int64_t nanoseconds(Date date) { return date.microsecondsSince1970() * 1000; }

inline struct timespec timeOf(std::int64_t nanoseconds) {
    const std::int64_t seconds =
        nanoseconds / 1'000'000'000 - (nanoseconds % 1'000'000'000 < 0 ? 1 : 0);
    return {static_cast<time_t>(seconds), static_cast<long>(nanoseconds - seconds * 1'000'000'000)};
}

template <class Call>
int DomainHost::guarded(Call call) noexcept {
    for (int attempt = 1;; ++attempt) {
        try {
            return call();
        } catch (const ReplicaError& error) {
            if (error.reserveReleased() && attempt == 1) continue;
            m_logger.error(std::string("A change could not be recorded: ") + error.what());
            return error.error();
        } catch (const std::exception& error) {
            m_logger.error(std::string("A file-system call failed: ") + error.what());
            return EIO;
        }
    }
}

template <class T, class Call>
ErrnoOr<T> DomainHost::guarded(Call call) noexcept {
    T out{};
    const int error = guarded([&] {
        out = T{};
        return call(out);
    });
    if (error != 0) return Errno{error};
    return ErrnoOr<T>(std::move(out));
}

// Copies the file at `from` to a new file at `to`; 0 or the errno.
inline int copyFile(const std::filesystem::path& from, const std::filesystem::path& to) {
    std::error_code error;
    std::filesystem::copy_file(from, to, std::filesystem::copy_options::overwrite_existing, error);
    return error ? (error.value() != 0 ? error.value() : EIO) : 0;
}

}  // namespace tidora::FileProvider
