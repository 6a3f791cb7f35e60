// Opening a 10,000-item cloud folder in the Cloud screen (offscreen: the model's load until the
// rows are painted) against `tidora cloud ls --json` of the same folder on the same agent, in one
// run, with the ratio. The agent signs in only the application of its own bundle, so the program
// copies itself into a bundle beside the build's agent and runs there, with the agent pointed at
// the loopback fake service. Run by hand: build/bench/bench/CloudScreenBench [rounds].

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include <QApplication>
#include <QListView>

#include "BMPlatform/ProcessInfo.h"
#include "BMProtocol/BMConstants.h"
#include "EndToEnd/ToolAgainstAgent.h"
#include "FakeCloud/FakeCloud.h"
#include "Support/CloudFakes.h"
#include "TidoraApp/Cloud/CloudView.h"
#include "TidoraApp/QtMainExecutor.h"
#include "TidoraAppCore/AgentApi.h"
#include "TidoraAppCore/CloudModel.h"

namespace {

using namespace tidora;
using Clock = std::chrono::steady_clock;

// The folder's size; after each open, the wait compares the model's item count with it, so a fake
// folder of any other size would make that wait never end.
constexpr int itemCount = 10'000;

double seconds(Clock::duration duration) { return std::chrono::duration<double>(duration).count(); }

// Takes its own copy and sorts it; with an even count it picks the upper middle value, e.g. {1, 2,
// 3, 4} gives 3.
double median(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

// Runs the Qt loop until `done` holds.
template <class Done>
void runUntil(Done done) {
    while (!done()) QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 50);
}

}  // namespace

// Runs this program again as the application of a bundle copy; its report is printed here.
int runInsideBundle(const std::string& rounds) {
    const auto self = ProcessInfo::ownExecutablePath();
    // Without its own path the program cannot make the bundle copy, so it fails with status 1.
    if (!self) return 1;
    const testing::BundleCopy bundle(*self);
    const testing::TempDir out;
    const std::filesystem::path report = out.path() / "report.txt";
    // The child gets "--inside" and the round count, so main takes its measuring branch there; the
    // report file named here is read back and printed after the wait.
    const pid_t child = testing::spawn(bundle.application(), {"--inside", rounds}, {}, report);
    // A child that has not ended within 1800 seconds, or that gives no status, yields no value,
    // and the program returns 1.
    const std::optional<int> status = testing::waitFor(child, std::chrono::seconds(1800));
    std::fputs(testing::readFile(report).c_str(), stdout);
    return status.value_or(1);
}

int main(int argc, char** argv) {
    const std::vector<std::string> args(argv + 1, argv + argc);
    // Any first argument other than "--inside" is taken as the round count for the child, e.g.
    // "CloudScreenBench 3" runs the copy with "--inside 3"; no argument gives 5.
    if (args.empty() || args[0] != "--inside") return runInsideBundle(args.empty() ? "5" : args[0]);
    ::setenv("QT_QPA_PLATFORM", "offscreen", 0);
    QApplication application(argc, argv);
    // atoi gives 0 for a non-number, and the clamp to 1 still runs one round, so both medians have
    // a value to pick.
    const int rounds = args.size() > 1 ? std::max(1, std::atoi(args[1].c_str())) : 5;

    testing::FakeCloud fake;
    fake.setDevCode("123456");
    const CloudItem folder = fake.addFolder(std::nullopt, "Big");
    for (int i = 0; i < itemCount; ++i) {
        // Names cycle through three extensions by i % 3: file-0.txt, file-1.jpg, file-2.zip,
        // file-3.txt.
        fake.addFile(folder.id,
                     "file-" + std::to_string(i) +
                         (i % 3 == 0   ? ".txt"
                          : i % 3 == 1 ? ".jpg"
                                       : ".zip"),
                     "x");
    }
    // The agent is expected next to this executable, which the bundle copy places beside the
    // build's agent.
    testing::AgentRun agent(
        (ProcessInfo::ownExecutablePath()->parent_path() / "TidoraAgent").string());
    agent.setEnv("BM_CLOUD_URL", fake.baseURL());
    agent.start();
    const AgentClient signIn =
        agent.client(ClientInfo{ClientKind::app, "Tidora.app", std::string(BMConstants::version)});
    // The verification code matches the dev code given to the fake above, so this signs the
    // agent's session in before the screen asks for anything.
    signIn.call(BMMethod::CloudStartSignIn{"me@example.com"});
    signIn.call(BMMethod::CloudVerifySignIn{.email = "me@example.com", .code = "123456"});

    app::QtMainExecutor executor;
    app::ThreadBackground background;
    app::ClientAgentApi api(
        AgentClient(std::string(BMConstants::agentMachServiceName),
                    ClientInfo{ClientKind::app, "Tidora.app", std::string(BMConstants::version)},
                    app::CloudModel::agentTimeout, agent.socket()),
        background, executor.mailbox());
    testing::FakeDomains domains;
    testing::RecordingCloudDesktop desktop;
    app::CloudDrive drive(domains, background, app::CloudDrive::Bundled::no);
    app::CloudModel cloud(
        app::CloudModel::Services{.executor = executor,
                                  .agent = api,
                                  .drive = drive,
                                  .desktop = desktop,
                                  .home = agent.home().string(),
                                  .log = Logger("com.tidora", "cloud", [](std::string_view) {})});
    app::CleanModel clean(executor, api, [] { return std::optional<app::DiskCapacity>(); });
    app::CloudView view(
        app::CloudView::Services{
            .model = cloud, .clean = clean, .executor = executor, .home = agent.home().string()},
        nullptr);
    view.resize(900, 700);
    view.show();
    // The screen's own refresh and load of the top level.
    runUntil([&] {
        // Waiting for the status, a finished load and a non-empty top level means the initial load
        // is over before the first timed open starts.
        return cloud.status()->has_value() && !*cloud.loadingItems() && !cloud.items()->empty();
    });
    // Found by its object name; the repaint in each round relies on this finding the list.
    auto* list = view.findChild<QListView*>(QStringLiteral("cloud.list"));

    std::vector<double> screen;
    std::vector<double> tool;
    for (int round = 0; round < rounds; ++round) {
        // Each round first goes back to the top level, so the open below loads all 10,000 items
        // again instead of finding them already shown.
        executor.spawn(cloud.goUp(std::nullopt));
        runUntil([&] { return !*cloud.loadingItems() && cloud.path()->empty(); });

        const Clock::time_point start = Clock::now();
        executor.spawn(cloud.open(folder));
        runUntil([&] {
            return !*cloud.loadingItems() &&
                   cloud.items()->size() == static_cast<std::size_t>(itemCount);
        });
        // repaint paints at once, so the screen time includes painting the visible rows, not only
        // the model's load.
        list->viewport()->repaint();
        screen.push_back(seconds(Clock::now() - start));

        const Clock::time_point before = Clock::now();
        const testing::ToolResult listed =
            testing::tool(agent, {"cloud", "ls", folder.id, "--json"});
        tool.push_back(seconds(Clock::now() - before));
        // A failed listing ends the run with status 1 before any figure is printed.
        if (listed.status != 0) {
            std::fprintf(stderr, "tidora cloud ls failed: %s\n", listed.out.c_str());
            return 1;
        }
    }
    const double screenTime = median(screen);
    const double toolTime = median(tool);
    std::printf("open a %d-item folder in the screen: %.3f s (median of %d)\n", itemCount,
                screenTime, rounds);
    std::printf("tidora cloud ls --json of it:        %.3f s\n", toolTime);
    // A ratio above 1.5 misses the goal; e.g. a 0.6 s screen against a 0.5 s tool prints 1.20.
    std::printf("ratio screen / tool: %.2f (goal: at most 1.5)\n", screenTime / toolTime);
    executor.shutdown();
    return 0;
}
