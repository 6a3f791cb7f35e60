// `tidora cloud`: the restore destination in-process, and the commands run as processes against a
// fake agent with and without a cloud service.

#include <gtest/gtest.h>

#include <cstdlib>

#include "Support/Records.h"
#include "ToolHelpers.h"
#include "tidora/Cloud.h"

namespace tidora {
namespace {

using testing::FakeAgent;
using testing::runAgainst;

// destination() expands a leading "~" or "~user" and passes other paths through unchanged.
TEST(CloudCommandThreads, RestoreDestinationExpandsTheHomeFolder) {
    ::setenv("HOME", "/Users/a", 1);
    // HOME is set first so "~" has a known value; "~root/x" is expected to become /root/x, while
    // an unknown user, a tilde that is not at the start, and an absolute path are all sent as
    // written.
    const struct {
        std::optional<std::string> to;
        std::optional<std::string> sent;
    } cases[] = {
        {std::nullopt, std::nullopt},
        {"~/Desktop", "/Users/a/Desktop"},
        {"~", "/Users/a"},
        {"/tmp/x", "/tmp/x"},
        {"relative/~", "relative/~"},
        {"~root/x", "/root/x"},
        {"~no-such-user-here/x", "~no-such-user-here/x"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.to.value_or("(none)"));
        cli::Cloud::Restore restore;
        restore.to = c.to;
        EXPECT_EQ(restore.destination(), c.sent);
    }
}

// With the service unavailable, every cloud subcommand exits with status 1 in both output forms.
TEST(CloudCommandThreads, AnAgentWithoutCloudServiceFailsEveryCommand) {
    FakeAgent agent;
    const BMError unavailable(BMErrorCode::cloudUnavailable,
                              "tdDrive is not available in this agent");
    // Each cloud method fails with the same cloudUnavailable error.
    for (const char* method :
         {"cloudStatus", "cloudList", "cloudTrash", "cloudRestore", "cloudUndelete"}) {
        agent.fail(method, unavailable);
    }
    const struct {
        std::vector<std::string> args;
        const char* method;
    } cases[] = {
        {{"cloud"}, "cloudStatus"},
        {{"cloud", "status"}, "cloudStatus"},
        {{"cloud", "ls"}, "cloudList"},
        {{"cloud", "ls", "f1"}, "cloudList"},
        {{"cloud", "trash"}, "cloudTrash"},
        {{"cloud", "restore", "i1", "i2"}, "cloudRestore"},
        {{"cloud", "undelete", "i1"}, "cloudUndelete"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.args.back());
        auto args = c.args;
        args.push_back("--human");
        auto result = runAgainst(agent, args);
        EXPECT_EQ(result.status, 1);
        EXPECT_EQ(result.out, "");
        EXPECT_EQ(result.err, "error: tdDrive is not available in this agent\n");
        // Each subcommand reaches its own method, and a bare "cloud" maps to cloudStatus.
        EXPECT_EQ(agent.methods().back(), c.method);

        args.back() = "--json";
        result = runAgainst(agent, args);
        EXPECT_EQ(result.status, 1);
        // In JSON form nothing goes to stderr; the error code is written to stdout.
        EXPECT_EQ(result.err, "");
        EXPECT_EQ(readJson(result.out).find("error")->find("code")->string(), "cloud_unavailable");
    }
    // restore and undelete without an item id exit 64, the usage-error status.
    EXPECT_EQ(runAgainst(agent, {"cloud", "restore"}).status, 64);
    EXPECT_EQ(runAgainst(agent, {"cloud", "undelete"}).status, 64);
}

TEST(CloudCommandThreads, RequestsAndListings) {
    FakeAgent agent;
    // The fake agent's home folder builds the restored path and the expected destination; the
    // listing prints that path shortened back to "~".
    const std::string home = agent.home().str();
    CloudItem folder;
    folder.id = "r7";
    folder.name = "Desktop";
    folder.kind = CloudItem::Kind::folder;
    agent.reply("cloudList", BMResult::CloudItems{{folder}});
    agent.reply("cloudTrash", BMResult::CloudItems{{}});
    agent.reply("cloudUndelete", BMResult::CloudItems{{}});
    // i1 restores to a path under home, while i2 has no path and carries an error message instead.
    agent.reply("cloudRestore",
                BMResult::CloudRestored{{{"i1", "a.txt", home + "/Downloads/a.txt", {}},
                                         {"i2", "b.txt", {}, "The cloud copy is gone"}}});
    // A status with only a service URL set reads as signed out.
    CloudStatus signedOut;
    signedOut.serviceURL = "https://drive.example";
    agent.reply("cloudStatus", BMResult::CloudStatus{signedOut});

    auto result = runAgainst(agent, {"cloud", "--human"});
    EXPECT_EQ(result.status, 0);
    EXPECT_EQ(result.out, "Not signed in. Sign in from Tidora.app \u203a Cloud.\n");
    result = runAgainst(agent, {"cloud", "--json"});
    EXPECT_EQ(BMCoding::decoder().decode<CloudStatus>(result.out), signedOut);

    result = runAgainst(agent, {"cloud", "ls", "--human"});
    // A folder's name is printed with a trailing "/", and "ls" with no argument sends no parentID.
    EXPECT_EQ(result.out, "  r7" + std::string(24, ' ') + "     folder  Desktop/\n");
    EXPECT_FALSE(agent.requests().back().method.get<BMMethod::CloudList>()->parentID);
    runAgainst(agent, {"cloud", "ls", "r7"});
    EXPECT_EQ(agent.requests().back().method.get<BMMethod::CloudList>()->parentID, "r7");

    result = runAgainst(agent, {"cloud", "trash", "--human"});
    EXPECT_EQ(result.out, "Recently deleted is empty.\n");
    result = runAgainst(agent, {"cloud", "undelete", "i1", "--human"});
    // A successful undelete prints nothing in human form.
    EXPECT_EQ(result.status, 0);
    EXPECT_EQ(result.out, "");

    // Results are all printed; one that failed makes the run fail.
    result = runAgainst(agent, {"cloud", "restore", "i1", "i2", "--to", "~/Desktop", "--human"});
    // Every result is printed, but the failed i2 makes the exit status 1, and nothing goes to
    // stderr.
    EXPECT_EQ(result.status, 1);
    EXPECT_EQ(result.out,
              "  restored  ~/Downloads/a.txt\n  failed    b.txt: The cloud copy is gone\n");
    EXPECT_EQ(result.err, "");
    const auto requests = agent.requests();
    const auto* restore = requests.back().method.get<BMMethod::CloudRestore>();
    ASSERT_NE(restore, nullptr);
    EXPECT_EQ(restore->itemIDs, (std::vector<std::string>{"i1", "i2"}));
    // "~/Desktop" reaches the agent expanded against the home folder.
    EXPECT_EQ(restore->destination, home + "/Desktop");
    // With no format flag the output is a JSON array with one entry per item; status stays 1
    // because i2 failed, and with no --to the destination is left unset.
    result = runAgainst(agent, {"cloud", "restore", "i1"});
    EXPECT_EQ(result.status, 1);
    EXPECT_EQ(readJson(result.out).array().size(), 2u);
    EXPECT_FALSE(agent.requests().back().method.get<BMMethod::CloudRestore>()->destination);
}

}  // namespace
}  // namespace tidora
