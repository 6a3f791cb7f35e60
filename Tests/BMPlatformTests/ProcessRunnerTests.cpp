/*
 * Tests runProcess, which runs a program with an argument list, extra environment variables and an
 * optional time limit, then returns its output, error text, status and how it ended. It also tests
 * findProgram, which resolves a name against a search path, and startDetached, which starts a
 * program in a session of its own without waiting for it. Arguments reach the program without
 * passing through a shell, and error output can be kept apart, discarded or merged into the
 * output. A program past its time limit is ended with SIGTERM, and a failed start is reported
 * through started and startError or as startDetached's return value.
 */
#include "BMPlatform/ProcessRunner.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <unistd.h>
#include <sys/stat.h>

#include <fstream>
#include <optional>
#include <string>

#include "Support/TempDir.h"

namespace tidora {
namespace {

using testing::TempDir;

// Writes an executable shell script into the temporary folder and returns its path.
std::filesystem::path script(const TempDir& dir, const std::string& name, const std::string& body) {
    const auto path = dir.path() / name;
    std::ofstream(path) << "#!/bin/sh\n" << body << "\n";
    ::chmod(path.c_str(), 0755);
    return path;
}

TEST(ProcessRunner, PassesArgumentsAsTheyAreAndKeepsBothStreams) {
    TempDir dir;
    const auto program = script(
        dir, "echo-args", R"(for a in "$@"; do printf '[%s]' "$a"; done; echo oops >&2; exit 3)");
    // Shell syntax in the arguments arrives literally, one bracketed argument each, and the x file
    // is never created; exit status 3 makes succeeded false.
    const ProcessResult result =
        runProcess({program, {"a b", "$(touch x)", ";rm -rf /"}, {}, std::chrono::seconds(10)});
    EXPECT_TRUE(result.started);
    EXPECT_EQ(result.output, "[a b][$(touch x)][;rm -rf /]");
    EXPECT_EQ(result.errors, "oops\n");
    EXPECT_EQ(result.terminationStatus, 3);
    EXPECT_FALSE(result.succeeded());
    EXPECT_FALSE(std::filesystem::exists(dir.path() / "x"));
}

TEST(ProcessRunner, SetsEnvironmentAndCanDiscardErrors) {
    TempDir dir;
    const auto program = script(dir, "env", R"(printf '%s' "$GIT_OPTIONAL_LOCKS"; echo noise >&2)");
    ProcessRequest request{program, {}, {{"GIT_OPTIONAL_LOCKS", "0"}}, std::chrono::seconds(10)};
    // Discarded error output leaves result.errors empty while the output is still captured.
    request.errors = ErrorStream::discarded;
    const ProcessResult result = runProcess(request);
    EXPECT_TRUE(result.succeeded());
    EXPECT_EQ(result.output, "0");
    EXPECT_EQ(result.errors, "");
}

TEST(ProcessRunner, MergesErrorsIntoOutputInTheOrderWrittenWithoutATimeOut) {
    TempDir dir;
    const auto program = script(dir, "mixed", "echo one; echo two >&2; echo three; exit 2");
    // With no timeout the runner waits without limit, and merged error lines appear in the output
    // in the order they were written.
    const ProcessResult result = runProcess({.program = program,
                                             .arguments = {},
                                             .environment = {},
                                             .timeout = std::nullopt,
                                             .errors = ErrorStream::mergedIntoOutput});
    EXPECT_TRUE(result.started);
    EXPECT_FALSE(result.timedOut);
    EXPECT_EQ(result.output, "one\ntwo\nthree\n");
    EXPECT_EQ(result.errors, "");
    EXPECT_EQ(result.terminationStatus, 2);
}

TEST(ProcessRunner, DrainsLargeOutputOfBothStreams) {
    TempDir dir;
    // 300000 bytes on each stream exceeds the default pipe capacity, so the runner must drain both
    // while the program runs, or the program would block on a full pipe.
    const auto program =
        script(dir, "chatty", "head -c 300000 /dev/zero; head -c 300000 /dev/zero >&2");
    const ProcessResult result = runProcess({program, {}, {}, std::chrono::seconds(10)});
    EXPECT_TRUE(result.succeeded());
    EXPECT_EQ(result.output.size(), 300000u);
    EXPECT_EQ(result.errors.size(), 300000u);
}

TEST(ProcessRunner, EndsAProgramThatRunsTooLong) {
    TempDir dir;
    // exec makes sleep replace the shell, so the timeout signal reaches the sleeping process
    // itself.
    const auto program = script(dir, "slow", "exec sleep 30");
    // When endedBySignal is set, terminationStatus holds the signal number rather than an exit
    // code.
    const ProcessResult result = runProcess({program, {}, {}, std::chrono::milliseconds(200)});
    EXPECT_TRUE(result.timedOut);
    EXPECT_TRUE(result.endedBySignal);
    EXPECT_EQ(result.terminationStatus, SIGTERM);
}

TEST(ProcessRunner, ReportsAProgramThatCannotStart) {
    const ProcessResult result =
        runProcess({"/nonexistent/docker", {"ps"}, {}, std::chrono::seconds(1)});
    // A missing program is reported as never started, with ENOENT as startError.
    EXPECT_FALSE(result.started);
    EXPECT_EQ(result.startError, ENOENT);
}

}  // namespace
}  // namespace tidora

namespace tidora {
namespace {

// The first folder of the search path that holds an executable file of that name wins; empty and
// relative entries, files that may not run and folders of that name are passed over.
TEST(ProcessRunner, FindsAProgramInTheFirstFolderOfTheSearchPathThatHasIt) {
    TempDir tmp;
    const std::string first = tmp.mkdir("first").string();
    const std::string second = tmp.mkdir("second").string();
    const std::string notRunnable = tmp.mkdir("not-runnable").string();
    const std::string folderOfThatName = tmp.mkdir("folder").string();
    tmp.mkdir("relative");
    script(tmp, "first/tool", "exit 0");
    script(tmp, "second/tool", "exit 0");
    script(tmp, "relative/tool", "exit 0");
    tmp.file("not-runnable/tool", 1);
    tmp.mkdir("folder/tool");
    // A relative entry would name this folder's "relative".
    const int previous = ::open(".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    ASSERT_GE(previous, 0);
    // The working folder moves to tmp so that the relative entry would resolve to a real tool; the
    // expected results show it is still skipped.
    ASSERT_EQ(::chdir(tmp.path().c_str()), 0);

    const std::string inFirst = first + "/tool";
    const std::string inSecond = second + "/tool";
    // A trailing slash on an entry still finds the file, and results are compared after lexical
    // normalisation; missing folders are passed over and an empty search path finds nothing.
    const struct {
        std::string searchPath;
        std::optional<std::string> found;
    } cases[] = {
        {first + ":" + second, inFirst},
        {second + ":" + first, inSecond},
        {notRunnable + ":" + folderOfThatName + ":" + second, inSecond},
        {"relative:" + second, inSecond},
        {"::" + second + ":", inSecond},
        {first + "/:" + second, inFirst},
        {tmp.str() + "/missing:" + second, inSecond},
        {"relative", std::nullopt},
        {notRunnable, std::nullopt},
        {"", std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.searchPath);
        const auto found = findProgram("tool", c.searchPath);
        EXPECT_EQ(found ? std::optional(found->lexically_normal().string()) : std::nullopt,
                  c.found);
    }
    // The previous working folder is restored through the descriptor saved before chdir.
    EXPECT_EQ(::fchdir(previous), 0);
    ::close(previous);
}

TEST(ProcessRunnerThreads, ADetachedProgramRunsOnItsOwnAndKeepsTheGivenDescriptor) {
    testing::TempDir dir;
    int pipeFds[2];
    // O_CLOEXEC on both ends means the child can reach only a descriptor that startDetached passes
    // on explicitly.
    ASSERT_EQ(::pipe2(pipeFds, O_CLOEXEC), 0);
    // The program writes into the kept descriptor and into a file, in a session of its own.
    const std::string script = "echo \"$(cut -d' ' -f6 /proc/$$/stat) $$\" > '" + dir.str() +
                               "/ran'; echo ready >&" + std::to_string(pipeFds[1]);
    // Field 6 of /proc/<pid>/stat is the session id; the child writes it and its pid to the file,
    // then writes ready to the passed descriptor.
    EXPECT_EQ(
        startDetached(
            ProcessRequest{.program = "/bin/sh", .arguments = {"-c", script}, .environment = {}},
            pipeFds[1]),
        0);
    ::close(pipeFds[1]);
    char buffer[16] = {};
    // The parent has already closed its write end, so this read waits only on the child's copy.
    const ssize_t n = ::read(pipeFds[0], buffer, sizeof buffer - 1);
    ::close(pipeFds[0]);
    EXPECT_EQ(std::string(buffer, n > 0 ? static_cast<std::size_t>(n) : 0), "ready\n");
    std::ifstream ran(dir.path() / "ran");
    std::string session, pid;
    ran >> session >> pid;
    EXPECT_NE(session, std::to_string(::getsid(0))) << "the program runs in a session of its own";
    EXPECT_FALSE(pid.empty());

    // Starting a missing program returns ENOENT instead of throwing.
    EXPECT_EQ(startDetached(ProcessRequest{
                  .program = dir.path() / "missing", .arguments = {}, .environment = {}}),
              ENOENT);
}

}  // namespace
}  // namespace tidora
