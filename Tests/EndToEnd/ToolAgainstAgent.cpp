/*
 * Helpers the end-to-end tests share to drive a real agent. They lay a fixture home of caches,
 * trash, downloads and documents under the agent's directory, and run the command-line tool with
 * the agent's environment. A scan is turned into a plan whose items are keyed by path. One request
 * can also be sent as the application through the bundle's application program, which writes the
 * request to the agent socket and returns the reply.
 */
#include "ToolAgainstAgent.h"

#include <chrono>
#include <fstream>
#include <stdexcept>

#include "BMProtocol/Envelope.h"

namespace tidora::testing {

FixtureHome layFixtureHome(const AgentRun& agent) {
    const TempDir& dir = agent.dir();
    FixtureHome home;
    dir.file("home/Library/Caches/com.example.app/blobs/a.bin", fixtureBlobBytes);
    dir.file("home/Library/Caches/com.example.app/index", 5);
    home.cache = agent.home() / "Library/Caches/com.example.app";
    home.toolCache = dir.file("home/Library/Caches/org.sample.tool", 20'000);
    dir.file("home/.local/share/Trash/files/old.txt", 300);
    // The trashinfo names the original location of files/old.txt, pairing the trash entry with its
    // file.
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

// Each run gets the agent's environment, so the tool reaches this agent and this home.
ToolResult tool(const AgentRun& agent, std::vector<std::string> args) {
    return runTool({std::move(args), agent.env(), {}, std::nullopt});
}

const Json& ScannedPlan::entry(const std::filesystem::path& path) const {
    const auto found = items.find(path.string());
    // Asking for a path the scan did not list throws instead of returning an empty entry.
    if (found == items.end()) throw std::runtime_error("the plan has no item " + path.string());
    return found->second;
}

const std::string& ScannedPlan::item(const std::filesystem::path& path) const {
    return entry(path).find("id")->string();
}

ScannedPlan scanPlan(const AgentRun& agent, std::vector<std::string> extra) {
    // A top count this large keeps every scanned item in topItems, such as all 400 caches of the
    // swap test.
    std::vector<std::string> args{"scan", "--json", "--top", "100000"};
    args.insert(args.end(), extra.begin(), extra.end());
    const ToolResult result = tool(agent, args);
    if (result.status != 0) throw std::runtime_error("the scan failed: " + result.out + result.err);
    ScannedPlan plan;
    plan.payload = readJson(result.out);
    plan.id = plan.payload.find("planID")->string();
    for (const Json& item : plan.payload.find("topItems")->array()) {
        // Items are keyed by their path string; a repeated path keeps the last item read.
        plan.items[item.find("path")->string()] = item;
    }
    return plan;
}

BMResponse callAsApplication(AgentRun& agent, const BundleCopy& bundle, const BMMethod& method) {
    const std::string request = BMCoding::encoder(false).encode(
        BMRequest(method, {ClientKind::app, "Tidora", "0.1.0"}, UUID::random()));
    // The socket path is the program's only argument and the encoded request is its standard
    // input; a nonzero exit throws with the output.
    const ProgramResult reply = agent.run(bundle.application(), {agent.socket().string()}, request);
    if (reply.status != 0) throw std::runtime_error("the application's call failed: " + reply.out);
    return BMCoding::decoder().decode<BMResponse>(reply.out);
}

}  // namespace tidora::testing
