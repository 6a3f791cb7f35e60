// The models of the Applications, History, Learning and Quarantine screens against a real agent,
// from inside the agent's own bundle: an application of the fixture home listed, quit while it
// runs, uninstalled and undone; the history; a rule made as the Clean up screen makes one, listed
// and removed; and a quarantined item restored.

#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "ToolAgainstAgent.h"

extern char** environ;

namespace tidora::testing {
namespace {

namespace fs = std::filesystem;

// ~/Applications/Sleeper.app: an identifier in its Info.plist and a copy of sleep as its program.
fs::path layApplication(const fs::path& home) {
    const fs::path bundle = home / "Applications/Sleeper.app";
    fs::create_directories(bundle / "Contents/MacOS");
    std::ofstream(bundle / "Contents/Info.plist")
        << R"(<?xml version="1.0" encoding="UTF-8"?><plist version="1.0"><dict>)"
        << "<key>CFBundleIdentifier</key><string>com.example.sleeper</string>"
        << "<key>CFBundleName</key><string>Sleeper</string>"
        << "<key>CFBundleShortVersionString</key><string>1.0</string></dict></plist>\n";
    fs::copy_file("/bin/sleep", bundle / "Contents/MacOS/sleeper");
    fs::permissions(bundle / "Contents/MacOS/sleeper", fs::perms::owner_all, fs::perm_options::add);
    return bundle;
}

// Starts the bundle's program; returns once the process runs it (a pipe that closes on exec is
// read to its end).
pid_t runProgram(const fs::path& program) {
    const std::string path = program.string();
    char* argv[] = {const_cast<char*>(path.c_str()), const_cast<char*>("600"), nullptr};
    int execed[2];
    if (::pipe2(execed, O_CLOEXEC) != 0) return -1;
    pid_t pid = -1;
    if (::posix_spawn(&pid, path.c_str(), nullptr, nullptr, argv, environ) != 0) pid = -1;
    ::close(execed[1]);
    char byte = 0;
    while (::read(execed[0], &byte, 1) < 0 && errno == EINTR) {
    }
    ::close(execed[0]);
    return pid;
}

TEST(ScreensRoadThreads, ApplicationsHistoryRulesAndQuarantineThroughTheModels) {
    const BundleCopy bundle(TIDORA_APP_ROAD);
    AgentRun agent(bundle.agent());
    const FixtureHome home = layFixtureHome(agent);
    const fs::path sleeper = layApplication(agent.home());
    agent.dir().file("home/Library/Caches/com.example.sleeper/data", 1'000);
    agent.start();
    const pid_t running = runProgram(sleeper / "Contents/MacOS/sleeper");
    ASSERT_GT(running, 0);

    const ProgramResult listed = agent.run(bundle.application(), {"apps"});
    ASSERT_EQ(listed.status, 0) << listed.out;
    EXPECT_EQ(lines(listed.out),
              std::vector<std::string>{"app " + sleeper.string() + " running yes removable yes"});

    const ProgramResult quit = agent.run(bundle.application(), {"quit", sleeper.string()});
    ASSERT_EQ(quit.status, 0) << quit.out;
    int status = 0;
    ASSERT_EQ(::waitpid(running, &status, 0), running);
    EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGTERM);
    EXPECT_EQ(lines(quit.out), std::vector<std::string>{"running no"});

    const ProgramResult uninstalled =
        agent.run(bundle.application(), {"uninstall", sleeper.string()});
    ASSERT_EQ(uninstalled.status, 0) << uninstalled.out;
    const auto steps = lines(uninstalled.out);
    ASSERT_EQ(steps.size(), 4u) << uninstalled.out;
    EXPECT_TRUE(steps[0].starts_with("plan ")) << steps[0];
    EXPECT_TRUE(steps[1].starts_with("removed ")) << steps[1];
    EXPECT_EQ(steps[2], "listed no");
    EXPECT_EQ(steps[3], "listed yes") << "back after the undo";
    EXPECT_TRUE(fs::exists(sleeper / "Contents/Info.plist"));

    const ProgramResult history = agent.run(bundle.application(), {"history"});
    ASSERT_EQ(history.status, 0) << history.out;
    const auto operations = lines(history.out);
    ASSERT_FALSE(operations.empty()) << history.out;
    // The uninstall, its items now put back, is the newest clean.
    EXPECT_TRUE(operations[0].find("undone") != std::string::npos ||
                operations[0].find(" restored") != std::string::npos)
        << operations[0];

    const ProgramResult ruled = agent.run(bundle.application(), {"never", home.toolCache.string()});
    ASSERT_EQ(ruled.status, 0) << ruled.out;
    const ProgramResult rules = agent.run(bundle.application(), {"rules"});
    ASSERT_EQ(rules.status, 0) << rules.out;
    const auto ruleLines = lines(rules.out);
    ASSERT_EQ(ruleLines.size(), 1u) << rules.out;
    EXPECT_TRUE(ruleLines[0].ends_with(" never " + home.toolCache.string())) << ruleLines[0];
    const std::string ruleID = ruleLines[0].substr(5, ruleLines[0].find(' ', 5) - 5);
    const ProgramResult removed = agent.run(bundle.application(), {"unrule", ruleID});
    ASSERT_EQ(removed.status, 0) << removed.out;
    EXPECT_TRUE(lines(removed.out).empty()) << removed.out;

    const ProgramResult cleaned = agent.run(bundle.application(), {"clean", home.cache.string()});
    ASSERT_EQ(cleaned.status, 0) << cleaned.out;
    ASSERT_FALSE(fs::exists(home.cache));
    const ProgramResult restored =
        agent.run(bundle.application(), {"restore", home.cache.string()});
    ASSERT_EQ(restored.status, 0) << restored.out;
    for (const std::string& line : lines(restored.out))
        EXPECT_FALSE(line.starts_with("quarantined ")) << line;
    EXPECT_TRUE(fs::exists(home.cache));
}

}  // namespace
}  // namespace tidora::testing
