// `tidora agent status|enable|disable`: in-process over a recording login item (the state each
// reports, its message, its exit status and what it asked of the item, and the bundle check), and
// run as a process from a copy of the tool outside the application bundle.

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>

#include "BMCoding/BMCoding.h"
#include "CapturedOutput.h"
#include "Support/FakeLoginItem.h"
#include "ToolHelpers.h"
#include "tidora/AgentCommand.h"

namespace tidora {
namespace {

using cli::AgentCommand;
using testing::CapturedOutput;
using testing::FakeAgent;
using testing::FakeLoginItem;
using testing::runAgainst;
using Status = LoginItem::Status;

// The bundle path every in-process run passes to the command; the JSON payload echoes it back, so
// each decoded payload is compared against it.
const std::string bundle = "/opt/Tidora.app";
// The sentence the command adds after a requires_approval state: a second line in text, the
// message field in JSON.
const std::string approval(AgentCommand::approvalSentence);

struct Outcome {
    int status = -1;
    std::string out;
};

// Runs one command against the recording item with captured output and fails the test if anything
// reached stderr. Every in-process test goes through it, so only stdout and the exit status are
// left to compare.
template <class Command>
Outcome perform(const Command& command, FakeLoginItem& item) {
    CapturedOutput output;
    const int status = command.perform(item, bundle, output);
    EXPECT_EQ(output.err, "");
    return Outcome{status, output.out};
}

// A default command switched to human-readable lines; JSON runs build their command by hand with
// options.json set instead.
template <class Command>
Command inText() {
    Command command;
    command.options.human = true;
    return command;
}

// Each of the five states is reported twice on one item, first as text and then as JSON, and both
// runs exit 0 whatever the state.
TEST(AgentCommandThreads, StatusReportsEveryStateAndExits0) {
    const struct {
        Status state;
        const char* text;
    } cases[] = {
        {Status::notRegistered, "not_registered"},
        {Status::enabled, "enabled"},
        {Status::requiresApproval, "requires_approval"},
        {Status::notFound, "not_found"},
        {Status::unknown, "unknown"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        FakeLoginItem item;
        item.state = c.state;
        // Only requiresApproval adds the approval sentence; for the other four the text is the
        // single "agent: <state>" line.
        const bool approvalNeeded = c.state == Status::requiresApproval;
        Outcome outcome = perform(inText<AgentCommand::Status>(), item);
        EXPECT_EQ(outcome.status, 0);
        EXPECT_EQ(outcome.out,
                  "agent: " + std::string(c.text) + "\n" + (approvalNeeded ? approval + "\n" : ""));

        AgentCommand::Status json;
        json.options.json = true;
        outcome = perform(json, item);
        EXPECT_EQ(outcome.status, 0);
        const auto payload = BMCoding::decoder().decode<AgentCommand::Payload>(outcome.out);
        EXPECT_EQ(payload,
                  (AgentCommand::Payload{
                      c.text, bundle,
                      approvalNeeded ? std::optional<std::string>(approval) : std::nullopt}));
        // With no approval needed the payload leaves out the message key rather than writing an
        // empty or null one.
        EXPECT_EQ(outcome.out.find("message") != std::string::npos, approvalNeeded);
        // Calls pile up on the same item over both runs, so two "status" entries show that each
        // run asked only for the state and never registered or unregistered.
        EXPECT_EQ(item.calls, (std::vector<std::string>{"status", "status"}));
    }
}

// The exit status follows the state read after register, not whether register threw: "enabled
// although register failed" exits 0 and still prints the failure, and any other end state exits 4.
TEST(AgentCommandThreads, EnableExits0OnlyWhenTheItemEndsEnabled) {
    // Printed as its message followed by the tool and code in brackets, e.g. "The unit could not
    // be enabled (systemctl 1)".
    const LoginItem::Error refused("The unit could not be enabled", "systemctl", 1);
    const struct {
        const char* name;
        Status after;
        std::optional<LoginItem::Error> error;
        bool openSettings;
        int status;
        std::string text;
        std::vector<std::string> calls;
    } cases[] = {
        {"registered",
         Status::enabled,
         std::nullopt,
         false,
         0,
         "agent: enabled\n",
         {"register", "status"}},
        {"enabled although register failed",
         Status::enabled,
         refused,
         false,
         0,
         "agent: enabled\nregister() failed: The unit could not be enabled (systemctl 1)\n",
         {"register", "status"}},
        {"register failed",
         Status::notRegistered,
         refused,
         false,
         4,
         "agent: not_registered\nregister() failed: The unit could not be enabled (systemctl 1)\n",
         {"register", "status"}},
        {"approval replaces the failure",
         Status::requiresApproval,
         refused,
         false,
         4,
         "agent: requires_approval\n" + approval + "\n",
         {"register", "status"}},
        {"approval opens the settings when asked",
         Status::requiresApproval,
         std::nullopt,
         true,
         4,
         "agent: requires_approval\n" + approval + "\n",
         {"register", "status", "openSettings"}},
        {"settings stay closed without approval",
         Status::notFound,
         std::nullopt,
         true,
         4,
         "agent: not_found\n",
         {"register", "status"}},
    };
    // afterRegister is the state the status read reports after register; registerError makes
    // register fail with that error.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        FakeLoginItem item;
        item.afterRegister = c.after;
        item.registerError = c.error;
        auto command = inText<AgentCommand::Enable>();
        // openSettings is only passed on to the item when the state reads requiresApproval; with
        // notFound no "openSettings" call is recorded.
        command.openSettings = c.openSettings;
        const Outcome outcome = perform(command, item);
        EXPECT_EQ(outcome.status, c.status);
        EXPECT_EQ(outcome.out, c.text);
        EXPECT_EQ(item.calls, c.calls);
    }
}

// Disable unregisters, then reads the state and prints it; a failed unregister turns the exit
// status to 1 even though the state is still printed.
TEST(AgentCommandThreads, DisableReportsTheStateItLeftAndFailsWhenUnregisteringFailed) {
    FakeLoginItem item;
    item.state = Status::enabled;
    item.afterUnregister = Status::notRegistered;
    Outcome outcome = perform(inText<AgentCommand::Disable>(), item);
    EXPECT_EQ(outcome.status, 0);
    EXPECT_EQ(outcome.out, "agent: not_registered\n");
    EXPECT_EQ(item.calls, (std::vector<std::string>{"unregister", "status"}));

    // A state of approval adds no sentence here.
    item.state = Status::requiresApproval;
    // With nothing set after unregister, the status read reports item.state, as the expected
    // requires_approval line shows.
    item.afterUnregister.reset();
    // The disable failure line shows only the message, without the "(systemctl 1)" suffix that
    // enable prints for a failed register.
    item.unregisterError = LoginItem::Error("Failed to connect to bus", "systemctl", 1);
    outcome = perform(inText<AgentCommand::Disable>(), item);
    EXPECT_EQ(outcome.status, 1);
    EXPECT_EQ(outcome.out,
              "agent: requires_approval\nunregister() failed: Failed to connect to bus\n");

    // In JSON the failure line becomes the payload's message, and the exit status is still 1.
    AgentCommand::Disable json;
    json.options.json = true;
    outcome = perform(json, item);
    EXPECT_EQ(outcome.status, 1);
    EXPECT_EQ(BMCoding::decoder().decode<AgentCommand::Payload>(outcome.out),
              (AgentCommand::Payload{"requires_approval", bundle,
                                     "unregister() failed: Failed to connect to bus"}));
}

// Only the ".app" suffix is checked, and case-sensitively: another app's name passes, while
// ".APP", a trailing slash, a plain folder or an empty path fail. A failure writes the two-line
// error to stderr and nothing to stdout.
TEST(AgentCommandThreads, OnlyABundlePathEndingInDotAppPassesTheCheck) {
    const struct {
        const char* path;
        bool passes;
    } cases[] = {
        {"/Applications/Tidora.app", true},
        {"/work/build/Debug/Tidora.app", true},
        {"/Applications/Other.app", true},
        {"/Applications/Tidora.APP", false},
        {"/Applications/Tidora.app/", false},
        {"/work/build/Debug", false},
        {"", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.path);
        CapturedOutput output;
        // service returns nullptr when the path fails the check.
        const auto item = AgentCommand::service(c.path, output);
        EXPECT_EQ(item != nullptr, c.passes);
        EXPECT_EQ(output.out, "");
        EXPECT_EQ(output.err,
                  c.passes
                      ? std::string()
                      : "error: this tidora is not inside Tidora.app (" + std::string(c.path) +
                            ").\nUse the tidora shipped in Tidora.app/Contents/MacOS/tidora.\n");
    }
}

// A trailing Contents/MacOS/<executable> is stripped to give the bundle; otherwise the
// executable's own folder is returned, e.g. /usr/local/bin/tidora gives /usr/local/bin and
// /Tidora.app/MacOS/tidora, which lacks Contents, gives /Tidora.app/MacOS.
TEST(AgentCommandThreads, MainBundleIsTheFolderAroundContentsMacOS) {
    const struct {
        const char* executable;
        const char* bundle;
    } cases[] = {
        {"/Applications/Tidora.app/Contents/MacOS/tidora", "/Applications/Tidora.app"},
        {"/build/Debug/Tidora.app/Contents/MacOS/tidora", "/build/Debug/Tidora.app"},
        {"/opt/Thing/Contents/MacOS/tidora", "/opt/Thing"},
        {"/usr/local/bin/tidora", "/usr/local/bin"},
        {"/Tidora.app/MacOS/tidora", "/Tidora.app/MacOS"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.executable);
        EXPECT_EQ(mainBundlePath(c.executable), c.bundle);
    }
}

// Runs a copy of the tool placed outside any bundle as a real process: every subcommand, in both
// output modes, exits 1 with the bundle error naming the copy's folder.
TEST(AgentCommandThreads, OutsideTheBundleEveryCommandRefuses) {
    FakeAgent agent;
    const testing::OutsideCopy copy;
    const std::string& folder = copy.folder();

    for (const char* command : {"status", "enable", "disable"}) {
        for (const char* output : {"--json", "--human"}) {
            SCOPED_TRACE(std::string(command) + " " + output);
            auto environment = agent.env();
            const auto result = testing::runTool(
                {{"agent", command, output}, environment, {}, std::nullopt, copy.program()});
            EXPECT_EQ(result.status, 1);
            EXPECT_EQ(result.out, "");
            EXPECT_EQ(result.err,
                      "error: this tidora is not inside Tidora.app (" + folder +
                          ").\nUse the tidora shipped in Tidora.app/Contents/MacOS/tidora.\n");
        }
    }
    // No method reached the fake agent, so the refusal comes before any request is sent.
    EXPECT_TRUE(agent.methods().empty());

    // A bare `agent` run through the normal tool prints its help and exits 0.
    const auto help = runAgainst(agent, {"agent"});
    EXPECT_EQ(help.status, 0);
    EXPECT_NE(help.out.find("Enable, disable or inspect the Tidora background agent."),
              std::string::npos);
}

}  // namespace
}  // namespace tidora
