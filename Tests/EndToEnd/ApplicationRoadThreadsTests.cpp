// The application's models against a real agent, from inside the agent's own bundle: a
// quarantine clean, its undo, the history and quarantine the models then hold, and a clean the
// command line files for approval that the approval model approves.

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

#include "ToolAgainstAgent.h"

namespace tidora::testing {
namespace {

namespace fs = std::filesystem;

std::vector<std::string> lines(const std::string& text) {
    std::vector<std::string> result;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) {
        if (!line.empty()) result.push_back(line);
    }
    return result;
}

TEST(ApplicationRoadThreads, CleanUndoAndApprovalThroughTheModels) {
    const BundleCopy bundle(TIDORA_APP_ROAD);
    AgentRun agent(bundle.agent());
    agent.recordOpenedAddresses();
    const FixtureHome home = layFixtureHome(agent);
    agent.start();

    const ProgramResult cleaned = agent.run(bundle.application(), {"clean", home.cache.string(), home.toolCache.string()});
    ASSERT_EQ(cleaned.status, 0) << cleaned.out;
    const auto cleanLines = lines(cleaned.out);
    ASSERT_EQ(cleanLines.size(), 6u) << cleaned.out;
    ASSERT_TRUE(cleanLines[0].starts_with("operation "));
    const std::string operation = cleanLines[0].substr(10);
    EXPECT_EQ(cleanLines[1], "item " + home.cache.string() + " quarantine done");
    EXPECT_EQ(cleanLines[2], "item " + home.toolCache.string() + " quarantine done");
    EXPECT_EQ(cleanLines[3], "history " + operation);
    EXPECT_EQ(cleanLines[4], "quarantined " + home.cache.string());
    EXPECT_EQ(cleanLines[5], "quarantined " + home.toolCache.string());
    EXPECT_FALSE(fs::exists(home.cache));
    EXPECT_TRUE(fs::exists(home.trash)) << "only the chosen items were cleaned";
    const Json history = readJson(tool(agent, {"history", "--json"}).out);
    ASSERT_EQ(history.array().size(), 1u);
    EXPECT_EQ(history.array()[0].find("id")->string(), operation);

    const ProgramResult undone = agent.run(bundle.application(), {"undo", operation});
    ASSERT_EQ(undone.status, 0) << undone.out;
    // The history holds the clean, now undone; the quarantine is empty.
    EXPECT_EQ(lines(undone.out), std::vector<std::string>{"history " + operation});
    EXPECT_TRUE(fs::exists(home.cache));
    EXPECT_TRUE(fs::exists(home.toolCache));

    // A clean the command line may not run alone waits for the user; the application approves it.
    const ScannedPlan plan = scanPlan(agent);
    const auto waited =
        tool(agent, {"clean", "--plan", plan.id, "--items", plan.item(home.diskImage), "--yes", "--wait", "1", "--json"});
    ASSERT_EQ(waited.status, 4) << waited.out << waited.err;
    const std::string message = readJson(waited.out).find("error")->find("message")->string();
    const std::string approvalID = message.substr(message.rfind(' ') + 1);
    const ProgramResult approved = agent.run(bundle.application(), {"approve"});
    ASSERT_EQ(approved.status, 0) << approved.out;
    EXPECT_EQ(lines(approved.out),
              (std::vector<std::string>{"approving " + approvalID, "asked approve clean 1 item requested by tidora",
                                        "pending 0"}));
    const auto request = decode<ApprovalRequest>(tool(agent, {"approval", approvalID, "--json"}).out);
    EXPECT_EQ(request.status, ApprovalStatus::completed);
    ASSERT_TRUE(request.result.has_value());
    EXPECT_EQ(request.result->doneCount, 1);
    EXPECT_FALSE(fs::exists(home.diskImage));
}

}  // namespace
}  // namespace tidora::testing

namespace tidora::testing {
namespace {

TEST(ApplicationRoadThreads, DiskUsageLargeFilesAndSettingsThroughTheModels) {
    const BundleCopy bundle(TIDORA_APP_ROAD);
    AgentRun agent(bundle.agent());
    const FixtureHome home = layFixtureHome(agent);
    agent.start();
    const std::string root = fs::canonical(agent.home()).string();

    const ProgramResult usage = agent.run(bundle.application(), {"disk"});
    ASSERT_EQ(usage.status, 0) << usage.out;
    const auto usageLines = lines(usage.out);
    ASSERT_FALSE(usageLines.empty());
    EXPECT_TRUE(usageLines[0].starts_with("node " + root + " ")) << usage.out;
    std::vector<long long> sizes;
    for (const std::string& line : usageLines) {
        if (line.starts_with("child ")) sizes.push_back(std::stoll(line.substr(line.rfind(' ') + 1)));
    }
    ASSERT_GE(sizes.size(), 4u) << usage.out;
    EXPECT_TRUE(std::is_sorted(sizes.rbegin(), sizes.rend())) << "largest first\n" << usage.out;
    EXPECT_EQ(usageLines.back(), "crumb Home");

    const ProgramResult opened = agent.run(bundle.application(), {"disk", root + "/Downloads"});
    ASSERT_EQ(opened.status, 0) << opened.out;
    // Sizes are what the files take on disk; the names and their order are what counts here.
    std::vector<std::string> names;
    for (const std::string& line : lines(opened.out)) {
        names.push_back(line.starts_with("crumb ") ? line : line.substr(0, line.rfind(' ')));
    }
    EXPECT_EQ(names, (std::vector<std::string>{"node " + root + "/Downloads", "child Installer.dmg", "child notes.txt",
                                               "crumb Home", "crumb Downloads"}));

    const ProgramResult large = agent.run(bundle.application(), {"large", "100000"});
    ASSERT_EQ(large.status, 0) << large.out;
    EXPECT_EQ(lines(large.out), (std::vector<std::string>{"large " + home.diskImage.string(), "moved 1", "left 0"}));
    EXPECT_FALSE(fs::exists(home.diskImage));
    EXPECT_TRUE(fs::exists(agent.home() / ".Trash/Installer.dmg"));

    const ProgramResult saved = agent.run(bundle.application(), {"settings", "weekly", (agent.home() / "Documents").string()});
    ASSERT_EQ(saved.status, 0) << saved.out;
    EXPECT_EQ(lines(saved.out), (std::vector<std::string>{"schedule weekly", "excluded " + root + "/Documents"}));
}

}  // namespace
}  // namespace tidora::testing
