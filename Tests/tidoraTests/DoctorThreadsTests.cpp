// `tidora doctor`: its exit status in-process, and the command run as a process against a fake
// agent or none.

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <filesystem>
#include <fstream>

#include "Support/Records.h"
#include "ToolHelpers.h"
#include "tidora/Doctor.h"

namespace tidora {
namespace {

using testing::agentInfo;
using testing::FakeAgent;
using testing::keys;
using testing::lines;
using testing::runAgainst;

// exitStatus looks only at the agent's part of the report: the CLI's own fullDiskAccess is denied
// in every case, yet healthy reports still give 0. The table reads as 3 for an unreachable agent,
// 4 whenever the agent's permission state is denied whatever ok says, 1 when ok is false
// otherwise, and 0 when ok is true with access granted or unknown.
TEST(DoctorCommandThreads, ExitStatusFollowsTheAgentsReportOnly) {
    // An empty access leaves permissions unset, which is how the unreachable case is built.
    const auto payload = [](bool reachable, bool ok, std::optional<PermissionState> access) {
        client::Doctor::Report p;
        p.agent.reachable = reachable;
        p.ok = ok;
        if (access) p.permissions = PermissionReport{*access, {}};
        p.cli.fullDiskAccess = PermissionState::denied;
        return p;
    };
    EXPECT_EQ(cli::Doctor::exitStatus(payload(false, false, {})), 3);
    EXPECT_EQ(cli::Doctor::exitStatus(payload(true, true, PermissionState::denied)), 4);
    EXPECT_EQ(cli::Doctor::exitStatus(payload(true, false, PermissionState::denied)), 4);
    EXPECT_EQ(cli::Doctor::exitStatus(payload(true, false, PermissionState::unknown)), 1);
    EXPECT_EQ(cli::Doctor::exitStatus(payload(true, true, PermissionState::unknown)), 0);
    EXPECT_EQ(cli::Doctor::exitStatus(payload(true, true, PermissionState::granted)), 0);
}

// The fake agent is given no reply and the command is pointed at the stopped.agent service name;
// the test expects it to find no agent there, print the fix hints and exit with 3.
TEST(DoctorCommandThreads, WithoutAnAgentReportsItAndExits3) {
    FakeAgent agent;
    auto result = runAgainst(agent, {"doctor", "--human", "--service", "stopped.agent"});
    EXPECT_EQ(result.status, 3);
    EXPECT_EQ(
        result.out,
        "Tidora doctor\n"
        "  \u2717 Agent       unreachable\n"
        "  \u2717 The Tidora background agent is not running or not registered.\n"
        "      fix: Open Tidora.app and enable the background agent (Setup \u203a Background "
        "agent). If it says "
        "'requires approval', allow Tidora in System Settings \u203a General \u203a Login Items.\n"
        "      run: open -a Tidora\n"
        "\n"
        "Action needed.\n");

    // With no format flag the command writes JSON, so the same run is checked as a document.
    result = runAgainst(agent, {"doctor", "--service", "stopped.agent"});
    EXPECT_EQ(result.status, 3);
    const Json document = readJson(result.out);
    // The unreachable document has no permissions or system keys, and its agent object holds an
    // error in place of info.
    EXPECT_EQ(keys(document), (std::vector<std::string>{"agent", "cli", "issues", "ok"}));
    EXPECT_FALSE(document.find("ok")->boolean());
    EXPECT_EQ(keys(*document.find("agent")), (std::vector<std::string>{"error", "reachable"}));
    EXPECT_EQ(document.find("agent")->find("error")->find("code")->string(), "agent_unavailable");
    const Json& cli = *document.find("cli");
    EXPECT_EQ(cli.find("version")->string(), "0.1.0");
    EXPECT_EQ(cli.find("executablePath")->string(),
              std::filesystem::canonical(TIDORA_TOOL).string());
    // The tool can list its temporary home.
    EXPECT_EQ(cli.find("fullDiskAccess")->string(), "granted");
}

// Each case swaps the fake agent's doctor reply and runs the text form. The last line follows the
// issues alone: 'denied but healthy' exits 4 yet ends with 'All good.', because its only issue is
// a warning.
TEST(DoctorCommandThreads, ExitStatusFollowsTheAgentsReport) {
    FakeAgent agent;
    // DoctorReport::make takes no ok flag; the cases show that warnings alone leave a report
    // healthy and an error-severity issue does not, which is what turns 'unknown, unhealthy' into
    // status 1.
    const auto report = [](PermissionState access, std::vector<DoctorIssue> issues) {
        return DoctorReport::make(agentInfo(), PermissionReport{access, {}},
                                  SystemInfo{"Debian 12", "x86_64", "/home/u"}, std::move(issues));
    };
    const DoctorIssue warning{"agent_unsigned", DoctorIssue::Severity::warning,
                              "Development build.", std::nullopt, std::nullopt};
    const DoctorIssue missing{"full_disk_access_missing", DoctorIssue::Severity::error,
                              "No access.", "Enable it.", "tidora doctor --open-settings"};
    const struct {
        const char* name;
        DoctorReport report;
        int status;
        const char* lastLine;
    } cases[] = {
        {"healthy", report(PermissionState::granted, {}), 0, "All good."},
        {"denied", report(PermissionState::denied, {missing}), 4, "Action needed."},
        {"denied but healthy", report(PermissionState::denied, {warning}), 4, "All good."},
        {"unknown, healthy", report(PermissionState::unknown, {warning}), 0, "All good."},
        {"unknown, unhealthy", report(PermissionState::unknown, {missing}), 1, "Action needed."},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        agent.reply("doctor", BMResult::Doctor{c.report});
        const auto result = runAgainst(agent, {"doctor", "--human"});
        EXPECT_EQ(result.status, c.status);
        // Guarding the empty case keeps back() from being called on no lines.
        ASSERT_FALSE(lines(result.out).empty());
        EXPECT_EQ(lines(result.out).back(), c.lastLine);
    }

    // Unknown access is drawn with a cross yet still ends in 'All good.', and a warning issue is
    // printed with '!' under the checks.
    agent.reply("doctor", BMResult::Doctor{report(PermissionState::unknown, {warning})});
    auto result = runAgainst(agent, {"doctor", "--human"});
    EXPECT_EQ(result.out,
              "Tidora doctor\n"
              "  \u2713 Agent       v0.1.0 \u00b7 pid 4242 \u00b7 ad-hoc signed\n"
              "  \u2717 Full Disk   unknown\n"
              "  ! Development build.\n"
              "\n"
              "All good.\n");
    result = runAgainst(agent, {"doctor", "--json"});
    const Json document = readJson(result.out);
    // A reachable agent adds permissions and system, and its agent object carries info instead of
    // error.
    EXPECT_EQ(keys(document),
              (std::vector<std::string>{"agent", "cli", "issues", "ok", "permissions", "system"}));
    EXPECT_EQ(keys(*document.find("agent")), (std::vector<std::string>{"info", "reachable"}));
}

// --open-settings hands the settings address to whatever opener is found on PATH and then runs the
// normal check.
TEST(DoctorCommandThreads, OpensTheSettingsFirst) {
    FakeAgent agent;
    agent.reply("doctor", BMResult::Doctor{DoctorReport::make(
                              agentInfo(), PermissionReport{PermissionState::granted, {}},
                              SystemInfo{}, {})});
    const auto record = agent.home().path() / "opened";
    const auto opener = agent.home().file("bin/xdg-open");
    // The fake opener writes all its arguments, with no trailing newline, into the record file, so
    // the test can read back exactly what the command asked it to open.
    std::ofstream(opener) << "#!/bin/sh\nprintf '%s' \"$*\" > '" << record.string() << "'\n";
    ::chmod(opener.c_str(), 0755);
    // The opener's directory comes first on PATH so it wins over any system opener, while /usr/bin
    // and /bin keep sh available to run it.
    const auto result = runAgainst(agent, {"doctor", "--open-settings", "--human"},
                                   {{"PATH", opener.parent_path().string() + ":/usr/bin:/bin"}});
    EXPECT_EQ(result.status, 0);
    EXPECT_EQ(lines(result.out).back(), "All good.");
    std::string opened;
    std::getline(std::ifstream(record), opened);
    EXPECT_EQ(opened, "x-apple.systempreferences:com.apple.preference.security?Privacy_AllFiles");

    // Without an opener the check goes on as if nothing was asked.
    const auto without =
        runAgainst(agent, {"doctor", "--open-settings", "--human"}, {{"PATH", "/nonexistent"}});
    // Identical output shows that a missing opener neither changes the status nor adds a message.
    EXPECT_EQ(without.status, 0);
    EXPECT_EQ(without.out, result.out);
}

}  // namespace
}  // namespace tidora
