/*
 * Tests the agent health records: AgentInfo, PermissionReport with its probes, and DoctorReport
 * with its issues. Each gets a golden JSON round trip, checks that its optional members may be
 * absent, and decode failures located by dotted paths. Two derived verdicts are tested.
 * PermissionReport::aggregate folds probe results into one state, and DoctorReport::make sets
 * healthy from the issues' severities. Decoding keeps the state and verdict as they were sent,
 * without working them out again.
 */
#include "BMProtocol/Health.h"

#include <gtest/gtest.h>

#include "BMProtocolTests/RecordCoding.h"

namespace tidora {
namespace {

using namespace recordtest;

using Result = PermissionProbe::Result;
using Severity = DoctorIssue::Severity;

// A fully populated agent. Tests compare against fresh calls, so it must build the same value
// every time.
AgentInfo agent() {
    return AgentInfo{"0.1.0",
                     2,
                     4321,
                     *Date::fromISO8601("2025-06-01T12:00:00Z"),
                     "/Applications/Tidora.app/Contents/MacOS/TidoraAgent",
                     "/Applications/Tidora.app",
                     "TEAM123456"};
}

// Keys are sorted, and startedAt is an ISO 8601 string.
constexpr const char* agentJSON =
    R"({"bundlePath":"/Applications/Tidora.app","executablePath":"/Applications/Tidora.app/Contents/MacOS/TidoraAgent",)"
    R"("pid":4321,"protocolVersion":2,"startedAt":"2025-06-01T12:00:00Z","teamIdentifier":"TEAM123456","version":"0.1.0"})";

TEST(AgentInfo, RoundTripsAndLeavesAbsentBundleAndTeamOut) {
    expectGolden(agent(), agentJSON);

    // Without a bundle or team, those two keys are left out rather than written as null.
    AgentInfo unbundled = agent();
    unbundled.bundlePath = std::nullopt;
    unbundled.teamIdentifier = std::nullopt;
    expectGolden(
        unbundled,
        R"({"executablePath":"/Applications/Tidora.app/Contents/MacOS/TidoraAgent","pid":4321,)"
        R"("protocolVersion":2,"startedAt":"2025-06-01T12:00:00Z","version":"0.1.0"})");
    expectOptionalMembers(agentJSON, {"bundlePath", "teamIdentifier"}, unbundled);

    // 2147483648, one past the largest int32, is refused as corrupt for pid. A numeric startedAt
    // is a wrong type because times are read as strings.
    expectDecodeFailures<AgentInfo>(agentJSON, {
                                                   {"version", std::nullopt, missingKey},
                                                   {"protocolVersion", std::nullopt, missingKey},
                                                   {"pid", std::nullopt, missingKey},
                                                   {"startedAt", std::nullopt, missingKey},
                                                   {"executablePath", "null", nullValue},
                                                   {"pid", "2147483648", corrupt},
                                                   {"startedAt", "0", wrongType},
                                                   {"bundlePath", "false", wrongType},
                                               });
}

// Builds one probe per result on the same path with no detail, so only the results differ between
// cases.
std::vector<PermissionProbe> probes(std::initializer_list<Result> results) {
    std::vector<PermissionProbe> list;
    for (Result result : results) list.push_back({"/home/a/Library/Mail", result, std::nullopt});
    return list;
}

// Any readable probe grants access, even after a denial. Failing that, any denial denies. Probes
// that are only missing or error, or no probes at all, leave the state unknown.
TEST(PermissionReport, AggregateOneReadableIsEnough) {
    const struct {
        const char* name;
        std::vector<PermissionProbe> probes;
        PermissionState state;
    } cases[] = {
        {"none", {}, PermissionState::unknown},
        {"denied then readable", probes({Result::denied, Result::readable}),
         PermissionState::granted},
        {"readable among errors", probes({Result::error, Result::missing, Result::readable}),
         PermissionState::granted},
        {"a denial", probes({Result::missing, Result::denied, Result::error}),
         PermissionState::denied},
        {"missing and error", probes({Result::missing, Result::error}), PermissionState::unknown},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(PermissionReport::aggregate(c.probes), c.state);
    }
}

TEST(PermissionReport, RoundTripsAndReadsResultsStrictly) {
    const PermissionReport report{
        PermissionState::denied,
        {{"/home/a/Library/Mail", Result::denied, "Operation not permitted"},
         {"/home/a/Library/Safari", Result::missing, std::nullopt}}};
    // The second probe has no detail, so its detail key is left out.
    const char* json =
        R"({"fullDiskAccess":"denied","probes":[)"
        R"({"detail":"Operation not permitted","path":"/home/a/Library/Mail","result":"denied"},)"
        R"({"path":"/home/a/Library/Safari","result":"missing"}]})";
    expectGolden(report, json);
    // The stored state is what was passed, not what aggregate would say.
    EXPECT_EQ(decoded<PermissionReport>(withMember(json, "fullDiskAccess", R"("granted")"))
                  .fullDiskAccess,
              PermissionState::granted);

    // Array elements are addressed by index in the path, so probes.1.path is the second probe's
    // path. Result raw values are lowercase, and "Readable" is corrupt.
    expectDecodeFailures<PermissionReport>(json,
                                           {
                                               {"probes", std::nullopt, missingKey},
                                               {"fullDiskAccess", R"("Granted")", corrupt},
                                               {"probes.0.result", R"("unreadable")", corrupt},
                                               {"probes.1.result", R"("Readable")", corrupt},
                                               {"probes.1.path", std::nullopt, missingKey},
                                               {"probes.0.detail", "13", wrongType},
                                           });

    // Result and PermissionState raw values must match their allCases order one to one.
    const char* results[] = {"readable", "denied", "missing", "error"};
    ASSERT_EQ(Result::allCases().size(), std::size(results));
    for (std::size_t i = 0; i < std::size(results); ++i)
        EXPECT_EQ(Result::fromRaw(results[i]), Result::allCases()[i]);
    const char* states[] = {"granted", "denied", "unknown"};
    ASSERT_EQ(PermissionState::allCases().size(), std::size(states));
    for (std::size_t i = 0; i < std::size(states); ++i) {
        EXPECT_EQ(PermissionState::fromRaw(states[i]), PermissionState::allCases()[i]);
    }
}

// Fixtures for the DoctorReport tests: a warning with a fix but no command, and an error with a
// command but no fix.
const SystemInfo linuxBox{"Debian GNU/Linux 12", "x86_64", "/home/a"};

const DoctorIssue fdaWarning{"full_disk_access_unknown", Severity::warning,
                             "Full Disk Access could not be determined.",
                             "Grant Full Disk Access to Tidora.", std::nullopt};
const DoctorIssue agentError{"agent_not_registered", Severity::error,
                             "The agent is not registered.", std::nullopt, "tidora agent install"};

// make keeps agent, permissions, system and issues as given, in order. It sets healthy to false as
// soon as any issue is an error, wherever that issue sits in the list.
TEST(DoctorReport, MakeIsHealthyUnlessAnIssueIsAnError) {
    const PermissionReport permissions{PermissionState::unknown, {}};
    const struct {
        const char* name;
        std::vector<DoctorIssue> issues;
        bool healthy;
    } cases[] = {
        {"no issues", {}, true},
        {"one warning", {fdaWarning}, true},
        {"an error last", {fdaWarning, fdaWarning, agentError}, false},
        {"an error first", {agentError, fdaWarning}, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const DoctorReport report = DoctorReport::make(agent(), permissions, linuxBox, c.issues);
        EXPECT_EQ(report.healthy, c.healthy);
        EXPECT_EQ(report.issues, c.issues);
        EXPECT_EQ(report.agent, agent());
        EXPECT_EQ(report.system, linuxBox);
        EXPECT_EQ(report.permissions, permissions);
    }
}

// The expected encoding of make with both fixture issues. healthy is false because of the error,
// and the issues keep their order.
std::string reportJSON() {
    return std::string(R"({"agent":)") + agentJSON +
           R"(,"healthy":false,"issues":[)"
           R"({"code":"full_disk_access_unknown","fix":"Grant Full Disk Access to Tidora.",)"
           R"("message":"Full Disk Access could not be determined.","severity":"warning"},)"
           R"({"code":"agent_not_registered","command":"tidora agent install",)"
           R"("message":"The agent is not registered.","severity":"error"}],)"
           R"("permissions":{"fullDiskAccess":"unknown","probes":[]},)"
           R"("system":{"architecture":"x86_64","homeDirectory":"/home/a","osVersion":"Debian GNU/Linux 12"}})";
}

TEST(DoctorReport, RoundTripsAndKeepsTheSentVerdict) {
    const DoctorReport report =
        DoctorReport::make(agent(), PermissionReport{PermissionState::unknown, {}}, linuxBox,
                           {fdaWarning, agentError});
    expectGolden(report, reportJSON());

    // Only warnings, yet the sender said unhealthy: the verdict is read as sent.
    const std::string warningsOnly =
        withMember(reportJSON(), "issues", "[" + encoded(fdaWarning) + "]");
    const auto decodedReport = decoded<DoctorReport>(warningsOnly);
    EXPECT_FALSE(decodedReport.healthy);
    // Encoding the decoded report again reproduces the altered input exactly, unhealthy verdict
    // included.
    EXPECT_EQ(encoded(decodedReport), warningsOnly);

    // bareIssue has neither command nor fix. The second check adds a fix to the encoded error so
    // that both members can be taken out.
    DoctorIssue bareIssue = agentError;
    bareIssue.command = std::nullopt;
    expectOptionalMembers(encoded(agentError), {"command"}, bareIssue);
    expectOptionalMembers(withMember(encoded(agentError), "fix", R"("x")"), {"fix", "command"},
                          bareIssue);

    // An unknown severity is corrupt, and issues must be an array: an object is a wrong type.
    expectDecodeFailures<DoctorReport>(reportJSON(),
                                       {
                                           {"healthy", std::nullopt, missingKey},
                                           {"healthy", "null", nullValue},
                                           {"permissions.probes", std::nullopt, missingKey},
                                           {"system.architecture", std::nullopt, missingKey},
                                           {"agent.startedAt", R"("now")", corrupt},
                                           {"issues.1.severity", R"("fatal")", corrupt},
                                           {"issues.0.message", std::nullopt, missingKey},
                                           {"issues", "{}", wrongType},
                                       });
}

}  // namespace
}  // namespace tidora
