#pragma once
// File-system verbs for the scan tests: modification times, ownership, mounts, and running a step
// as an unprivileged user (root ignores permission bits, and CI runs as root).

#include <fcntl.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>

#include "Support/ChildProcess.h"

namespace tidora::testing {

constexpr uid_t nobody = 65534;

inline bool isRoot() { return ::geteuid() == 0; }

// Sets a path's own modification time (a link's, not its target's).
inline void setModified(const std::filesystem::path& path, std::int64_t seconds,
                        long nanoseconds = 0) {
    const timespec times[2] = {{seconds, nanoseconds}, {seconds, nanoseconds}};
    ::utimensat(AT_FDCWD, path.c_str(), times, AT_SYMLINK_NOFOLLOW);
}

inline std::int64_t allocatedBytes(const std::filesystem::path& path) {
    struct stat status {};
    ::lstat(path.c_str(), &status);
    return static_cast<std::int64_t>(status.st_blocks) * 512;
}

inline void giveToNobody(const std::filesystem::path& path) {
    (void)::lchown(path.c_str(), nobody, nobody);
}

// Runs `step` in a child process whose user and group are nobody's, and returns what it printed
// (nothing when the child failed). The folders it needs must be open to others.
inline std::optional<std::string> runAsNobody(const std::function<std::string()>& step) {
    return runInChild([] { return ::setgid(nobody) == 0 && ::setuid(nobody) == 0; }, step);
}

// A mount made for one test and removed at its end; `mounted()` is false where mounting is not
// permitted.
class TestMount {
public:
    // A small tmpfs on `path`, or `source` bound onto it.
    explicit TestMount(const std::filesystem::path& path, const std::filesystem::path& source = {})
        : m_path(path) {
        m_mounted = source.empty()
                        ? ::mount("tidora-test", path.c_str(), "tmpfs", 0, "size=1m") == 0
                        : ::mount(source.c_str(), path.c_str(), nullptr, MS_BIND, nullptr) == 0;
    }
    ~TestMount() {
        if (m_mounted) ::umount2(m_path.c_str(), MNT_DETACH);
    }
    TestMount(const TestMount&) = delete;
    TestMount& operator=(const TestMount&) = delete;
    bool mounted() const { return m_mounted; }

private:
    std::filesystem::path m_path;
    bool m_mounted = false;
};

}  // namespace tidora::testing
