// The tool's shell run as a process: output choice, help, usage errors, version, ping, doctor,
// safety check, approval and automation, against a fake agent.

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <atomic>
#include <fstream>
#include <memory>

#include "Fixtures.h"
#include "ToolHelpers.h"

namespace tidora {
namespace {

using testing::agentInfo;
using testing::approvalRequest;
using testing::FakeAgent;
using testing::keys;
using testing::lines;
using testing::runAgainst;
using testing::runOnTerminal;

const std::string versionJSON = "{\n  \"protocolVersion\" : 2,\n  \"version\" : \"0.1.0\"\n}\n";
const std::string versionText = "tidora 0.1.0 (protocol 2)\n";

TEST(ShellThreads, VersionInTextAndJson) {
    FakeAgent agent;
    auto result = runAgainst(agent, {"version", "--human"});
    EXPECT_EQ(result.status, 0);
    EXPECT_EQ(result.out, versionText);
    result = runAgainst(agent, {"version", "--json"});
    EXPECT_EQ(result.status, 0);
    EXPECT_EQ(result.out, versionJSON);
    EXPECT_EQ(result.err, "");
    EXPECT_TRUE(agent.methods().empty());
}

TEST(ShellThreads, OutputChoiceFollowsFlagsEnvironmentAndTerminal) {
    FakeAgent agent;
    const struct {
        const char* name;
        std::vector<std::string> flags;
        const char* output;  // TIDORA_OUTPUT, or null
        bool terminal;
        bool json;
    } cases[] = {
        {"piped", {}, nullptr, false, true},
        {"piped --human", {"--human"}, nullptr, false, false},
        {"piped human env", {}, "human", false, false},
        {"piped upper-case env ignored", {}, "JSON", false, true},
        {"piped other env ignored", {}, "text", false, true},
        {"both flags", {"--json", "--human"}, nullptr, false, true},
        {"--json over human env", {"--json"}, "human", false, true},
        {"terminal", {}, nullptr, true, false},
        {"terminal json env", {}, "json", true, true},
        {"terminal upper-case env ignored", {}, "JSON", true, false},
        {"terminal --json", {"--json"}, nullptr, true, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<std::string> args{"version"};
        args.insert(args.end(), c.flags.begin(), c.flags.end());
        std::map<std::string, std::string> env;
        if (c.output) env["TIDORA_OUTPUT"] = c.output;
        const auto result = c.terminal ? runOnTerminal(agent, args, {}, 100, env) : runAgainst(agent, args, env);
        EXPECT_EQ(result.status, 0);
        EXPECT_EQ(result.out, c.json ? versionJSON : versionText);
    }
}

TEST(ShellThreads, HelpOfTheRootAndOfAGroupExitZero) {
    FakeAgent agent;
    auto result = runAgainst(agent, {});
    EXPECT_EQ(result.status, 0);
    EXPECT_NE(result.out.find("Tidora command line. AI-friendly: JSON output when piped, stable exit codes."),
              std::string::npos);
    EXPECT_NE(result.out.find("Exit codes: 0 ok \u00b7 1 error \u00b7 3 agent unavailable \u00b7 4 permission missing "
                              "\u00b7 64 usage error.\nOutput: JSON when stdout is not a terminal (or --json / "
                              "TIDORA_OUTPUT=json)."),
              std::string::npos);
    // The commands in the tree's order.
    std::size_t at = 0;
    for (const char* command : {"scan", "plan", "clean", "approval", "automation", "rules", "doctor", "ping", "safety",
                                "version"}) {
        const std::size_t found = result.out.find("\n  " + std::string(command) + " ", at);
        EXPECT_NE(found, std::string::npos) << command;
        at = found;
    }

    result = runAgainst(agent, {"--version"});
    EXPECT_EQ(result.status, 0);
    EXPECT_EQ(result.out, "0.1.0\n");

    result = runAgainst(agent, {"safety"});
    EXPECT_EQ(result.status, 0);
    EXPECT_NE(result.out.find("Inspect the hard safety rules."), std::string::npos);

    result = runAgainst(agent, {"ping", "--help"});
    EXPECT_EQ(result.status, 0);
    EXPECT_NE(result.out.find("--json"), std::string::npos);
    EXPECT_EQ(result.out.find("--service"), std::string::npos);
}

TEST(ShellThreads, UsageErrorsExit64WithoutAskingTheAgent) {
    FakeAgent agent;
    const struct {
        std::vector<std::string> args;
        const char* message;  // expected on standard error, when the tool writes it itself
    } cases[] = {
        {{"frobnicate"}, nullptr},
        {{"version", "--frob"}, nullptr},
        {{"plan"}, nullptr},
        {{"plan", "p1", "--category", "Logs"}, nullptr},
        {{"plan", "p1", "--limit", "0x10"}, nullptr},
        {{"clean", "--selected"}, nullptr},
        {{"clean", "--plan", "p1", "--all", "--mode", "fast"}, nullptr},
        {{"clean", "--plan", "p1", "--all", "--wait"}, nullptr},
        {{"clean", "--plan", "p1", "--json"}, "Choose items: --selected, --items <id>\u2026, --category <name>\u2026 or --all"},
        {{"scan", "--top", "x"}, nullptr},
        {{"scan", "--top", "99999999999999999999"}, nullptr},
        {{"scan", "--large-min-size", "2XB", "--json"}, "Cannot read size '2XB' (try 500MB or 2GB)"},
        {{"scan", "--large-min-size", "-5MB"}, "A size cannot be negative: '-5MB' (try 500MB or 2GB)"},
        {{"scan", "--rescan-plan", "p1"}, "--rescan-plan needs --category (the categories to scan again)"},
        {{"safety", "check"}, nullptr},
        {{"approval"}, nullptr},
        {{"rules", "extra"}, nullptr},
    };
    for (const auto& c : cases) {
        std::string joined;
        for (const auto& a : c.args) joined += a + " ";
        SCOPED_TRACE(joined);
        const auto result = runAgainst(agent, c.args);
        EXPECT_EQ(result.status, 64);
        EXPECT_EQ(result.out, "");
        EXPECT_NE(result.err.find("Usage: tidora"), std::string::npos) << result.err;
        if (c.message) {
            EXPECT_NE(result.err.find(c.message), std::string::npos) << result.err;
        }
    }
    EXPECT_TRUE(agent.methods().empty());
}

TEST(ShellThreads, PingOfAMissingServiceExits3WithTheErrorEnvelope) {
    FakeAgent agent;
    auto result = runAgainst(agent, {"ping", "--service", "no.such.service", "--json"});
    EXPECT_EQ(result.status, 3);
    EXPECT_EQ(result.err, "");
    const Json document = readJson(result.out);
    EXPECT_EQ(keys(document), (std::vector<std::string>{"error", "ok"}));
    EXPECT_EQ(keys(*document.find("error")), (std::vector<std::string>{"code", "message"}));
    EXPECT_EQ(document.find("error")->find("code")->string(), "agent_unavailable");
    EXPECT_FALSE(document.find("ok")->boolean());
    EXPECT_EQ(result.out.back(), '\n');
    EXPECT_EQ(result.out.find('\n'), 1u) << "pretty-printed";

    result = runAgainst(agent, {"ping", "--service", "no.such.service", "--human"});
    EXPECT_EQ(result.status, 3);
    EXPECT_EQ(result.out, "");
    EXPECT_EQ(result.err.rfind("error: Cannot reach the Tidora agent (no.such.service)", 0), 0u) << result.err;
    EXPECT_TRUE(agent.methods().empty());
}

TEST(ShellThreads, PingPrintsTheAgentsIdentity) {
    FakeAgent agent;
    agent.reply("ping", BMResult::Pong{agentInfo()});
    auto result = runAgainst(agent, {"ping", "--human"});
    EXPECT_EQ(result.status, 0);
    EXPECT_EQ(result.out, "agent 0.1.0 \u00b7 pid 4242 \u00b7 ad-hoc signed\n/opt/tidora/TidoraAgent\n");

    agent.reply("ping", BMResult::Pong{agentInfo("TEAM123", "/Applications/Tidora.app")});
    result = runAgainst(agent, {"ping", "--human"});
    EXPECT_EQ(result.out, "agent 0.1.0 \u00b7 pid 4242 \u00b7 team TEAM123\n/Applications/Tidora.app\n");

    result = runAgainst(agent, {"ping"});
    EXPECT_EQ(BMCoding::decoder().decode<AgentInfo>(result.out), agentInfo("TEAM123", "/Applications/Tidora.app"));
    ASSERT_FALSE(agent.requests().empty());
    EXPECT_EQ(agent.requests().back().client, (ClientInfo{ClientKind::cli, "tidora", "0.1.0"}));
}

TEST(ShellThreads, AgentErrorsGiveTheirExitStatus) {
    FakeAgent agent;
    const struct {
        BMErrorCode code;
        int status;
    } cases[] = {
        {BMErrorCode::timeout, 3},
        {BMErrorCode::cloudUnavailable, 1},
        {BMErrorCode::cloudSignedOut, 4},
        {BMErrorCode::permissionDenied, 1},
        {BMErrorCode::notPermitted, 4},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.code.raw());
        agent.fail("ping", BMError(c.code, "Because."));
        auto result = runAgainst(agent, {"ping", "--human"});
        EXPECT_EQ(result.status, c.status);
        EXPECT_EQ(result.err, "error: Because.\n");
        EXPECT_EQ(result.out, "");
        result = runAgainst(agent, {"ping", "--json"});
        EXPECT_EQ(result.status, c.status);
        EXPECT_EQ(result.out, "{\n  \"error\" : {\n    \"code\" : \"" + std::string(c.code.raw()) +
                                  "\",\n    \"message\" : \"Because.\"\n  },\n  \"ok\" : false\n}\n");
    }
}

TEST(ShellThreads, DoctorWithoutAnAgentReportsItAndExits3) {
    FakeAgent agent;
    auto result = runAgainst(agent, {"doctor", "--human", "--service", "stopped.agent"});
    EXPECT_EQ(result.status, 3);
    EXPECT_EQ(result.out,
              "Tidora doctor\n"
              "  \u2717 Agent       unreachable\n"
              "  \u2717 The Tidora background agent is not running or not registered.\n"
              "      fix: Open Tidora.app and enable the background agent (Setup \u203a Background agent). If it says "
              "'requires approval', allow Tidora in System Settings \u203a General \u203a Login Items.\n"
              "      run: open -a Tidora\n"
              "\n"
              "Action needed.\n");

    result = runAgainst(agent, {"doctor", "--service", "stopped.agent"});
    EXPECT_EQ(result.status, 3);
    const Json document = readJson(result.out);
    EXPECT_EQ(keys(document), (std::vector<std::string>{"agent", "cli", "issues", "ok"}));
    EXPECT_FALSE(document.find("ok")->boolean());
    EXPECT_EQ(keys(*document.find("agent")), (std::vector<std::string>{"error", "reachable"}));
    EXPECT_EQ(document.find("agent")->find("error")->find("code")->string(), "agent_unavailable");
    const Json& cli = *document.find("cli");
    EXPECT_EQ(cli.find("version")->string(), "0.1.0");
    EXPECT_EQ(cli.find("executablePath")->string(), std::filesystem::canonical(TIDORA_TOOL).string());
    // The temporary home has none of the probed locations.
    EXPECT_EQ(cli.find("fullDiskAccess")->string(), "unknown");
}

TEST(ShellThreads, DoctorExitStatusFollowsTheAgentsReport) {
    FakeAgent agent;
    const auto report = [](PermissionState access, std::vector<DoctorIssue> issues) {
        return DoctorReport::make(agentInfo(), PermissionReport{access, {}}, SystemInfo{"Debian 12", "x86_64", "/home/u"},
                                  std::move(issues));
    };
    const DoctorIssue warning{"agent_unsigned", DoctorIssue::Severity::warning, "Development build.", std::nullopt,
                              std::nullopt};
    const DoctorIssue missing{"full_disk_access_missing", DoctorIssue::Severity::error, "No access.", "Enable it.",
                              "tidora doctor --open-settings"};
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
        ASSERT_FALSE(lines(result.out).empty());
        EXPECT_EQ(lines(result.out).back(), c.lastLine);
    }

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
    EXPECT_EQ(keys(document), (std::vector<std::string>{"agent", "cli", "issues", "ok", "permissions", "system"}));
    EXPECT_EQ(keys(*document.find("agent")), (std::vector<std::string>{"info", "reachable"}));
}

TEST(ShellThreads, DoctorOpensTheSettingsFirst) {
    FakeAgent agent;
    agent.reply("doctor", BMResult::Doctor{DoctorReport::make(agentInfo(), PermissionReport{PermissionState::granted, {}},
                                                              SystemInfo{}, {})});
    const auto record = agent.home().path() / "opened";
    const auto opener = agent.home().file("bin/xdg-open");
    std::ofstream(opener) << "#!/bin/sh\nprintf '%s' \"$*\" > '" << record.string() << "'\n";
    ::chmod(opener.c_str(), 0755);
    const auto result =
        runAgainst(agent, {"doctor", "--open-settings", "--human"}, {{"PATH", opener.parent_path().string() + ":/usr/bin:/bin"}});
    EXPECT_EQ(result.status, 0);
    EXPECT_EQ(lines(result.out).back(), "All good.");
    std::string opened;
    std::getline(std::ifstream(record), opened);
    EXPECT_EQ(opened, "x-apple.systempreferences:com.apple.preference.security?Privacy_AllFiles");

    // Without an opener the check goes on as if nothing was asked.
    const auto without = runAgainst(agent, {"doctor", "--open-settings", "--human"}, {{"PATH", "/nonexistent"}});
    EXPECT_EQ(without.status, 0);
    EXPECT_EQ(without.out, result.out);
}

TEST(ShellThreads, SafetyCheckAsksTheAgentPathByPath) {
    FakeAgent agent;
    agent.on("evaluatePath", [](const BMMethod& method) {
        const std::string path = method.get<BMMethod::EvaluatePath>()->path;
        if (path == "/slow") return BMOutcome::failure(BMError(BMErrorCode::timeout, "The agent did not answer within 30s"));
        PathVerdict verdict;
        verdict.input = path;
        verdict.canonicalPath = path;
        verdict.decision = PathVerdict::Decision::allowed;
        verdict.zone = PathZone::userLibrary;
        verdict.maxAutonomy = Autonomy::auto_;
        return BMOutcome::success(BMResult::PathVerdict{verdict});
    });
    auto result = runAgainst(agent, {"safety", "check", "--human", "/a", "~/b"});
    EXPECT_EQ(result.status, 0);
    EXPECT_EQ(result.out, "ALLOW  /a  [user_library, auto]\nALLOW  ~/b  [user_library, auto]\n");

    result = runAgainst(agent, {"safety", "check", "--json", "/a", "/b", "/c"});
    const Json document = readJson(result.out);
    ASSERT_EQ(document.array().size(), 3u);
    EXPECT_EQ(document.array()[2].find("input")->string(), "/c");
    EXPECT_EQ(document.array()[0].find("reason"), nullptr);

    const std::size_t before = agent.requests().size();
    result = runAgainst(agent, {"safety", "check", "--human", "/a", "/slow", "/never"});
    EXPECT_EQ(result.status, 3);
    EXPECT_EQ(result.out, "");
    EXPECT_EQ(result.err, "error: The agent did not answer within 30s\n");
    EXPECT_EQ(agent.requests().size() - before, 2u);
}

TEST(ShellThreads, LocalSafetyCheckNeedsNoAgent) {
    FakeAgent agent;
    const auto caches = agent.home().mkdir("Library/Caches/com.example.app");
    auto result = runAgainst(agent, {"safety", "check", "--local", "--human", "~/a/../b", caches.string()});
    EXPECT_EQ(result.status, 0);
    const auto shown = lines(result.out);
    ASSERT_EQ(shown.size(), 2u);
    EXPECT_EQ(shown[0].rfind("DENY   ~/a/../b  [invalid_path] ", 0), 0u) << shown[0];
    EXPECT_EQ(shown[1], "ALLOW  " + caches.string() + "  [user_library, auto]");
    EXPECT_TRUE(agent.methods().empty());
}

// A document that cannot be written as JSON (a path that is not UTF-8) fails the run.
TEST(ShellThreads, UnencodableOutputExits1WithTheFixedDocument) {
    FakeAgent agent;
    const auto result = runAgainst(agent, {"safety", "check", "--local", "--json", "/tmp/bad\xff"});
    EXPECT_EQ(result.status, 1);
    EXPECT_EQ(result.out, "{\"ok\":false,\"error\":{\"code\":\"internal_error\",\"message\":\"JSON encoding failed\"}}\n");
}

TEST(ShellThreads, ApprovalShowsTheRequestAndExits0OnlyWhenCompleted) {
    FakeAgent agent;
    const struct {
        ApprovalRequest request;
        int status;
        const char* line;
    } cases[] = {
        {approvalRequest("ap1", ApprovalStatus::pending), 4, "Clean 2 items: pending\n"},
        {approvalRequest("ap1", ApprovalStatus::completed, testing::operation("op1", false, {})), 0,
         "Clean 2 items: completed\n"},
        {approvalRequest("ap1", ApprovalStatus::failed, {}, "Disk full"), 4, "Clean 2 items: failed \u2014 Disk full\n"},
        {approvalRequest("ap1", ApprovalStatus::denied), 4, "Clean 2 items: denied\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.line);
        agent.reply("getApproval", BMResult::Approval{c.request});
        auto result = runAgainst(agent, {"approval", "ap1", "--human"});
        EXPECT_EQ(result.status, c.status);
        EXPECT_EQ(result.out, c.line);
        result = runAgainst(agent, {"approval", "ap1", "--json"});
        EXPECT_EQ(result.status, c.status);
        EXPECT_EQ(BMCoding::decoder().decode<ApprovalRequest>(result.out).status, c.request.status);
    }
    // No --wait reads once without waiting.
    const auto requests = agent.requests();
    const auto* read = requests.front().method.get<BMMethod::GetApproval>();
    ASSERT_NE(read, nullptr);
    EXPECT_EQ(read->id, "ap1");
    EXPECT_EQ(read->waitSeconds, 0);

    agent.fail("getApproval", BMError(BMErrorCode::approvalNotFound, "No approval request ap9"));
    const auto result = runAgainst(agent, {"approval", "ap9", "--human"});
    EXPECT_EQ(result.status, 1);
    EXPECT_EQ(result.err, "error: No approval request ap9\n");
}

TEST(ShellThreads, ApprovalWaitReadsAgainUntilDecided) {
    FakeAgent agent;
    auto reads = std::make_shared<std::atomic<int>>(0);
    agent.on("getApproval", [reads](const BMMethod&) {
        const auto status = ++*reads < 3 ? ApprovalStatus::pending : ApprovalStatus::completed;
        return BMOutcome::success(
            BMResult::Approval{approvalRequest("ap1", status, testing::operation("op1", false, {}))});
    });
    const auto result = runAgainst(agent, {"approval", "ap1", "--wait", "300", "--human"});
    EXPECT_EQ(result.status, 0);
    EXPECT_EQ(result.out, "Clean 2 items: completed\n");
    std::vector<std::int64_t> waits;
    for (const auto& request : agent.requests()) waits.push_back(request.method.get<BMMethod::GetApproval>()->waitSeconds);
    EXPECT_EQ(waits, (std::vector<std::int64_t>{120, 60, 60}));
}

TEST(ShellThreads, AutomationShowsTheSettings) {
    FakeAgent agent;
    agent.reply("getAutomationSettings", BMResult::AutomationSettings{AutomationSettings::default_});
    auto result = runAgainst(agent, {"automation", "--human"});
    EXPECT_EQ(result.status, 0);
    EXPECT_EQ(result.out, "Automation: Ask me for everything else (with_approval)\n"
                          "Auto-clean limit without approval: 50 GB\n"
                          "Approvals require Touch ID / password: yes\n");
    result = runAgainst(agent, {"automation"});
    EXPECT_EQ(keys(readJson(result.out)),
              (std::vector<std::string>{"level", "maxBytesWithoutApproval", "requireAuthentication"}));
}

TEST(ShellThreads, RulesListInTheAgentsOrder) {
    FakeAgent agent;
    CleaningRule first;
    first.id = "user.caches";
    first.title = "App caches";
    first.description = "Caches.";
    first.paths = {"~/Library/Caches"};
    CleaningRule second = first;
    second.id = "large.file";
    second.tier = CleanTier::review;
    second.title = "Large files";
    second.paths = {};
    agent.reply("listRules", BMResult::Rules{{first, second}});
    const auto result = runAgainst(agent, {"rules", "--human"});
    EXPECT_EQ(result.status, 0);
    EXPECT_EQ(result.out, "user.caches              safe    App caches\n  Caches.\n  ~/Library/Caches\n"
                          "large.file               review  Large files\n  Caches.\n  \n");
}

}  // namespace
}  // namespace tidora
