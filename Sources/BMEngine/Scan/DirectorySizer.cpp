#include "BMEngine/Scan/DirectorySizer.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <mutex>
#include <string>
#include <unordered_set>
#include <vector>

#include "BMPlatform/DirectoryStream.h"
#include "BMEngine/Scan/ParallelWalk.h"

namespace tidora {

namespace {

// Totals are kept per worker of the parallel walk and added up at the end. Which worker meets a
// file first never matters: sums, maxima and the once-only hard-link set do not depend on the order.

struct Totals {
    std::int64_t bytes = 0;
    std::int64_t files = 0;
    std::int64_t foreignOwned = 0;
    std::int64_t latestSeconds = 0;
    bool visited = false;

    void visit(const struct stat& status, uid_t user) {
        const std::int64_t seconds = status.st_mtim.tv_sec;
        if (!visited || seconds > latestSeconds) latestSeconds = seconds;
        visited = true;
        if (status.st_uid != user) ++foreignOwned;
    }
    void count(const struct stat& status) {
        bytes += DirectoryStream::allocatedBytes(status);
        ++files;
    }
    void add(const Totals& other) {
        bytes += other.bytes;
        files += other.files;
        foreignOwned += other.foreignOwned;
        if (other.visited && (!visited || other.latestSeconds > latestSeconds))
            latestSeconds = other.latestSeconds;
        visited = visited || other.visited;
    }
};

// The (device, inode) pairs of files with several links, counted once per measurement.
class LinkSet {
public:
    // True the first time a pair is offered.
    bool insert(dev_t device, ino_t inode) {
        const std::uint64_t key =
            static_cast<std::uint64_t>(inode) * 0x9E3779B97F4A7C15ull ^ device;
        Shard& shard = m_shards[(key >> 32) % m_shards.size()];
        const std::lock_guard guard(shard.lock);
        return shard.seen.insert(Pair{device, inode}).second;
    }

private:
    struct Pair {
        dev_t device;
        ino_t inode;
        friend bool operator==(const Pair&, const Pair&) = default;
    };
    struct PairHash {
        std::size_t operator()(const Pair& pair) const {
            return std::hash<std::uint64_t>()(static_cast<std::uint64_t>(pair.inode) * 31 +
                                              pair.device);
        }
    };
    struct Shard {
        std::mutex lock;
        std::unordered_set<Pair, PairHash> seen;
    };
    std::array<Shard, 32> m_shards;
};

// What the sizer does with each entry of the parallel walk: every entry visited (dates, owners),
// everything but folders and links counted, a hard-linked file once.
class SizerPolicy {
public:
    struct Context {};
    using Folder = ParallelWalk::Folder<Context>;

    SizerPolicy(int threads, uid_t user)
        : m_workers(static_cast<std::size_t>(threads)), m_user(user) {}

    void entered(std::size_t worker, const Folder&, const struct stat& status) {
        m_workers[worker].visit(status, m_user);
    }
    void entry(std::size_t worker, const Folder&, std::string_view, const struct stat& status) {
        Totals& totals = m_workers[worker];
        totals.visit(status, m_user);
        if (!S_ISLNK(status.st_mode)) countFile(totals, status);
    }
    bool subfolder(std::size_t, const Folder&, std::string_view, Context&) { return true; }
    void notEntered(std::size_t worker, const Folder&, std::string_view, const Context&,
                    ParallelWalk::NotEntered why, const struct stat* status) {
        if (status == nullptr) return;
        Totals& totals = m_workers[worker];
        totals.visit(*status, m_user);
        switch (why) {
        case ParallelWalk::NotEntered::mountPoint: break;
        case ParallelWalk::NotEntered::loop:
            // A second name of an ancestor is handed over as a plain entry.
            countFile(totals, *status);
            break;
        case ParallelWalk::NotEntered::unreadable:
            if (!S_ISDIR(status->st_mode) && !S_ISLNK(status->st_mode)) countFile(totals, *status);
            break;
        }
    }
    void listed(std::size_t, const Folder&) {}

    Totals totals() const {
        Totals sum;
        for (const Totals& totals : m_workers) sum.add(totals);
        return sum;
    }

private:
    void countFile(Totals& totals, const struct stat& status) {
        if (status.st_nlink > 1 && !m_links.insert(status.st_dev, status.st_ino)) return;
        totals.count(status);
    }

    // One cache line each: workers add to their own totals for every entry.
    struct alignas(64) WorkerTotals : Totals {};
    std::vector<WorkerTotals> m_workers;
    const uid_t m_user;
    LinkSet m_links;
};

}  // namespace

SizeInfo DirectorySizer::measure(std::string_view path, int maxThreads) {
    SizeInfo info;
    if (path.empty()) return info;
    const std::string root(path);
    const uid_t user = ::getuid();
    struct stat status {};
    if (::lstat(root.c_str(), &status) != 0) return info;

    Totals totals;
    totals.visit(status, user);
    if (S_ISDIR(status.st_mode)) {
        const int fd = ::open(root.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
        struct stat opened {};
        if (fd >= 0 && ::fstat(fd, &opened) == 0 && opened.st_dev == status.st_dev &&
            opened.st_ino == status.st_ino) {
            const int threads = ParallelWalk::threadCount(maxThreads);
            SizerPolicy policy(threads, user);
            ParallelWalk::Walk<SizerPolicy>(policy, threads, status.st_dev)
                .run(fd, status, root, {});
            totals.add(policy.totals());
        } else if (fd >= 0) {
            ::close(fd);
        }
    } else if (!S_ISLNK(status.st_mode)) {
        totals.count(status);
    }

    info.bytes = totals.bytes;
    info.files = totals.files;
    info.foreignOwned = totals.foreignOwned;
    if (totals.visited)
        info.latestModification = Date::fromMicrosecondsSince1970(totals.latestSeconds * 1000000);
    return info;
}

}  // namespace tidora
