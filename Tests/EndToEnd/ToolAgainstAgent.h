#pragma once
// The real tidora run against a real agent (AgentRun): a fixture home laid out as the rules expect
// it, the tool's runs with the agent's environment, and the application's calls through the raw
// client of a bundle copy (for what only Tidora.app may do).

#include <cstddef>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "AgentRun.h"
#include "BMCoding/BMCoding.h"
#include "BMCoding/JsonReader.h"
#include "Support/TempDir.h"
#include "Support/ToolOutput.h"
#include "Support/ToolRunner.h"

namespace tidora {
struct BMMethod;
struct BMResponse;
}  // namespace tidora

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

FixtureHome layFixtureHome(const AgentRun& agent);

// A record of the tool's JSON output.
template <typename T>
T decode(const std::string& json) {
    return BMCoding::decoder().decode<T>(json);
}

// Runs the tool with its standard streams on pipes, pointed at the agent.
ToolResult tool(const AgentRun& agent, std::vector<std::string> args);

// A plan made by `tidora scan --json` with the extra arguments: its id, the whole payload and each
// item (its JSON record) by its path.
struct ScannedPlan {
    std::string id;
    Json payload;
    std::map<std::string, Json> items;

    const Json& entry(const std::filesystem::path& path) const;
    const std::string& item(const std::filesystem::path& path) const;
};

ScannedPlan scanPlan(const AgentRun& agent, std::vector<std::string> extra = {});

// The agent's answer to a call made by the application of `bundle` (its raw client), which the
// agent recognises as Tidora.app.
BMResponse callAsApplication(AgentRun& agent, const BundleCopy& bundle, const BMMethod& method);

}  // namespace tidora::testing
