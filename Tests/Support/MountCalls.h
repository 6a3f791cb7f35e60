#pragma once
// Plain file calls that tests make through a mounted drive, as any program would, and a runner
// that gives each call a deadline: a mount that hangs then fails the test instead of hanging the
// run. Used by the mount's own tests and the drive's end-to-end tests.

#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <filesystem>
#include <future>
#include <string>
#include <vector>

#include "BMPlatform/Directory.h"

namespace tidora::testing {

// The names in a folder without "." and "..", sorted; none when it cannot be opened.
inline std::vector<std::string> folderNames(const std::filesystem::path& folder) {
    std::vector<std::string> result;
    Directory::listNames(folder.string(), result);
    std::sort(result.begin(), result.end());
    return result;
}

enum class Sync { no, yes };

// Writes a file's bytes, replacing what it held, with fsync when asked; 0 or the errno of the
// first failing call (close included).
inline int writeFile(const std::filesystem::path& path, const std::string& bytes, Sync sync) {
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (fd < 0) return errno;
    int error = 0;
    if (::write(fd, bytes.data(), bytes.size()) != static_cast<ssize_t>(bytes.size()))
        error = errno;
    if (error == 0 && sync == Sync::yes && ::fsync(fd) != 0) error = errno;
    if (::close(fd) != 0 && error == 0) error = errno;
    return error;
}

// Runs each call on a thread of its own and waits at most `limit` for it. A call still running
// then fails the test and answers a default value; it is waited for by clear() (or the
// destructor), which is called once the mount is gone, when such calls end.
class DeadlineCalls {
public:
    explicit DeadlineCalls(std::chrono::seconds limit) : m_limit(limit) {}

    template <class F>
    auto operator()(F work) -> decltype(work()) {
        using Result = decltype(work());
        auto future = std::async(std::launch::async, work).share();
        if (future.wait_for(m_limit) != std::future_status::ready) {
            ADD_FAILURE() << "a file call through the mount did not return within "
                          << m_limit.count() << " s";
            m_stuck.push_back(std::async(std::launch::deferred, [future] { future.wait(); }));
            return Result{};
        }
        return future.get();
    }

    void clear() { m_stuck.clear(); }

private:
    std::chrono::seconds m_limit;
    std::vector<std::future<void>> m_stuck;
};

}  // namespace tidora::testing
