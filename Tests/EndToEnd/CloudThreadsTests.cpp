// The cloud drive end to end: the real agent of a bundle copy, pointed at the loopback fake service
// in this process, driven by the real tool and by the application's raw client. Sign-in, status,
// moves by a clean and their undo, restores, Recently deleted, signing out, a rejected session,
// answers that are not the service's, calls during a held upload, and kills at bad moments.

#include <gtest/gtest.h>

#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "BMProtocol/Approval.h"
#include "BMProtocol/Envelope.h"
#include "BMProtocol/Operation.h"
#include "FakeCloud/FakeCloud.h"
#include "BMXPC/AgentClient.h"
#include "ToolAgainstAgent.h"

namespace tidora {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using testing::AgentRun;
using testing::BundleCopy;
using testing::FakeAnswer;
using testing::FakeCloud;
using testing::lines;
using testing::readFile;
using testing::tool;
using testing::ToolResult;

const std::string devCode = "123456";
const std::string sessionEnded = "Your tdDrive session ended \u2014 sign in again";

std::string contents(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

std::string hostName() {
    char host[256] = {};
    return ::gethostname(host, sizeof host - 1) == 0 && host[0] != '\0' ? std::string(host)
                                                                        : std::string("Mac");
}

// What a file is, as an undo must give it back.
struct FileState {
    std::string bytes;
    mode_t mode = 0;
    std::int64_t mtime = 0;  // whole seconds
    friend bool operator==(const FileState&, const FileState&) = default;
};

FileState stateOf(const fs::path& path) {
    struct stat info {};
    if (::lstat(path.c_str(), &info) != 0) return {};
    return {contents(path), info.st_mode & 07777, static_cast<std::int64_t>(info.st_mtim.tv_sec)};
}

// The real agent of a bundle copy, pointed at the fake service.
struct CloudAgent {
    FakeCloud fake;
    BundleCopy bundle;
    AgentRun agent{bundle.agent()};
    pid_t pid = 0;
    testing::FixtureHome home;

    CloudAgent() {
        agent.setEnv("BM_CLOUD_URL", fake.baseURL());
        // The agent shows each approval it files by opening its address: the tests wait on that.
        agent.recordOpenedAddresses();
        fake.setDevCode(devCode);
        home = testing::layFixtureHome(agent);
        pid = agent.start();
    }

    BMResponse app(const BMMethod& method) {
        return testing::callAsApplication(agent, bundle, method);
    }
    template <class Case>
    decltype(Case::value) appResult(const BMMethod& method) {
        const BMResponse response = app(method);
        if (response.outcome.error()) throw *response.outcome.error();
        return *response.outcome.result()->get<Case>();
    }
    CloudStatus signIn() {
        return appResult<BMResult::CloudStatus>(
            BMMethod::CloudVerifySignIn{"me@example.com", devCode});
    }
    std::string token() const {
        const auto stored = readJson(
            readFile(agent.home() / "Library/Application Support/Tidora/cloud-session.dev.json"));
        return stored.find("token")->string();
    }

    // Moves paths to the cloud drive as the application does: an offload plan, then a confirmed
    // clean in mode cloud.
    OperationSummary moveAsApplication(const std::vector<fs::path>& paths) {
        std::vector<std::string> texts;
        for (const fs::path& path : paths) texts.push_back(path.string());
        const CleanPlan plan = appResult<BMResult::Plan>(BMMethod::CloudOffloadPlan{texts});
        CleanRequest request;
        request.planID = plan.id;
        for (const PlanItem& item : plan.items) request.itemIDs.push_back(item.id);
        request.mode = CleanMode::cloud;
        request.userConfirmed = true;
        return appResult<BMResult::Operation>(BMMethod::Clean{request});
    }
};

// Runs `call` on a thread of its own while requests of `endpoint` are held at the fake service;
// once one is held, `whileHeld` runs, then the call is awaited and the gate opened. A call the
// agent drops under it (it was stopped or killed) is no failure here: the history tells.
template <class Call, class WhileHeld>
void whileHeld(FakeCloud& fake, const std::string& endpoint, Call call, WhileHeld whileHeld) {
    const auto gate = fake.hold(endpoint);
    std::thread caller([&] {
        try {
            call();
        } catch (const std::exception&) {
        }
    });
    gate->waitUntilHeld();
    whileHeld();
    caller.join();
    gate->open();
}

void killAgent(AgentRun& agent, pid_t pid) {
    ::kill(pid, SIGKILL);
    agent.reap(pid, 20s);
}

std::string cloudID(const OperationItem& item) { return item.cloudItemID().value_or("(none)"); }

TEST(CloudThreads, SignInStatusAMoveByTheToolItsUndoAndRestores) {
    CloudAgent cloud;
    AgentRun& agent = cloud.agent;

    try {
        agent.client().call(BMMethod::CloudStartSignIn{"me@example.com"});
        ADD_FAILURE() << "the tool signed in";
    } catch (const BMError& error) {
        EXPECT_EQ(error,
                  BMError(BMErrorCode::notPermitted, "Only Tidora.app can sign in to tdDrive."));
    }
    EXPECT_EQ(
        cloud.appResult<BMResult::CloudSignInStarted>(BMMethod::CloudStartSignIn{" Me@Example.com"})
            .devCode,
        devCode);
    EXPECT_TRUE(cloud.signIn().signedIn);

    const auto status = tool(agent, {"cloud", "status", "--human"});
    EXPECT_EQ(status.status, 0) << status.err;
    const auto statusLines = lines(status.out);
    ASSERT_GE(statusLines.size(), 2u) << status.out;
    EXPECT_EQ(statusLines[0], "Signed in as me@example.com on " + hostName());
    EXPECT_TRUE(statusLines[1].starts_with("Using ") &&
                statusLines[1].find(" of ") != std::string::npos)
        << statusLines[1];

    // The tool's clean of the disk image needs the user's approval, given in the application.
    const fs::path image = cloud.home.diskImage;
    ::chmod(image.c_str(), 0640);
    const FileState before = stateOf(image);
    const auto plan = testing::scanPlan(agent);
    ToolResult cleaned;
    std::thread clean([&] {
        cleaned = tool(agent, {"clean", "--plan", plan.id, "--items", plan.item(image), "--mode",
                               "cloud", "--yes", "--wait", "120", "--human"});
    });
    // The approval is filed before it is shown.
    const std::string shown = agent.openedAddresses();
    const std::vector<ApprovalRequest> pending = agent.client().call(BMMethod::PendingApprovals{});
    ASSERT_EQ(pending.size(), 1u) << shown;
    EXPECT_EQ(shown, "tidora://approvals/" + pending[0].id + "\n");
    cloud.appResult<BMResult::Approval>(BMMethod::ResolveApproval{pending[0].id, true});
    clean.join();
    EXPECT_EQ(cleaned.status, 0) << cleaned.out << cleaned.err;
    EXPECT_FALSE(fs::exists(image));
    const auto listed = tool(agent, {"cloud", "ls", "--human"});
    EXPECT_EQ(listed.status, 0);
    EXPECT_TRUE(listed.out.ends_with("  Downloads/\n")) << listed.out;

    const OperationSummary moved = agent.client().call(BMMethod::History{1}).at(0);
    ASSERT_EQ(moved.items.size(), 1u);
    EXPECT_EQ(moved.items[0].status, ItemStatus::done);
    const auto undone = tool(agent, {"undo", moved.id, "--human"});
    EXPECT_EQ(undone.status, 0) << undone.out << undone.err;
    EXPECT_EQ(stateOf(image), before);

    // Moved again: a restore puts it back where it was, beside what has taken its place since.
    const OperationSummary again = cloud.moveAsApplication({image});
    ASSERT_EQ(again.items.at(0).status, ItemStatus::done) << again.items[0].message.value_or("");
    const std::string id = cloudID(again.items[0]);
    std::ofstream(image) << "new";
    const auto restored = tool(agent, {"cloud", "restore", id, "--human"});
    EXPECT_EQ(restored.status, 0) << restored.err;
    EXPECT_EQ(restored.out, "  restored  ~/Downloads/Installer (restored).dmg\n");
    EXPECT_EQ(contents(agent.home() / "Downloads/Installer (restored).dmg"), before.bytes);
    fs::create_directories(agent.home() / "Desktop");
    const auto toDesktop = tool(agent, {"cloud", "restore", id, "--to", "~/Desktop", "--human"});
    // The first copy is still on the drive, so this one was stored under a name the service chose.
    const std::string cloudName = cloud.fake.item(id)->name;
    EXPECT_NE(cloudName, "Installer.dmg");
    EXPECT_EQ(toDesktop.out, "  restored  ~/Desktop/" + cloudName + "\n") << toDesktop.err;

    // The token shows nowhere.
    const std::string token = cloud.token();
    for (const std::string& text : {readFile(agent.log()), status.out, cleaned.out, listed.out,
                                    restored.out, tool(agent, {"cloud", "status", "--json"}).out}) {
        EXPECT_EQ(text.find(token), std::string::npos) << text;
    }
}

TEST(CloudThreads, FoldersRecentlyDeletedAndSigningOut) {
    CloudAgent cloud;
    AgentRun& agent = cloud.agent;
    cloud.signIn();

    // A folder picked in the application comes back whole by undo.
    const fs::path project = agent.home() / "Documents/Project";
    fs::create_directories(project / "src");
    std::ofstream(project / "src/main.c") << "int main(void) { return 0; }\n";
    std::ofstream(project / "README") << "readme";
    const OperationSummary folder = cloud.moveAsApplication({project});
    ASSERT_EQ(folder.items.at(0).status, ItemStatus::done) << folder.items[0].message.value_or("");
    EXPECT_FALSE(fs::exists(project));
    EXPECT_EQ(tool(agent, {"undo", folder.id, "--human"}).status, 0);
    EXPECT_EQ(contents(project / "src/main.c"), "int main(void) { return 0; }\n");
    EXPECT_EQ(contents(project / "README"), "readme");

    // Deleted in the application: listed in Recently deleted, restored only once brought back.
    const fs::path notes = agent.home() / "Downloads/notes.txt";
    const OperationSummary moved = cloud.moveAsApplication({notes});
    const std::string id = cloudID(moved.items.at(0));
    cloud.appResult<BMResult::CloudItems>(BMMethod::CloudDelete{{id}});
    const auto trash = tool(agent, {"cloud", "trash", "--human"});
    EXPECT_NE(trash.out.find(id), std::string::npos) << trash.out;
    EXPECT_TRUE(trash.out.ends_with("  notes.txt\n")) << trash.out;
    const auto refused = tool(agent, {"cloud", "restore", id, "--human"});
    EXPECT_EQ(refused.status, 1);
    EXPECT_EQ(refused.out,
              "  failed    notes.txt: In Recently deleted \u2014 restore it there first\n");
    const auto back = tool(agent, {"cloud", "undelete", id, "--human"});
    EXPECT_EQ(back.out, "  back: notes.txt\n");
    EXPECT_EQ(tool(agent, {"cloud", "restore", id, "--human"}).out,
              "  restored  ~/Downloads/notes.txt\n");

    // Signed out: the status says so, listings are refused, a cloud clean skips its items.
    EXPECT_FALSE(cloud.appResult<BMResult::CloudStatus>(BMMethod::CloudSignOut{}).signedIn);
    const auto status = tool(agent, {"cloud", "status", "--human"});
    EXPECT_EQ(status.status, 0);
    EXPECT_EQ(status.out, "Not signed in. Sign in from Tidora.app \u203a Cloud.\n");
    const auto listing = tool(agent, {"cloud", "ls", "--human"});
    EXPECT_EQ(listing.status, 4);
    EXPECT_EQ(listing.err, "error: Not signed in to tdDrive \u2014 sign in from Tidora.app\n");
    const OperationSummary skipped = cloud.moveAsApplication({notes});
    ASSERT_EQ(skipped.items.size(), 1u);
    EXPECT_EQ(skipped.items[0].status, ItemStatus::skipped);
    EXPECT_EQ(skipped.items[0].message, "Sign in to tdDrive in Tidora.app first");
    EXPECT_TRUE(fs::exists(notes));
}

TEST(CloudThreads, ALyingServiceKeepsTheFileAndAnUndoThatBringsNothingBackFails) {
    CloudAgent cloud;
    AgentRun& agent = cloud.agent;
    cloud.signIn();
    const fs::path document = cloud.home.document;
    const std::string before = contents(document);

    // The completion answers size 1 and a digest of zeros, and nothing is stored: the file stays.
    cloud.fake.lieAtCompletion({.size = 1, .sha256 = std::string(64, '0'), .storeNothing = true});
    const OperationSummary lied = cloud.moveAsApplication({document});
    ASSERT_EQ(lied.items.size(), 1u);
    EXPECT_EQ(lied.items[0].status, ItemStatus::failed);
    EXPECT_EQ(lied.items[0].message,
              "The cloud's copy does not match this file: kept on this computer");
    EXPECT_EQ(lied.items[0].storedPath, std::nullopt);
    EXPECT_EQ(contents(document), before);

    // Moved for real, then gone from the service: the undo fails with the reason, twice, and comes
    // through once the item is there again.
    const OperationSummary moved = cloud.moveAsApplication({document});
    ASSERT_EQ(moved.items.at(0).status, ItemStatus::done) << moved.items[0].message.value_or("");
    cloud.fake.queue("GET /v1/items/{id}", FakeAnswer::envelope(404, "not_found", "No such item"),
                     2);
    const auto failed = tool(agent, {"undo", moved.id, "--json"});
    EXPECT_EQ(failed.status, 1) << failed.out << failed.err;
    const auto answer = BMCoding::decoder().decode<OperationSummary>(failed.out);
    EXPECT_EQ(answer.doneCount, 0);
    EXPECT_EQ(answer.failedCount, 1);
    EXPECT_EQ(answer.items.at(0).message, "No such item");
    const auto told = tool(agent, {"undo", moved.id, "--human"});
    EXPECT_EQ(told.status, 1);
    EXPECT_NE(told.out.find("report.txt: No such item"), std::string::npos) << told.out;
    EXPECT_EQ(told.err, "error: 1 item(s) could not be restored\n");
    EXPECT_FALSE(fs::exists(document));
    const auto back = tool(agent, {"undo", moved.id, "--human"});
    EXPECT_EQ(back.status, 0) << back.out << back.err;
    EXPECT_EQ(contents(document), before);
}

TEST(CloudThreads, ARevokedSessionSignsOutAndAForeignAnswerDoesNot) {
    CloudAgent cloud;
    AgentRun& agent = cloud.agent;
    cloud.signIn();

    cloud.fake.queue("GET /v1/children", FakeAnswer::raw(200, "<html><body>Welcome</body></html>"));
    const auto html = tool(agent, {"cloud", "ls", "--human"});
    EXPECT_EQ(html.status, 1);
    EXPECT_TRUE(html.err.starts_with("error: Unexpected answer from tdDrive: ")) << html.err;
    EXPECT_TRUE(agent.client().call(BMMethod::CloudStatus{}).signedIn);

    cloud.fake.revoke(cloud.token());
    const auto revoked = tool(agent, {"cloud", "ls", "--human"});
    EXPECT_EQ(revoked.status, 4);
    EXPECT_EQ(revoked.err, "error: " + sessionEnded + "\n");
    const CloudStatus status = agent.client().call(BMMethod::CloudStatus{});
    EXPECT_FALSE(status.signedIn);
    EXPECT_EQ(status.lastError, sessionEnded);
    EXPECT_FALSE(
        fs::exists(agent.home() / "Library/Application Support/Tidora/cloud-session.dev.json"));
}

TEST(CloudThreads, CallsAreAnsweredWhileAPartIsHeldAndAStopKeepsTheFile) {
    CloudAgent cloud;
    AgentRun& agent = cloud.agent;
    cloud.signIn();
    const fs::path document = cloud.home.document;
    const std::string before = contents(document);
    whileHeld(
        cloud.fake, "PUT /storage/part", [&] { cloud.moveAsApplication({document}); },
        [&] {
            const CloudStatus status = agent.client().call(BMMethod::CloudStatus{});
            EXPECT_EQ(status.transfer ? status.transfer->name : "(none)", "report.txt");
            const CleanProgress progress = agent.client().call(
                BMMethod::CleanProgress{agent.client().call(BMMethod::History{1}).at(0).planID});
            EXPECT_TRUE(progress.active);
            // A stop cancels the upload at once; the item fails and keeps its file.
            EXPECT_EQ(agent.terminate(cloud.pid, 20s), 0);
        });
    EXPECT_EQ(contents(document), before);
    cloud.pid = agent.start();
    const OperationSummary stopped = agent.client().call(BMMethod::History{1}).at(0);
    ASSERT_EQ(stopped.items.size(), 1u);
    EXPECT_EQ(stopped.items[0].status, ItemStatus::failed);
    EXPECT_EQ(stopped.items[0].storedPath, std::nullopt);
}

TEST(CloudThreads, KillsWhileAPartIsHeldOrADownloadRunsLoseNothing) {
    CloudAgent cloud;
    AgentRun& agent = cloud.agent;
    cloud.signIn();
    const fs::path document = cloud.home.document;
    const std::string before = contents(document);
    whileHeld(
        cloud.fake, "PUT /storage/part", [&] { cloud.moveAsApplication({document}); },
        [&] { killAgent(agent, cloud.pid); });
    EXPECT_EQ(contents(document), before);
    cloud.pid = agent.start();
    const OperationSummary moved = cloud.moveAsApplication({document});
    ASSERT_EQ(moved.items.at(0).status, ItemStatus::done) << moved.items[0].message.value_or("");
    EXPECT_FALSE(fs::exists(document));

    whileHeld(
        cloud.fake, "GET /storage/blob",
        [&] {
            tool(agent, {"undo", moved.id, "--human"});
        },
        [&] { killAgent(agent, cloud.pid); });
    EXPECT_FALSE(fs::exists(document));
    cloud.pid = agent.start();
    const auto undone = tool(agent, {"undo", moved.id, "--human"});
    EXPECT_EQ(undone.status, 0) << undone.out << undone.err;
    EXPECT_EQ(contents(document), before);
}

}  // namespace
}  // namespace tidora
