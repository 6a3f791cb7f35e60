/*
 * Groups tests for several small platform helpers. RuntimeFolder::locate takes its folder from
 * TIDORA_RUNTIME_DIR and accepts it only if it is a folder owned by the user and closed to others;
 * otherwise it throws a runtime_error naming the folder and the problem. ProcessInfo reads a
 * process's executable path and start time and builds a machine name from a host name or
 * os-release text. ProcessWatch holds a process so a caller can wait for its end or signal it, and
 * Logger formats one line per message into a given sink.
 */
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <cstdlib>
#include <stdexcept>

#include "BMPlatform/Logger.h"
#include "BMPlatform/ProcessInfo.h"
#include "BMPlatform/ProcessWatch.h"
#include "BMPlatform/RuntimeFolder.h"
#include "Support/TempDir.h"

namespace tidora {
namespace {

using testing::TempDir;

class RuntimeFolderTest : public ::testing::Test {
protected:
    // The variable is cleared after every test, so a folder chosen here does not carry over into
    // later tests.
    ~RuntimeFolderTest() override { ::unsetenv("TIDORA_RUNTIME_DIR"); }
    void use(const std::filesystem::path& folder) {
        ::setenv("TIDORA_RUNTIME_DIR", folder.c_str(), 1);
    }
    TempDir tmp;
};

TEST_F(RuntimeFolderTest, TakesAFolderOfOursClosedToOthers) {
    const auto folder = tmp.mkdir("run");
    ::chmod(folder.c_str(), 0700);
    use(folder);
    EXPECT_EQ(RuntimeFolder::locate(), folder);
    // The socket path is the given name joined to the runtime folder.
    EXPECT_EQ(RuntimeFolder::socketPath("com.tidora.agent"), folder / "com.tidora.agent");
}

TEST_F(RuntimeFolderTest, RefusesFoldersOthersCouldUse) {
    const auto open = tmp.mkdir("open");
    ::chmod(open.c_str(), 0755);
    const auto file = tmp.file("file");
    const auto foreign = tmp.mkdir("foreign");
    ::chmod(foreign.c_str(), 0700);
    // Changing the owner needs root, so the foreign case is run only as root and skipped
    // otherwise.
    const bool root = ::geteuid() == 0;
    if (root) {
        ASSERT_EQ(::chown(foreign.c_str(), 65534, 65534), 0);
    }

    const struct {
        std::filesystem::path folder;
        const char* problem;
    } cases[] = {
        {open, "other users can use it"},
        {file, "it is not a folder"},
        {tmp.path() / "missing", "No such file or directory"},
        {foreign, root ? "it belongs to another user" : nullptr},
    };
    for (const auto& c : cases) {
        if (c.problem == nullptr) continue;  // chown needs root
        SCOPED_TRACE(c.folder.string());
        use(c.folder);
        try {
            RuntimeFolder::locate();
            ADD_FAILURE() << "accepted";
        } catch (const std::runtime_error& e) {
            // Each error message must name both the problem and the folder; a missing folder
            // reports the system's errno text.
            EXPECT_NE(std::string(e.what()).find(c.problem), std::string::npos) << e.what();
            EXPECT_NE(std::string(e.what()).find(c.folder.string()), std::string::npos) << e.what();
        }
    }
}

TEST(ProcessInfo, KnowsThisProcess) {
    const auto own = ProcessInfo::ownExecutablePath();
    ASSERT_TRUE(own.has_value());
    EXPECT_EQ(ProcessInfo::executablePath(::getpid()), own);
    const auto started = ProcessInfo::startTime(::getpid());
    ASSERT_TRUE(started.has_value());
    // Asking twice gives the same start time, so the value is stable for a running process.
    EXPECT_EQ(ProcessInfo::startTime(::getpid()), started);
    // A pid the test expects to name no process gives an empty result rather than an error.
    EXPECT_FALSE(ProcessInfo::executablePath(0x3FFFFFFF).has_value());
    EXPECT_FALSE(ProcessInfo::startTime(0x3FFFFFFF).has_value());
}

TEST(ProcessWatch, WaitsForTheEndOfTheProcessItHolds) {
    int pipe[2];
    ASSERT_EQ(::pipe(pipe), 0);
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        // Ends once the parent closes its end of the pipe.
        ::close(pipe[1]);
        char byte = 0;
        [[maybe_unused]] const auto read = ::read(pipe[0], &byte, 1);
        ::_exit(0);
    }
    ::close(pipe[0]);
    const auto watch = ProcessWatch::open(child);
    ASSERT_TRUE(watch.has_value());
    // A deadline of now returns false at once, since the child is still blocked in its read.
    EXPECT_FALSE(watch->waitForEnd(std::chrono::steady_clock::now()));
    ::close(pipe[1]);
    // Closing the write end gives the child end of file, so it exits well within the minute.
    EXPECT_TRUE(watch->waitForEnd(std::chrono::steady_clock::now() + std::chrono::minutes(1)));
    int status = 0;
    // waitForEnd leaves the child unreaped, since waitpid still collects it here.
    EXPECT_EQ(::waitpid(child, &status, 0), child);
    EXPECT_FALSE(ProcessWatch::open(0x3FFFFFFF).has_value());
}

TEST(ProcessWatch, SignalsTheProcessItHolds) {
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        // The child only waits for signals, so SIGTERM is its one way out.
        for (;;) ::pause();
    }
    const auto watch = ProcessWatch::open(child);
    ASSERT_TRUE(watch.has_value());
    EXPECT_TRUE(watch->signal(SIGTERM));
    EXPECT_TRUE(watch->waitForEnd(std::chrono::steady_clock::now() + std::chrono::minutes(1)));
    int status = 0;
    EXPECT_EQ(::waitpid(child, &status, 0), child);
    EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGTERM);
}

// The machine's own name: its host name, else its distribution's, never another platform's.
TEST(ProcessInfo, TheMachineGoesByItsHostOrDistributionName) {
    // A non-empty host name wins; otherwise PRETTY_NAME is used, double-quoted values honouring
    // backslash escapes, single-quoted ones taken literally and bare ones as they are. An empty or
    // absent PRETTY_NAME gives "Linux".
    const struct {
        const char* host;
        const char* osRelease;
        const char* expected;
    } cases[] = {
        {"studio", "PRETTY_NAME=\"Debian GNU/Linux 12 (bookworm)\"\n", "studio"},
        {"", "NAME=Debian\nPRETTY_NAME=\"Debian GNU/Linux 12 (bookworm)\"\nID=debian\n",
         "Debian GNU/Linux 12 (bookworm)"},
        {"", "PRETTY_NAME='Single quoted \\ kept'\n", "Single quoted \\ kept"},
        {"", "PRETTY_NAME=\"Say \\\"hi\\\" \\$HOME\"\n", "Say \"hi\" $HOME"},
        {"", "PRETTY_NAME=Unquoted\n", "Unquoted"},
        {"", "PRETTY_NAME=\"\"\n", "Linux"},
        {"", "", "Linux"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.osRelease);
        EXPECT_EQ(ProcessInfo::machineName(c.host, c.osRelease), c.expected);
    }
    // The overload without arguments reads the real machine and is checked only for being
    // non-empty.
    EXPECT_FALSE(ProcessInfo::machineName().empty());
}

TEST(Logger, WritesOneLinePerMessage) {
    std::vector<std::string> lines;
    // Each line is the first name, the second name in brackets, the level and a colon, then the
    // message, handed to the sink once per call.
    const Logger logger("com.tidora", "agent",
                        [&](std::string_view line) { lines.emplace_back(line); });
    logger.info("Agent started");
    logger.error("Cannot open the history database");
    EXPECT_EQ(lines, (std::vector<std::string>{
                         "com.tidora[agent] info: Agent started",
                         "com.tidora[agent] error: Cannot open the history database"}));
}

}  // namespace
}  // namespace tidora
