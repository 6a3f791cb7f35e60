// The root command run as a process: the output choice, help, usage errors and a document that
// cannot be encoded.

#include <gtest/gtest.h>

#include "Support/Records.h"
#include "ToolHelpers.h"

namespace tidora {
namespace {

using testing::FakeAgent;
using testing::runAgainst;
using testing::runOnTerminal;
using testing::versionJSON;
using testing::versionText;

// Piped output defaults to JSON and a terminal to text. --human or TIDORA_OUTPUT=human switches a
// pipe to text, and --json or TIDORA_OUTPUT=json switches a terminal to JSON. The variable is
// matched case-sensitively and other values are ignored. --json wins over both --human and the
// variable. version is the probe because both its forms are fixed strings.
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
        const auto result =
            c.terminal ? runOnTerminal(agent, args, {}, 100, env) : runAgainst(agent, args, env);
        EXPECT_EQ(result.status, 0);
        EXPECT_EQ(result.out, c.json ? versionJSON : versionText);
    }
}

// No arguments prints the root help and exits 0. Each command name must appear after the previous
// one, so a reordered list fails. A group given alone, like safety, prints its help with exit 0,
// and ping's help hides --service.
TEST(ShellThreads, HelpOfTheRootAndOfAGroupExitZero) {
    FakeAgent agent;
    auto result = runAgainst(agent, {});
    EXPECT_EQ(result.status, 0);
    EXPECT_NE(result.out.find(
                  "Tidora command line. AI-friendly: JSON output when piped, stable exit codes."),
              std::string::npos);
    EXPECT_NE(result.out.find(
                  "Exit codes: 0 ok \u00b7 1 error \u00b7 3 agent unavailable \u00b7 4 permission "
                  "missing "
                  "\u00b7 64 usage error.\nOutput: JSON when stdout is not a terminal (or --json / "
                  "TIDORA_OUTPUT=json)."),
              std::string::npos);
    // The commands in the tree's order.
    std::size_t at = 0;
    for (const char* command : {"scan", "plan", "clean", "approval", "automation", "rules",
                                "doctor", "ping", "safety", "version"}) {
        const std::size_t found = result.out.find("\n  " + std::string(command) + " ", at);
        EXPECT_NE(found, std::string::npos) << command;
        // Searching on from the previous hit checks the order. After one miss, at is npos, so
        // every later find misses too.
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

// Every malformed command line exits 64 with nothing on stdout and the usage text on stderr.
// Examples are an unknown command or flag, a missing argument, a capitalised category, a
// hexadecimal limit, an unknown mode and a --top that overflows. Where message is set, the tool's
// own explanation must also appear.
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
        {{"clean", "--plan", "p1", "--json"},
         "Choose items: --selected, --items <id>\u2026, --category <name>\u2026 or --all"},
        {{"scan", "--top", "x"}, nullptr},
        {{"scan", "--top", "99999999999999999999"}, nullptr},
        {{"scan", "--large-min-size", "2XB", "--json"},
         "Cannot read size '2XB' (try 500MB or 2GB)"},
        {{"scan", "--large-min-size", "-5MB"},
         "A size cannot be negative: '-5MB' (try 500MB or 2GB)"},
        {{"scan", "--rescan-plan", "p1"},
         "--rescan-plan needs --category (the categories to scan again)"},
        {{"safety", "check"}, nullptr},
        {{"approval"}, nullptr},
        {{"rules", "extra"}, nullptr},
    };
    for (const auto& c : cases) {
        // Joins the arguments so a failure names its case.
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
    // Checked once after all cases, so a request sent by any case fails it.
    EXPECT_TRUE(agent.methods().empty());
}

// A document that cannot be written as JSON (a path that is not UTF-8) fails the run.
TEST(ShellThreads, UnencodableOutputExits1WithTheFixedDocument) {
    FakeAgent agent;
    // The trailing \xff byte is what breaks the encoding. The run exits 1 and prints the fixed
    // internal_error document in place of the result.
    const auto result = runAgainst(agent, {"safety", "check", "--local", "--json", "/tmp/bad\xff"});
    EXPECT_EQ(result.status, 1);
    EXPECT_EQ(result.out,
              "{\"ok\":false,\"error\":{\"code\":\"internal_error\",\"message\":\"JSON encoding "
              "failed\"}}\n");
}

}  // namespace
}  // namespace tidora
