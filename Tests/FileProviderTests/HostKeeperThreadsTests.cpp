// The keeper of a detached host, over a stand-in host: a script that says it is ready and then
// dies, stops cleanly, or fails to start, as a file tells it.

#include <gtest/gtest.h>

#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <fstream>
#include <iterator>
#include <mutex>

#include "FileProvider/Host/HostKeeper.h"
#include "Support/TempDir.h"

namespace tidora::FileProvider::testing {
namespace {

using namespace std::chrono_literals;
using Clock = RestartPolicy::Clock;

// The table is fed in order, since each answer depends on the deaths before it: deaths 10 s apart
// get pauses of 1, 2, 4, 8 and 16 s, so each pause doubles from 1 s.
TEST(HostKeeper, PausesDoubleAndAHostThatKeepsDyingStaysDown) {
    RestartPolicy policy;
    const Clock::time_point start{};
    // `at` is the time since `start`; an empty `pause` means the host is not started again.
    const struct {
        Clock::duration at;
        std::optional<Clock::duration> pause;
    } deaths[] = {
        {0s, 1s},
        {10s, 2s},
        {20s, 4s},
        {30s, 8s},
        {40s, 16s},
        // A sixth death within five minutes: left down.
        {50s, std::nullopt},
        // Once the earlier deaths are older than the window, it counts from one again.
        {400s, 1s},
    };
    // The trace gives the death's time in whole seconds, so a failure names which death it was.
    for (const auto& death : deaths) {
        SCOPED_TRACE(std::chrono::duration_cast<std::chrono::seconds>(death.at).count());
        EXPECT_EQ(policy.afterDeath(start + death.at), death.pause);
    }
}

// The keeper runs a shell script in place of a host. A file named mode sets how the script ends,
// and each start of the script adds one line to a file named starts.
class HostKeeperThreads : public ::testing::Test {
protected:
    void SetUp() override {
        // The keeper takes the stop signals itself; outside it they stay blocked in this thread.
        sigset_t ending;
        ::sigemptyset(&ending);
        ::sigaddset(&ending, SIGTERM);
        ::sigaddset(&ending, SIGINT);
        ::pthread_sigmask(SIG_BLOCK, &ending, &m_before);
        // In fail mode the script writes "failed: no" to the descriptor named by its fourth
        // argument and exits 1. Otherwise it writes "ready", closes that descriptor, and then
        // exits 0 in stop mode or kills itself with signal 9 in any other mode.
        const std::string script =
            "#!/bin/sh\n"
            "echo started >> '" +
            (folder.path() / "starts").string() +
            "'\n"
            "mode=$(cat '" +
            (folder.path() / "mode").string() +
            "')\n"
            "if [ \"$mode\" = fail ]; then eval \"echo 'failed: no' >&$4\"; exit 1; fi\n"
            "eval \"echo ready >&$4\"\n"
            "eval \"exec $4>&-\"\n"
            "if [ \"$mode\" = stop ]; then exit 0; fi\n"
            "kill -9 $$\n";
        // The 0755 mode lets the keeper run the script as a program.
        std::ofstream(program()) << script;
        ::chmod(program().c_str(), 0755);
    }
    // This puts back the mask saved in SetUp, so the blocked stop signals do not last past the
    // test.
    void TearDown() override { ::pthread_sigmask(SIG_SETMASK, &m_before, nullptr); }

    std::filesystem::path program() const { return folder.path() / "host"; }
    void setMode(const std::string& mode) { std::ofstream(folder.path() / "mode") << mode; }
    // One newline per start, so the count is the number of starts; when the file is missing, the
    // count is zero.
    long starts() const {
        std::ifstream in(folder.path() / "starts");
        return std::count(std::istreambuf_iterator<char>(in), {}, '\n');
    }

    // Runs the keeper; its exit status, and what reached its readiness pipe.
    std::pair<int, std::string> keep() {
        // The keeper gets the write end as readyFd. The read end is drained only after
        // keepHostAlive returns.
        int fds[2];
        EXPECT_EQ(::pipe(fds), 0);
        const int status = keepHostAlive(KeeperSetup{
            .program = program(),
            .arguments = {"--domain", "test"},
            .readyFd = fds[1],
            .wanted = [] { return true; },
            .description = "The test host",
            .logger = Logger("com.tidora", "test",
                             [this](std::string_view line) {
                                 // Log lines are appended under the mutex, since the logger may be
                                 // called from a thread other than the test's.
                                 const std::lock_guard lock(mutex);
                                 log.emplace_back(line);
                             }),
            .limits = {.restarts = 2, .window = 1h, .firstPause = 0s, .longestPause = 0s}});
        std::string word;
        char buffer[64];
        for (ssize_t n = 0; (n = ::read(fds[0], buffer, sizeof buffer)) > 0;)
            word.append(buffer, static_cast<std::size_t>(n));
        ::close(fds[0]);
        return {status, word};
    }

    ::tidora::testing::TempDir folder;
    std::mutex mutex;
    std::vector<std::string> log;

private:
    sigset_t m_before{};
};

TEST_F(HostKeeperThreads, AHostThatDiesIsStartedAgainUntilItKeepsDying) {
    setMode("die");
    const auto [status, word] = keep();
    EXPECT_EQ(status, 1);
    EXPECT_EQ(word, "ready\n") << "the first start's readiness reaches whoever started the keeper";
    EXPECT_EQ(starts(), 3) << "started, then started again twice";
    ASSERT_FALSE(log.empty());
    EXPECT_NE(log.back().find("The test host ended 3 times within 3600 s (the last time killed by "
                              "signal 9); it is not "
                              "started again"),
              std::string::npos)
        << log.back();
}

// Each case removes starts first, so the count covers only its own run. A first start that fails
// is not tried again.
TEST_F(HostKeeperThreads, ACleanStopOrAFailedFirstStartEndsTheKeeper) {
    const struct {
        const char* mode;
        int status;
        const char* word;
    } cases[] = {{"stop", 0, "ready\n"}, {"fail", 1, "failed: no\n"}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.mode);
        std::filesystem::remove(folder.path() / "starts");
        setMode(c.mode);
        const auto [status, word] = keep();
        EXPECT_EQ(status, c.status);
        EXPECT_EQ(word, c.word);
        EXPECT_EQ(starts(), 1);
    }
}

}  // namespace
}  // namespace tidora::FileProvider::testing
