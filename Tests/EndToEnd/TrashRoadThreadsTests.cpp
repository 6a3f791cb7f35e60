// The user's Trash as the real agent keeps it, read back by a file manager's own reader: a clean
// in Trash mode leaves in the freedesktop.org home Trash ($XDG_DATA_HOME/Trash here, outside the
// home) what gio lists with each original place; undo takes it all back; a scan measures what a
// file manager trashed and cleaning that Trash empties it; and what earlier versions put in
// ~/.Trash is still offered and still comes back.

#include <gtest/gtest.h>

#include <chrono>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "BMEngine/Store/OperationStore.h"
#include "BMPlatform/Trash.h"
#include "BMPlatform/VolumeInfo.h"
#include "BMProtocol/Operation.h"
#include "ToolAgainstAgent.h"

namespace tidora {
namespace {

namespace fs = std::filesystem;
using testing::AgentRun;
using testing::decode;
using testing::readFile;
using testing::scanPlan;
using testing::tool;

std::set<std::string> namesIn(const fs::path& folder) {
    std::set<std::string> names;
    for (const auto& entry : fs::directory_iterator(folder))
        names.insert(entry.path().filename().string());
    return names;
}

// Every file below `root` (or `root` itself when it is a file) by its path relative to `root`,
// with its bytes.
std::map<std::string, std::string> filesUnder(const fs::path& root) {
    std::map<std::string, std::string> files;
    if (fs::is_regular_file(fs::symlink_status(root))) {
        files["."] = readFile(root);
        return files;
    }
    for (const auto& entry : fs::recursive_directory_iterator(root)) {
        if (entry.is_regular_file())
            files[fs::relative(entry.path(), root).string()] = readFile(entry.path());
    }
    return files;
}

void write(const fs::path& path, const std::string& bytes) {
    fs::create_directories(path.parent_path());
    std::ofstream(path, std::ios::binary) << bytes;
}

// gio, the desktop's file reader, run in a D-Bus session of its own with the agent's home and data
// home: trash:// is served by the gvfs daemon that session starts. Its output, standard error
// (the session's own notes) included.
std::string gio(AgentRun& agent, const std::vector<std::string>& arguments) {
    std::vector<std::string> command{"--", "/usr/bin/gio"};
    command.insert(command.end(), arguments.begin(), arguments.end());
    const auto result = agent.run("/usr/bin/dbus-run-session", command);
    EXPECT_EQ(result.status, 0) << "gio " << arguments.front() << " failed: " << result.out;
    return result.out;
}

// What gio says is in the Trash: each item's address and original place.
std::map<std::string, std::string> trashAsGioListsIt(AgentRun& agent) {
    std::map<std::string, std::string> listed;
    for (const std::string& line : testing::lines(gio(agent, {"list", "-u", "trash:///"}))) {
        if (!line.starts_with("trash:///")) continue;
        const std::string info = gio(agent, {"info", "-a", "trash::orig-path", line});
        const std::string key = "trash::orig-path: ";
        const auto at = info.find(key);
        if (at == std::string::npos) {
            listed[line] = "";
            continue;
        }
        // gio writes the bytes of a path beyond ASCII as "\xHH", as the device manager writes labels.
        const std::string shown =
            info.substr(at + key.size(), info.find('\n', at) - at - key.size());
        listed[line] = VolumeInfo::unescapedLabel(shown);
    }
    return listed;
}

// A home with three cache entries (a name with a space, a name beyond ASCII, and a second entry of
// the first one's name in another folder), an agent whose data home lies outside that home, and a
// Trash-mode clean of the three through the tool.
class TrashRoadThreads : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(fs::exists("/usr/bin/gio") && fs::exists("/usr/bin/dbus-run-session"))
            << "gio and dbus-run-session are needed to read trash:// (scripts/install-deps.sh "
               "installs them)";
        agent.setEnv("XDG_DATA_HOME", dataHome.string());
        write(spaced / "blob.bin", std::string("a\0b\xff", 4) + std::string(20'000, 'x'));
        write(spaced / "sub/index", "index");
        write(accented, "caf\xc3\xa9 " + std::string(9'000, 'y'));
        write(sameName, "log " + std::string(7'000, 'z'));
        for (const fs::path& path : {spaced, accented, sameName})
            before[path.string()] = filesUnder(path);
        agent.start();
    }

    // Cleans the three in Trash mode; the operation's record.
    OperationSummary trashThree() {
        const auto plan = scanPlan(agent);
        const auto cleaned = tool(
            agent, {"clean", "--plan", plan.id, "--items", plan.item(spaced), plan.item(accented),
                    plan.item(sameName), "--mode", "trash", "--yes", "--json"});
        EXPECT_EQ(cleaned.status, 0) << cleaned.out << cleaned.err;
        return decode<OperationSummary>(cleaned.out);
    }

    AgentRun agent;
    const fs::path dataHome = agent.dir().path() / "data home";
    const fs::path trash = dataHome / "Trash";
    const fs::path spaced = agent.home() / "Library/Caches/my cache";
    const fs::path accented = agent.home() / "Library/Caches/Caf\u00e9 Donn\u00e9es.txt";
    const fs::path sameName = agent.home() / "Library/Logs/my cache";
    std::map<std::string, std::map<std::string, std::string>> before;
};

TEST_F(TrashRoadThreads, ATrashCleanLeavesWhatAFileManagerReadsAndUndoTakesItBack) {
    const auto started = std::time(nullptr);
    const OperationSummary cleaned = trashThree();
    const auto ended = std::time(nullptr);
    ASSERT_EQ(cleaned.items.size(), 3u);
    EXPECT_GT(cleaned.trashedBytes, 0);

    // Each entry beside its record, under a name of its own; nothing at the default place.
    EXPECT_EQ(namesIn(trash / "files"),
              (std::set<std::string>{"my cache", "my cache 2", "Caf\u00e9 Donn\u00e9es.txt"}));
    EXPECT_EQ(namesIn(trash / "info"),
              (std::set<std::string>{"my cache.trashinfo", "my cache 2.trashinfo",
                                     "Caf\u00e9 Donn\u00e9es.txt.trashinfo"}));
    EXPECT_FALSE(fs::exists(agent.home() / ".local/share/Trash"));
    EXPECT_FALSE(fs::exists(agent.home() / ".Trash"));
    // The original place as the Trash writes it: percent-encoded, "/" kept.
    EXPECT_NE(readFile(trash / "info/Caf\u00e9 Donn\u00e9es.txt.trashinfo")
                  .find("/Caf%C3%A9%20Donn%C3%A9es.txt\n"),
              std::string::npos);

    std::set<std::string> originals;
    for (const OperationItem& item : cleaned.items) {
        SCOPED_TRACE(item.path);
        EXPECT_EQ(item.status, ItemStatus::done);
        EXPECT_EQ(item.action, ItemAction::trash);
        ASSERT_TRUE(item.storedPath);
        EXPECT_EQ(fs::path(*item.storedPath).parent_path(), trash / "files");
        EXPECT_EQ(filesUnder(*item.storedPath), before.at(item.path));
        const auto info = Trash::parsedInfo(readFile(
            trash / "info" / (fs::path(*item.storedPath).filename().string() + ".trashinfo")));
        ASSERT_TRUE(info);
        EXPECT_EQ(info->originalPath, item.path);
        originals.insert(info->originalPath);
        std::tm local{};
        ASSERT_NE(::strptime(info->deletionDate.c_str(), "%Y-%m-%dT%H:%M:%S", &local), nullptr)
            << info->deletionDate;
        local.tm_isdst = -1;
        EXPECT_GE(std::mktime(&local), started - 1);
        EXPECT_LE(std::mktime(&local), ended + 1);
    }
    EXPECT_EQ(originals,
              (std::set<std::string>{spaced.string(), accented.string(), sameName.string()}));

    const auto undone = tool(agent, {"undo", cleaned.id, "--json"});
    ASSERT_EQ(undone.status, 0) << undone.out << undone.err;
    EXPECT_EQ(decode<OperationSummary>(undone.out).restoredCount, 3);
    for (const fs::path& path : {spaced, accented, sameName}) {
        SCOPED_TRACE(path.string());
        EXPECT_EQ(filesUnder(path), before.at(path.string()));
    }
    EXPECT_TRUE(fs::is_empty(trash / "files"));
    EXPECT_TRUE(fs::is_empty(trash / "info"));
}

TEST_F(TrashRoadThreads, AFileManagerListsWhatACleanTrashedWithItsOriginalPlace) {
    trashThree();
    const auto listed = trashAsGioListsIt(agent);
    std::map<std::string, std::string> ours;
    for (const auto& [address, original] : listed) {
        if (original.starts_with(agent.home().string() + "/")) ours[address] = original;
    }
    EXPECT_EQ(ours, (std::map<std::string, std::string>{
                        {"trash:///my%20cache", spaced.string()},
                        {"trash:///my%20cache%202", sameName.string()},
                        {"trash:///Caf%C3%A9%20Donn%C3%A9es.txt", accented.string()},
                    }))
        << "gio listed " << listed.size() << " item(s)";
}

// What a file manager put in the Trash is the Trash item of a scan; cleaning it empties the
// Trash's files and records and leaves its folders.
TEST_F(TrashRoadThreads, AScanMeasuresWhatAFileManagerTrashedAndCleaningEmptiesIt) {
    const fs::path report = agent.home() / "Documents/report final.pdf";
    write(report, std::string(30'000, 'r'));
    const auto trashed = agent.run("/usr/bin/gio", {"trash", report.string()});
    ASSERT_EQ(trashed.status, 0) << trashed.out;
    ASSERT_EQ(namesIn(trash / "files"), (std::set<std::string>{"report final.pdf"}));
    ASSERT_EQ(Trash(trash.string()).info("report final.pdf")->originalPath, report.string());

    const auto plan = scanPlan(agent);
    const Json& item = plan.entry(trash / "files");
    EXPECT_EQ(item.find("category")->string(), "trash");
    EXPECT_EQ(item.find("name")->string(), "Trash");
    EXPECT_GE(item.find("sizeBytes")->integer(), 30'000);
    EXPECT_TRUE(item.find("selected")->boolean());

    const auto cleaned = tool(agent, {"clean", "--plan", plan.id, "--items",
                                      plan.item(trash / "files"), "--yes", "--json"});
    ASSERT_EQ(cleaned.status, 0) << cleaned.out << cleaned.err;
    EXPECT_EQ(decode<OperationSummary>(cleaned.out).items.at(0).status, ItemStatus::done);
    EXPECT_TRUE(fs::is_empty(trash / "files"));
    EXPECT_TRUE(fs::is_empty(trash / "info"));
    EXPECT_TRUE(fs::is_directory(trash));
}

// An operation an earlier version recorded, whose item it put in ~/.Trash: a scan still offers
// what lies there, and undo puts the item back from there.
TEST(FormerTrashThreads, WhatEarlierVersionsTrashedIsOfferedAndComesBack) {
    AgentRun agent;
    const fs::path original = agent.home() / "Downloads/old setup.dmg";
    const fs::path stored = agent.home() / ".Trash/old setup.dmg";
    write(stored, "an old installer");
    write(agent.home() / ".Trash/leftover.txt", std::string(5'000, 'l'));
    {
        OperationStore store(
            (agent.home() / "Library/Application Support/Tidora/tidora.sqlite").string());
        store.save(OperationSummary::make("0ld0per001", Date::now(),
                                          ClientInfo{ClientKind::cli, "tidora", "0.0.9"}, "plan1",
                                          false,
                                          {OperationItem{.itemID = "item1",
                                                         .path = original.string(),
                                                         .ruleID = "installers",
                                                         .category = CleanCategory::installers,
                                                         .scope = ItemScope::whole,
                                                         .sizeBytes = 16,
                                                         .action = ItemAction::trash,
                                                         .status = ItemStatus::done,
                                                         .message = std::nullopt,
                                                         .storedPath = stored.string()}}));
    }
    agent.start();

    const auto plan = scanPlan(agent);
    const Json& former = plan.entry(agent.home() / ".Trash");
    EXPECT_EQ(former.find("category")->string(), "trash");
    EXPECT_GE(former.find("sizeBytes")->integer(), 5'000);

    const auto undone = tool(agent, {"undo", "0ld0per001", "--json"});
    ASSERT_EQ(undone.status, 0) << undone.out << undone.err;
    EXPECT_EQ(decode<OperationSummary>(undone.out).restoredCount, 1);
    EXPECT_EQ(readFile(original), "an old installer");
    EXPECT_EQ(namesIn(agent.home() / ".Trash"), (std::set<std::string>{"leftover.txt"}));
}

}  // namespace
}  // namespace tidora
