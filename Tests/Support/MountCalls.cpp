/*
 * File helpers for the mount tests: sorted folder listings, patterned bytes, a file write that
 * returns an errno, and a runner that gives each call a deadline and keeps hung calls alive until
 * clear().
 */
#include "Support/MountCalls.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>

#include "BMPlatform/Directory.h"

namespace tidora::testing {

std::vector<std::string> folderNames(const std::filesystem::path& folder) {
    std::vector<std::string> result;
    Directory::listNames(folder.string(), result);
    std::sort(result.begin(), result.end());
    return result;
}

std::string varied(std::size_t size) {
    std::string bytes(size, '\0');
    for (std::size_t i = 0; i < size; ++i)
        bytes[i] = static_cast<char>((i * 7919 + i / 4096) % 251);
    return bytes;
}

int writeFile(const std::filesystem::path& path, const std::string& bytes, Sync sync) {
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (fd < 0) return errno;
    int error = 0;
    if (::write(fd, bytes.data(), bytes.size()) != static_cast<ssize_t>(bytes.size()))
        error = errno;
    if (error == 0 && sync == Sync::yes && ::fsync(fd) != 0) error = errno;
    // Close runs even after a failed write or fsync, but its errno counts only when nothing failed
    // before it.
    if (::close(fd) != 0 && error == 0) error = errno;
    return error;
}

DeadlineCalls::DeadlineCalls(std::chrono::seconds limit) : m_limit(limit) {}

DeadlineCalls::~DeadlineCalls() = default;

bool DeadlineCalls::run(std::function<void()> work) {
    auto future = std::async(std::launch::async, std::move(work)).share();
    if (future.wait_for(m_limit) != std::future_status::ready) {
        ADD_FAILURE() << "a file call through the mount did not return within " << m_limit.count()
                      << " s";
        // Keeping a copy of the shared future lets run return now: releasing the last reference to
        // an async future blocks until its work ends, which clear() does later.
        m_stuck.push_back(std::async(std::launch::deferred, [future] { future.wait(); }));
        return false;
    }
    // Rethrows what the call threw, in the test.
    future.get();
    return true;
}

void DeadlineCalls::clear() { m_stuck.clear(); }

}  // namespace tidora::testing
