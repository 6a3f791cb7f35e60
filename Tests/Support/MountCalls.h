#pragma once
// Plain file calls that tests make through a mounted drive, as any program would, and a runner
// that gives each call a deadline: a mount that hangs then fails the test instead of hanging the
// run. Used by the mount's own tests and the drive's end-to-end tests.

#include <chrono>
#include <filesystem>
#include <functional>
#include <future>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace tidora::testing {

// The names in a folder without "." and "..", sorted; none when it cannot be opened.
std::vector<std::string> folderNames(const std::filesystem::path& folder);

// Bytes that differ from offset to offset, so that a misplaced block shows.
std::string varied(std::size_t size);

enum class Sync { no, yes };

// Writes a file's bytes, replacing what it held, with fsync when asked; 0 or the errno of the
// first failing call (close included).
int writeFile(const std::filesystem::path& path, const std::string& bytes, Sync sync);

// Runs each call on a thread of its own and waits at most `limit` for it. A call still running
// then fails the test and answers a default value; it is waited for by clear() (or the
// destructor), which is called once the mount is gone, when such calls end.
class DeadlineCalls {
public:
    explicit DeadlineCalls(std::chrono::seconds limit);
    ~DeadlineCalls();

    template <class F>
    auto operator()(F work) -> decltype(work()) {
        using Result = decltype(work());
        // The result lives as long as the call: a call past its deadline may still write it.
        auto result = std::make_shared<std::optional<Result>>();
        if (!run([work, result]() mutable { result->emplace(work()); })) return Result{};
        return std::move(**result);
    }

    void clear();

private:
    // Runs `work` on a thread of its own; false (and a test failure) when it is still running
    // after the limit.
    bool run(std::function<void()> work);

    std::chrono::seconds m_limit;
    std::vector<std::future<void>> m_stuck;
};

}  // namespace tidora::testing
