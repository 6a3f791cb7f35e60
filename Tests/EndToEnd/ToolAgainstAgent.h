#pragma once
// The real tidora run against a real agent (AgentRun): a fixture home laid out as the rules expect
// it, the tool's runs with the agent's environment, and the application's calls through the raw
// client of a bundle copy (for what only Tidora.app may do).

#include <chrono>
#include <filesystem>
#include <fstream>
#include <map>
#include <stdexcept>
#include <string>
#include <vector>

#include "AgentRun.h"
#include "BMCoding/BMCoding.h"
#include "BMCoding/JsonReader.h"
#include "BMProtocol/Envelope.h"
#include "Support/TempDir.h"
#include "Support/ToolOutput.h"
#include "Support/ToolRunner.h"

namespace tidora::testing {

// A small home: two app caches, a Trash, an old disk image (an installer the rules review) and
// ordinary files that no rule takes.
struct FixtureHome {
    std::filesystem::path cache;      // ~/Library/Caches/com.example.app: a folder of two files
    std::filesystem::path toolCache;  // ~/Library/Caches/org.sample.tool: one file
    std::filesystem::path trash;      // the Trash's files: one file, with its record
    std::filesystem::path diskImage;  // ~/Downloads/Installer.dmg, ten days old
    std::filesystem::path document;   // ~/Documents/report.txt
};

inline constexpr std::size_t fixtureBlobBytes = 50'000;

inline FixtureHome layFixtureHome(const AgentRun& agent) {
    const TempDir& dir = agent.dir();
    FixtureHome home;
    dir.file("home/Library/Caches/com.example.app/blobs/a.bin", fixtureBlobBytes);
    dir.file("home/Library/Caches/com.example.app/index", 5);
    home.cache = agent.home() / "Library/Caches/com.example.app";
    home.toolCache = dir.file("home/Library/Caches/org.sample.tool", 20'000);
    dir.file("home/.local/share/Trash/files/old.txt", 300);
    std::ofstream(dir.file("home/.local/share/Trash/info/old.txt.trashinfo", 0))
        << "[Trash Info]\nPath=" << (agent.home() / "Documents/old.txt").string()
        << "\nDeletionDate=2024-01-02T03:04:05\n";
    home.trash = agent.home() / ".local/share/Trash/files";
    home.diskImage = dir.file("home/Downloads/Installer.dmg", 300'000);
    // The installers rule takes only images older than three days.
    std::filesystem::last_write_time(home.diskImage, std::filesystem::file_time_type::clock::now() -
                                                         std::chrono::hours(24 * 10));
    dir.file("home/Downloads/notes.txt", 40);
    home.document = dir.file("home/Documents/report.txt", 100);
    return home;
}

// A record of the tool's JSON output.
template <typename T>
T decode(const std::string& json) {
    return BMCoding::decoder().decode<T>(json);
}

// Runs the tool with its standard streams on pipes, pointed at the agent.
inline ToolResult tool(const AgentRun& agent, std::vector<std::string> args) {
    return runTool({std::move(args), agent.env(), {}, std::nullopt});
}

// A plan made by `tidora scan --json` with the extra arguments: its id, the whole payload and each
// item (its JSON record) by its path.
struct ScannedPlan {
    std::string id;
    Json payload;
    std::map<std::string, Json> items;

    const Json& entry(const std::filesystem::path& path) const {
        const auto found = items.find(path.string());
        if (found == items.end()) throw std::runtime_error("the plan has no item " + path.string());
        return found->second;
    }
    const std::string& item(const std::filesystem::path& path) const {
        return entry(path).find("id")->string();
    }
};

inline ScannedPlan scanPlan(const AgentRun& agent, std::vector<std::string> extra = {}) {
    std::vector<std::string> args{"scan", "--json", "--top", "100000"};
    args.insert(args.end(), extra.begin(), extra.end());
    const ToolResult result = tool(agent, args);
    if (result.status != 0) throw std::runtime_error("the scan failed: " + result.out + result.err);
    ScannedPlan plan;
    plan.payload = readJson(result.out);
    plan.id = plan.payload.find("planID")->string();
    for (const Json& item : plan.payload.find("topItems")->array()) {
        plan.items[item.find("path")->string()] = item;
    }
    return plan;
}

// The agent's answer to a call made by the application of `bundle` (its raw client), which the
// agent recognises as Tidora.app.
inline BMResponse callAsApplication(AgentRun& agent, const BundleCopy& bundle,
                                    const BMMethod& method) {
    const std::string request = BMCoding::encoder(false).encode(
        BMRequest(method, {ClientKind::app, "Tidora", "0.1.0"}, UUID::random()));
    const ProgramResult reply = agent.run(bundle.application(), {agent.socket().string()}, request);
    if (reply.status != 0) throw std::runtime_error("the application's call failed: " + reply.out);
    return BMCoding::decoder().decode<BMResponse>(reply.out);
}

}  // namespace tidora::testing
