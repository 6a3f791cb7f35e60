// The application's models against a real agent, from inside the agent's own bundle: a
// quarantine clean, its undo, the history and quarantine the models then hold, a clean the
// command line files for approval that the approval model approves, the clean the Clean up screen
// makes and the free-now of its quarantined item, and the result panel's free-now of a clean's
// quarantined items with the purge followed to its end.

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "BMProtocol/Approval.h"
#include "FakeCloud/FakeCloud.h"
#include "ToolAgainstAgent.h"

namespace tidora::testing {
namespace {

namespace fs = std::filesystem;

TEST(ApplicationRoadThreads, CleanUndoAndApprovalThroughTheModels) {
    const BundleCopy bundle(TIDORA_APP_ROAD);
    AgentRun agent(bundle.agent());
    agent.recordOpenedAddresses();
    const FixtureHome home = layFixtureHome(agent);
    agent.start();

    const ProgramResult cleaned =
        agent.run(bundle.application(), {"clean", home.cache.string(), home.toolCache.string()});
    // Each clean run prints the operation line, then one item line per chosen path, then
    // printLists' history and quarantine lines: 1 + 2 + 1 + 2 gives the six lines checked here.
    ASSERT_EQ(cleaned.status, 0) << cleaned.out;
    const auto cleanLines = lines(cleaned.out);
    ASSERT_EQ(cleanLines.size(), 6u) << cleaned.out;
    ASSERT_TRUE(cleanLines[0].starts_with("operation "));
    // "operation " is ten characters long, so substr(10) leaves only the operation ID. The undo
    // step and the check against the tool's history both use it.
    const std::string operation = cleanLines[0].substr(10);
    EXPECT_EQ(cleanLines[1], "item " + home.cache.string() + " quarantine done");
    EXPECT_EQ(cleanLines[2], "item " + home.toolCache.string() + " quarantine done");
    EXPECT_EQ(cleanLines[3], "history " + operation);
    EXPECT_EQ(cleanLines[4], "quarantined " + home.cache.string());
    EXPECT_EQ(cleanLines[5], "quarantined " + home.toolCache.string());
    EXPECT_FALSE(fs::exists(home.cache));
    // The trash fixture was in the scan but not among the paths given. So cleanPaths never
    // selected it, and it must still exist.
    EXPECT_TRUE(fs::exists(home.trash)) << "only the chosen items were cleaned";
    // The tool's JSON history is checked against the model's view. It must hold exactly one
    // operation, with the ID the road printed.
    const Json history = readJson(tool(agent, {"history", "--json"}).out);
    ASSERT_EQ(history.array().size(), 1u);
    EXPECT_EQ(history.array()[0].find("id")->string(), operation);

    // Undo prints only printLists. One history line and no quarantined lines means the quarantine
    // was emptied.
    const ProgramResult undone = agent.run(bundle.application(), {"undo", operation});
    ASSERT_EQ(undone.status, 0) << undone.out;
    // The history holds the clean, now undone; the quarantine is empty.
    EXPECT_EQ(lines(undone.out), std::vector<std::string>{"history " + operation});
    EXPECT_TRUE(fs::exists(home.cache));
    EXPECT_TRUE(fs::exists(home.toolCache));

    // A clean the command line may not run alone waits for the user; the application approves it.
    const ScannedPlan plan = scanPlan(agent);
    // With --wait 1, the command line is expected to give up with status 4. Its error message ends
    // with the ID of the approval request it filed.
    const auto waited = tool(agent, {"clean", "--plan", plan.id, "--items",
                                     plan.item(home.diskImage), "--yes", "--wait", "1", "--json"});
    ASSERT_EQ(waited.status, 4) << waited.out << waited.err;
    const std::string message = readJson(waited.out).find("error")->find("message")->string();
    // The approval ID is the last space-separated word of the error message.
    const std::string approvalID = message.substr(message.rfind(' ') + 1);
    // approveOldest refreshes and approves the front of the pending list. YesAuth prints "asked"
    // with the reason and always says yes. The step then prints how many requests are still
    // pending.
    const ProgramResult approved = agent.run(bundle.application(), {"approve"});
    ASSERT_EQ(approved.status, 0) << approved.out;
    EXPECT_EQ(
        lines(approved.out),
        (std::vector<std::string>{"approving " + approvalID,
                                  "asked approve clean 1 item requested by tidora", "pending 0"}));
    // The tool reads the request back. It must be completed, with one item done, and the disk
    // image must be gone from the fixture home.
    const auto request =
        decode<ApprovalRequest>(tool(agent, {"approval", approvalID, "--json"}).out);
    EXPECT_EQ(request.status, ApprovalStatus::completed);
    ASSERT_TRUE(request.result.has_value());
    EXPECT_EQ(request.result->doneCount, 1);
    EXPECT_FALSE(fs::exists(home.diskImage));
}

TEST(ApplicationRoadThreads, FreeNowPurgesTheQuarantinedItemsOfAClean) {
    const BundleCopy bundle(TIDORA_APP_ROAD);
    AgentRun agent(bundle.agent());
    const FixtureHome home = layFixtureHome(agent);
    agent.start();

    const ProgramResult cleaned =
        agent.run(bundle.application(), {"clean", home.cache.string(), home.toolCache.string()});
    ASSERT_EQ(cleaned.status, 0) << cleaned.out;
    // at(0) throws on empty output instead of reading past the end.
    const std::string operation = lines(cleaned.out).at(0).substr(10);

    const ProgramResult freed = agent.run(bundle.application(), {"free", operation});
    ASSERT_EQ(freed.status, 0) << freed.out;
    const auto freeLines = lines(freed.out);
    // The seven lines are the confirm line, the banner text once the purge is no longer active,
    // "banner gone", the result panel's headline, the operation and its two items. printLists is
    // expected to add no lines.
    ASSERT_EQ(freeLines.size(), 7u) << freed.out;
    // The confirmation's title and its button name the same size.
    const std::string size = freeLines[0].substr(15, freeLines[0].find(" for good?") - 15);
    EXPECT_EQ(freeLines[0], "confirm Delete " + size + " for good? Free " + size);
    // The banner shows what was freed until the follow-up lets it go; the headline then counts it.
    EXPECT_TRUE(freeLines[1].starts_with("banner Freed ")) << freeLines[1];
    EXPECT_EQ(freeLines[2], "banner gone");
    // "banner Freed " is thirteen characters long. The headline must say "Freed" followed by the
    // same amount the banner showed.
    EXPECT_EQ(freeLines[3], "Freed " + freeLines[1].substr(13));
    EXPECT_EQ(freeLines[4], "operation " + operation);
    EXPECT_EQ(freeLines[5], "item " + home.cache.string() + " quarantine purged");
    EXPECT_EQ(freeLines[6], "item " + home.toolCache.string() + " quarantine purged");
    // After the purge, the tool's quarantine listing holds nothing.
    EXPECT_TRUE(readJson(tool(agent, {"quarantine", "--json"}).out).array().empty());
}

TEST(ApplicationRoadThreads, TheCleanUpScreensCleanThroughItsModels) {
    const BundleCopy bundle(TIDORA_APP_ROAD);
    AgentRun agent(bundle.agent());
    const FixtureHome home = layFixtureHome(agent);
    agent.start();

    const ProgramResult cleaned =
        agent.run(bundle.application(), {"cleanup", home.cache.string(), home.toolCache.string()});
    ASSERT_EQ(cleaned.status, 0) << cleaned.out;
    const auto out = lines(cleaned.out);
    // The eight lines are the confirmation title, two "says" paragraphs cut at blank lines, the
    // operation, its two items, one history line and one quarantined item.
    ASSERT_EQ(out.size(), 8u) << cleaned.out;
    // The sizes are what the disk holds, which depends on its file system.
    EXPECT_TRUE(out[0].starts_with("confirm Clean 2 items, ")) << out[0];
    EXPECT_TRUE(out[1].starts_with("says Frees ") &&
                out[1].ends_with(
                    " now. These are caches and files apps and tools can download or rebuild."))
        << out[1];
    EXPECT_TRUE(out[2].starts_with("says Moves ") &&
                out[2].ends_with(
                    " to quarantine. It still takes space until <date>, or until you delete it in "
                    "Quarantine; you can restore it until then."))
        << out[2];
    ASSERT_TRUE(out[3].starts_with("operation "));
    // Only the first path gets Quarantine through its row menu. The second keeps the action the
    // plan gave it, which this fixture expects to be delete.
    EXPECT_EQ(out[4], "item " + home.cache.string() + " quarantine done")
        << "the row menu's choice";
    EXPECT_EQ(out[5], "item " + home.toolCache.string() + " delete done");
    EXPECT_EQ(out[6], "history " + out[3].substr(10));
    EXPECT_EQ(out[7], "quarantined " + home.cache.string());
    EXPECT_FALSE(fs::exists(home.cache));
    EXPECT_FALSE(fs::exists(home.toolCache));
    // The trash and the disk image belong to sections that were toggled to deselected, so the
    // clean left them alone.
    EXPECT_TRUE(fs::exists(home.trash)) << "a section deselected stays";
    EXPECT_TRUE(fs::exists(home.diskImage));

    // The result panel then frees that clean's quarantined item now; the deleted one is left as is.
    const std::string operation = out[3].substr(10);
    // This operation mixes one quarantined item with one deleted item. Only the quarantined one
    // can be purged.
    const ProgramResult freed = agent.run(bundle.application(), {"free", operation});
    ASSERT_EQ(freed.status, 0) << freed.out;
    const auto freeLines = lines(freed.out);
    ASSERT_EQ(freeLines.size(), 7u) << freed.out;
    EXPECT_TRUE(freeLines[0].starts_with("confirm Delete ")) << freeLines[0];
    EXPECT_TRUE(freeLines[1].starts_with("banner Freed ")) << freeLines[1];
    EXPECT_EQ(freeLines[2], "banner gone");
    // freeLines[3] is the headline; its wording is not checked here.
    EXPECT_EQ(freeLines[4], "operation " + operation);
    EXPECT_EQ(freeLines[5], "item " + home.cache.string() + " quarantine purged");
    EXPECT_EQ(freeLines[6], "item " + home.toolCache.string() + " delete done");
    EXPECT_TRUE(readJson(tool(agent, {"quarantine", "--json"}).out).array().empty());
}

TEST(ApplicationRoadThreads, TheCloudThroughTheModel) {
    FakeCloud fake;
    // The fake cloud returns this development code, so the road's signin step can verify with it
    // straight away.
    fake.setDevCode("123456");
    const BundleCopy bundle(TIDORA_APP_ROAD);
    AgentRun agent(bundle.agent());
    // The agent finds the fake cloud through this environment variable.
    agent.setEnv("BM_CLOUD_URL", fake.baseURL());
    const FixtureHome home = layFixtureHome(agent);
    agent.start();
    // Every step gets "cloud" put in front of its arguments. cloudStep then refreshes and loads
    // before acting.
    const auto road = [&](std::vector<std::string> args) {
        args.insert(args.begin(), "cloud");
        const ProgramResult result = agent.run(bundle.application(), args);
        EXPECT_EQ(result.status, 0) << result.out;
        return lines(result.out);
    };
    const auto has = [](const std::vector<std::string>& facts, const std::string& fact) {
        return std::find(facts.begin(), facts.end(), fact) != facts.end();
    };

    // After sign-in, the only fact expected is "signedIn true": no notice, no items and no trash.
    EXPECT_EQ(road({"signin", " Me@Example.com"}), std::vector<std::string>{"signedIn true"});

    // The disk image and a cache folder go to the cloud; the history is read afresh.
    const auto moved = road({"move", home.diskImage.string(), home.cache.string()});
    EXPECT_FALSE(fs::exists(home.diskImage));
    EXPECT_FALSE(fs::exists(home.cache));
    // The drive keeps the home's folders above what was moved.
    EXPECT_TRUE(has(moved, "item Downloads")) << ::testing::PrintToString(moved);
    EXPECT_TRUE(has(moved, "item Library"));
    EXPECT_TRUE(has(road({"ls", "Downloads"}), "item Installer.dmg"));
    const Json history = readJson(tool(agent, {"history", "--json"}).out);
    ASSERT_EQ(history.array().size(), 1u);
    EXPECT_TRUE(has(moved, "history " + history.array()[0].find("id")->string()));
    ASSERT_FALSE(moved.empty());
    EXPECT_TRUE(std::any_of(moved.begin(), moved.end(), [](const std::string& line) {
        return line.starts_with("notice Moved ") && line.ends_with(" to tdDrive");
    }));

    // Browsing into the folder.
    const auto inside = road({"ls", "Library", "Caches", "com.example.app"});
    EXPECT_TRUE(has(inside, "item blobs"));
    EXPECT_TRUE(has(inside, "item index"));

    // Delete opens every name but the last, then deletes the last name from the listing it has
    // reached.
    const auto deleted = road({"delete", "Library", "Caches", "com.example.app"});
    EXPECT_FALSE(has(deleted, "item com.example.app")) << ::testing::PrintToString(deleted);
    EXPECT_TRUE(has(deleted, "trash com.example.app"));
    // Undelete looks the name up in the trash list only, without any folder path.
    const auto back = road({"undelete", "com.example.app"});
    EXPECT_FALSE(has(back, "trash com.example.app")) << ::testing::PrintToString(back);
    EXPECT_TRUE(has(road({"ls", "Library", "Caches"}), "item com.example.app"));

    // Back where it came from, shown in the file manager.
    const auto restored = road({"restore", "Downloads", "Installer.dmg"});
    EXPECT_TRUE(fs::exists(home.diskImage));
    EXPECT_TRUE(has(restored, "notice Restored to ~/Downloads/Installer.dmg"))
        << ::testing::PrintToString(restored);
    EXPECT_TRUE(has(restored, "revealed " + home.diskImage.string()));

    // printCloud always prints the signedIn line first.
    EXPECT_EQ(road({"signout"}).front(), "signedIn false");
    EXPECT_NE(tool(agent, {"cloud", "status", "--human"}).out.find("Not signed in"),
              std::string::npos);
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
    // The disk model is built on the resolved home path. The expected paths use the canonical form
    // so that they match it.
    const std::string root = fs::canonical(agent.home()).string();

    const ProgramResult usage = agent.run(bundle.application(), {"disk"});
    ASSERT_EQ(usage.status, 0) << usage.out;
    const auto usageLines = lines(usage.out);
    ASSERT_FALSE(usageLines.empty());
    EXPECT_TRUE(usageLines[0].starts_with("node " + root + " ")) << usage.out;
    std::vector<long long> sizes;
    for (const std::string& line : usageLines) {
        // The size is the last space-separated word of each child line.
        if (line.starts_with("child "))
            sizes.push_back(std::stoll(line.substr(line.rfind(' ') + 1)));
    }
    ASSERT_GE(sizes.size(), 4u) << usage.out;
    // Read in reverse, the sizes must be ascending. So in printed order the largest child comes
    // first.
    EXPECT_TRUE(std::is_sorted(sizes.rbegin(), sizes.rend())) << "largest first\n" << usage.out;
    // For the home folder, the breadcrumb has a single entry.
    EXPECT_EQ(usageLines.back(), "crumb Home");

    const ProgramResult opened = agent.run(bundle.application(), {"disk", root + "/Downloads"});
    ASSERT_EQ(opened.status, 0) << opened.out;
    // Sizes are what the files take on disk; the names and their order are what counts here.
    std::vector<std::string> names;
    for (const std::string& line : lines(opened.out)) {
        // The trailing size is dropped from node and child lines. Crumb lines carry no size and
        // are kept whole.
        names.push_back(line.starts_with("crumb ") ? line : line.substr(0, line.rfind(' ')));
    }
    EXPECT_EQ(names,
              (std::vector<std::string>{"node " + root + "/Downloads", "child Installer.dmg",
                                        "child notes.txt", "crumb Home", "crumb Downloads"}));

    // trashLarge toggles every file found at or above 100000 bytes and trashes them. It prints
    // doneCount as "moved" and the plan's remaining items as "left".
    const ProgramResult large = agent.run(bundle.application(), {"large", "100000"});
    ASSERT_EQ(large.status, 0) << large.out;
    EXPECT_EQ(lines(large.out),
              (std::vector<std::string>{"large " + home.diskImage.string(), "moved 1", "left 0"}));
    EXPECT_FALSE(fs::exists(home.diskImage));
    // The file lands in the Trash folder under the home's .local/share.
    EXPECT_TRUE(fs::exists(agent.home() / ".local/share/Trash/files/Installer.dmg"));

    // saveSettings resets the current settings to the defaults before loading. So the schedule and
    // exclusions printed here come from the agent, not from what the saves answered.
    const ProgramResult saved = agent.run(
        bundle.application(), {"settings", "weekly", (agent.home() / "Documents").string()});
    ASSERT_EQ(saved.status, 0) << saved.out;
    EXPECT_EQ(lines(saved.out),
              (std::vector<std::string>{"schedule weekly", "excluded " + root + "/Documents"}));
}

}  // namespace
}  // namespace tidora::testing
