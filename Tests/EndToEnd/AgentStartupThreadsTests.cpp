// The agent's start-up pass, timers and approval presenter, driven in this process with a clock
// the test moves, a log it reads and an opener it records.

#include <gtest/gtest.h>

#include <unistd.h>

#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <string>
#include <vector>

#include "BMEngine/Store/OperationStore.h"
#include "BMXPC/AgentClient.h"
#include "Support/ManualTimerClock.h"
#include "Support/TempDir.h"
#include "TidoraAgent/AgentProcess.h"
#include "TidoraAgent/ApprovalPresenter.h"
#include "TidoraAgent/CurrentAgentInfo.h"

namespace tidora {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using namespace agent;
using testing::ManualTimerClock;
using testing::TempDir;

// Log lines as they come; tests wait for one to appear.
class LogLines {
public:
    // Each line is stored under the mutex and every waiter is woken; the lambda captures this, so
    // the LogLines must outlive anything that holds the sink.
    Logger::Sink sink() {
        return [this](std::string_view line) {
            const std::lock_guard lock(m_mutex);
            m_lines.emplace_back(line);
            m_changed.notify_all();
        };
    }
    // The predicate is checked before waiting, so a line that is already logged returns true at
    // once; the result is false if no matching line appears within 20 seconds.
    bool waitFor(const std::string& fragment) {
        std::unique_lock lock(m_mutex);
        return m_changed.wait_for(lock, 20s, [&] { return holdsLocked(fragment); });
    }
    bool holds(const std::string& fragment) {
        const std::lock_guard lock(m_mutex);
        return holdsLocked(fragment);
    }
    // Puts a newline after each line so that failure messages show the whole log.
    std::string text() {
        const std::lock_guard lock(m_mutex);
        std::string all;
        for (const auto& line : m_lines) all += line + "\n";
        return all;
    }

private:
    // The caller must hold m_mutex; a fragment matches within a single line only, never across
    // two.
    bool holdsLocked(const std::string& fragment) const {
        for (const auto& line : m_lines) {
            if (line.find(fragment) != std::string::npos) return true;
        }
        return false;
    }
    std::mutex m_mutex;
    std::condition_variable m_changed;
    std::vector<std::string> m_lines;
};

// Fixture for one in-process agent. Its members are initialised in declaration order, so dir
// exists before home is made inside it, and data is the folder under home that the agent is
// expected to use.
struct StartupHome {
    TempDir dir;
    fs::path home = dir.mkdir("home");
    fs::path data = home / "Library/Application Support/Tidora";
    ManualTimerClock clock;
    LogLines log;
    std::mutex openedMutex;
    std::condition_variable openedChanged;
    std::vector<std::string> opened;

    // Each call builds fresh options around the same home, socket, clock, log and opener, so a
    // second AgentProcess made from one fixture shares all of them.
    AgentProcess::Options options() {
        AgentProcess::Options options;
        options.home = home.string();
        options.socket = dir.path() / "agent.sock";
        options.clock = &clock;
        options.logSink = log.sink();
        // Addresses are recorded under openedMutex and announced, so a test can wait for one
        // instead of starting a real opener.
        options.openURL = [this](const std::string& url) {
            const std::lock_guard lock(openedMutex);
            opened.push_back(url);
            openedChanged.notify_all();
        };
        return options;
    }
    AgentClient client(const AgentProcess& agent) const {
        // Connects through the socket path that the agent reports, so it follows options.socket.
        return AgentClient("com.tidora.agent", {ClientKind::cli, "tidora", "0.1.0"}, 30,
                           agent.socketPath());
    }
};

// Saves operation "op1" of one cache file quarantined at `stored` (item "item1").
void saveQuarantined(OperationStore& store, Date createdAt, const fs::path& original,
                     const fs::path& stored, std::int64_t sizeBytes) {
    // The item is marked done with a stored path, which the quarantine tests later compare with
    // the folders on disk.
    const OperationItem item{.itemID = "item1",
                             .path = original.string(),
                             .ruleID = "user.caches",
                             .category = CleanCategory::appCaches,
                             .scope = ItemScope::whole,
                             .sizeBytes = sizeBytes,
                             .action = ItemAction::quarantine,
                             .status = ItemStatus::done,
                             .message = std::nullopt,
                             .storedPath = stored.string()};
    store.save(OperationSummary::make("op1", createdAt, {ClientKind::cli, "tidora", "0.1.0"},
                                      "plan1", false, {item}));
}

TEST(AgentStartupThreads, AFirstStartMakesTheDataFolderAndMigratesNothing) {
    // A home with no data folder: construction alone must create the quarantine folder and the
    // database before any call is made.
    StartupHome fixture;
    AgentProcess agent(fixture.options());
    EXPECT_TRUE(fs::is_directory(fixture.data / "Quarantine"));
    EXPECT_TRUE(fs::is_regular_file(fixture.data / "tidora.sqlite"));
    EXPECT_FALSE(agent.agentInfo().bundlePath.has_value());  // the test program is no bundle
    EXPECT_NO_THROW(fixture.client(agent).call(BMMethod::Ping{}));
    EXPECT_TRUE(fixture.log.holds("com.tidora[agent] notice: TidoraAgent 0.1.0 started, pid "));
    // Nothing of the former data folder may appear in the log, since there was nothing to migrate.
    EXPECT_FALSE(fixture.log.holds("Brightmop")) << fixture.log.text();
}

// Quarantined files and the history are the user's alone, whatever the folders they came from
// allowed: made so on a first start, tightened when an earlier start left them open.
TEST(AgentStartupThreads, TheDataFolderIsForTheUserAlone) {
    // The same checks cover a first start and a data folder left at 0755 with a 0644 database, so
    // both creating and tightening the modes are tested.
    for (const bool existing : {false, true}) {
        SCOPED_TRACE(existing ? "left open before" : "first start");
        StartupHome fixture;
        if (existing) {
            fs::create_directories(fixture.data / "Quarantine");
            std::ofstream(fixture.data / "tidora.sqlite").flush();
            fs::permissions(fixture.data, fs::perms::owner_all | fs::perms::group_read |
                                              fs::perms::group_exec | fs::perms::others_read |
                                              fs::perms::others_exec);
            fs::permissions(fixture.data / "Quarantine", fs::status(fixture.data).permissions());
            fs::permissions(fixture.data / "tidora.sqlite",
                            fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read |
                                fs::perms::others_read);
        }
        AgentProcess agent(fixture.options());
        // Exactly 0700 on both folders and 0600 on the database, with no group or other bits.
        EXPECT_EQ(fs::status(fixture.data).permissions(), fs::perms::owner_all);
        EXPECT_EQ(fs::status(fixture.data / "Quarantine").permissions(), fs::perms::owner_all);
        EXPECT_EQ(fs::status(fixture.data / "tidora.sqlite").permissions(),
                  fs::perms::owner_read | fs::perms::owner_write);
    }
}

TEST(AgentStartupThreads, MovesTheFormerDataOnceThenLeavesASecondCopyAlone) {
    StartupHome fixture;
    // The former folder holds only a notes file and an empty quarantine, so the move repoints 0
    // items.
    const fs::path former = fixture.home / "Library/Application Support/Brightmop";
    fs::create_directories(former / "Quarantine");
    std::ofstream(former / "notes") << "kept";
    {
        // This agent is destroyed at the end of its block, before a second one starts on the same
        // home.
        AgentProcess agent(fixture.options());
        EXPECT_TRUE(
            fixture.log.holds("com.tidora[agent] notice: moved Brightmop data to Tidora (0 "
                              "quarantined item(s) repointed)"))
            << fixture.log.text();
    }
    EXPECT_TRUE(fs::exists(fixture.data / "notes"));
    // Recreating the former folder after the move makes both folders exist, so the second start
    // must log an error and leave it where it is.
    fs::create_directories(former);
    AgentProcess again(fixture.options());
    EXPECT_TRUE(
        fixture.log.holds("com.tidora[agent] error: both Brightmop and Tidora data folders exist; "
                          "Brightmop's is left as it is"));
    EXPECT_TRUE(fs::exists(former));
}

TEST(AgentStartupThreads, ABrokenDatabaseLeavesAWorkingAgent) {
    StartupHome fixture;
    // A directory at the database's path makes opening the database fail while the rest of
    // start-up goes on.
    fs::create_directories(fixture.data / "tidora.sqlite");  // a folder where the file belongs
    AgentProcess agent(fixture.options());
    EXPECT_TRUE(fixture.log.holds("com.tidora[agent] fault: history database unavailable: "))
        << fixture.log.text();
    const AgentClient client = fixture.client(agent);
    EXPECT_NO_THROW(client.call(BMMethod::Ping{}));
    const DoctorReport report = client.call(BMMethod::Doctor{});
    bool reported = false;
    for (const DoctorIssue& issue : report.issues) {
        if (issue.code == "history_unavailable") {
            // The message must carry a reason after the fixed prefix, not the prefix alone.
            reported =
                issue.message.starts_with("History database unavailable, so undo is disabled: ") &&
                issue.message.size() >
                    std::string("History database unavailable, so undo is disabled: ").size();
        }
    }
    EXPECT_TRUE(reported);
    EXPECT_FALSE(report.healthy);
    // History needs the database, so it must fail with storageUnavailable rather than return an
    // empty list.
    try {
        client.call(BMMethod::History{10});
        ADD_FAILURE() << "history without a database";
    } catch (const BMError& error) {
        EXPECT_EQ(error.code, BMErrorCode::storageUnavailable);
    }
}

// Quarantine folders that no record names (a history emptied or deleted while the agent was
// stopped) are reported in the log and the doctor report, with their place and size, and kept.
TEST(AgentStartupThreads, QuarantineFoldersTheHistoryDoesNotNameAreReportedAndKept) {
    StartupHome fixture;
    const fs::path recorded = fixture.data / "Quarantine/op1/item1/a.cache";
    const fs::path unrecorded = fixture.data / "Quarantine/op2/item2/b.cache";
    // Two quarantine folders of 8192 bytes each; only op1 is recorded in the history.
    for (const fs::path& file : {recorded, unrecorded}) {
        fs::create_directories(file.parent_path());
        std::ofstream(file) << std::string(8192, 'q');
    }
    {
        // The store goes out of scope before the agent opens the same database file.
        OperationStore store((fixture.data / "tidora.sqlite").string());
        saveQuarantined(store, Date::now(), fixture.home / "Library/Caches/a.cache", recorded,
                        8192);
    }
    const auto reportedFolders = [&](const AgentClient& client) {
        std::vector<std::string> messages;
        for (const DoctorIssue& issue : client.call(BMMethod::Doctor{}).issues) {
            if (issue.code == "quarantine_unrecorded") messages.push_back(issue.message);
        }
        return messages;
    };
    const std::string op2 = (fixture.data / "Quarantine/op2").string();
    // The log line names the op folder followed by an opening parenthesis, which leads into its
    // size; op1 must not appear at all.
    const std::string op2Line = "quarantine folder " + op2 + " (";
    {
        AgentProcess agent(fixture.options());
        EXPECT_TRUE(fixture.log.holds(op2Line)) << fixture.log.text();
        EXPECT_FALSE(fixture.log.holds("Quarantine/op1 (")) << fixture.log.text();
        const auto messages = reportedFolders(fixture.client(agent));
        ASSERT_EQ(messages.size(), 1u);
        EXPECT_TRUE(messages[0].starts_with("The quarantine folder " + op2 + " (")) << messages[0];
    }
    // The history emptied while the agent was stopped: both folders are reported, neither goes.
    fs::resize_file(fixture.data / "tidora.sqlite", 0);
    // A zero-length database file now counts as an empty history, so op1 is unrecorded as well and
    // two folders are reported.
    AgentProcess agent(fixture.options());
    EXPECT_TRUE(
        fixture.log.holds("quarantine folder " + (fixture.data / "Quarantine/op1").string() + " ("))
        << fixture.log.text();
    EXPECT_EQ(reportedFolders(fixture.client(agent)).size(), 2u);
    EXPECT_FALSE(fixture.client(agent).call(BMMethod::Doctor{}).issues.empty());
    // Reporting deletes nothing: both files must survive.
    EXPECT_TRUE(fs::exists(recorded));
    EXPECT_TRUE(fs::exists(unrecorded));
}

TEST(AgentStartupThreads, TimersFireAfterTheirFirstDelays) {
    StartupHome fixture;
    const Date now = Date::now();
    {
        // An item quarantined a month ago, past its week in the quarantine, and a daily automatic
        // clean that is due.
        OperationStore store((fixture.data / "tidora.sqlite").string());
        const fs::path stored = fixture.data / "Quarantine/op1/item1/old.cache";
        fs::create_directories(stored.parent_path());
        std::ofstream(stored) << "old";
        // The 30-day age (-30 * 86'400 seconds) is well past the week an item stays in quarantine,
        // and a daily schedule enabled 2 days ago is due.
        saveQuarantined(store, now.addingSeconds(-30 * 86'400),
                        fixture.home / "Library/Caches/old.cache", stored, 3);
        CleaningSettings settings;
        settings.schedule = CleanSchedule::daily;
        store.saveCleaningSettings(settings);
        ScheduleStatus state;
        state.schedule = CleanSchedule::daily;
        state.enabledAt = now.addingSeconds(-2 * 86'400);
        store.saveScheduleState(state);
    }
    const fs::path cache = fixture.home / "Library/Caches/com.example.cache";
    fs::create_directories(cache);
    std::ofstream(cache / "data") << std::string(4096, 'c');
    // The advances below assume a purge first delay of 2000 ms: 1999 ms must not fire the purge,
    // and the next 1 ms must.
    const AgentTimers::Schedules schedules;
    AgentProcess agent(fixture.options());

    // The purge, schedule and cloud timers.
    constexpr std::size_t timers = 3;
    fixture.clock.advance(1999ms);
    // All three timers must be asleep on the clock before the log is checked; otherwise a purge
    // still in progress at 1999 ms could go unseen.
    fixture.clock.waitForSleepers(timers);
    EXPECT_FALSE(fixture.log.holds("purged")) << fixture.log.text();
    fixture.clock.advance(1ms);
    EXPECT_TRUE(
        fixture.log.waitFor("com.tidora[agent] notice: purged 1 expired quarantine item(s)"))
        << fixture.log.text();

    // This brings the clock to 1 ms short of the schedule timer's first delay, counted from the
    // start, since the purge's first delay has already elapsed.
    fixture.clock.advance(schedules.schedule.firstDelay - schedules.purge.firstDelay - 1ms);
    fixture.clock.waitForSleepers(timers);
    EXPECT_FALSE(fixture.log.holds("automatic clean")) << fixture.log.text();
    fixture.clock.advance(1ms);
    EXPECT_TRUE(fixture.log.waitFor("com.tidora[schedule] notice: automatic clean "))
        << fixture.log.text();
    // The cache folder made above is the automatic clean's single item, and it is removed.
    EXPECT_TRUE(fixture.log.holds(": 1 item(s)")) << fixture.log.text();
    EXPECT_FALSE(fs::exists(cache));
}

TEST(AgentStartupThreads, AnApprovalRequestIsPresentedToTheUser) {
    StartupHome fixture;
    const fs::path cache = fixture.home / "Library/Caches/com.example.cache";
    fs::create_directories(cache);
    std::ofstream(cache / "data") << "data";
    AgentProcess agent(fixture.options());
    const AgentClient client = fixture.client(agent);
    ScanOptions options;
    // Limiting the scan to app caches leaves the one cache folder as the plan's only item.
    options.categories = std::vector<CleanCategory>{CleanCategory::appCaches};
    const CleanPlan plan = client.call(BMMethod::Scan{options});
    ASSERT_EQ(plan.items.size(), 1u);
    CleanRequest request;
    request.planID = plan.id;
    request.itemIDs = {plan.items[0].id};
    request.mode = CleanMode::quarantine;
    const ApprovalRequest approval = client.call(BMMethod::RequestApproval{.request = request});

    std::unique_lock lock(fixture.openedMutex);
    // A limit only so that a fault fails the test instead of hanging it.
    fixture.openedChanged.wait_for(lock, 60s, [&] { return !fixture.opened.empty(); });
    // Exactly one address is opened: the approval id appended to the approvals address.
    EXPECT_EQ(fixture.opened, std::vector<std::string>{"tidora://approvals/" + approval.id});
}

TEST(AgentStartupThreads, ASecondAgentStopsBeforeTouchingTheDataFolder) {
    StartupHome fixture;
    AgentProcess first(fixture.options());
    const fs::path marker = fixture.home / "Library/Application Support/Brightmop";
    fs::create_directories(marker);
    // A second agent on the same home and socket must throw before any migration, so the former
    // folder made after the first start is still there afterwards.
    EXPECT_THROW(AgentProcess(fixture.options()), std::runtime_error);
    EXPECT_TRUE(fs::exists(marker));  // no migration was tried
    // The failed second start leaves the first agent serving.
    EXPECT_NO_THROW(fixture.client(first).call(BMMethod::Ping{}));
}

TEST(ApprovalPresenter, OpensTheApprovalAddressOnlyWhenItIsOne) {
    // An empty id still opens the bare approvals address, while an id containing a space or a line
    // break opens nothing.
    const struct {
        const char* id;
        std::vector<std::string> opened;
    } cases[] = {
        {"0a1b2c3d4e", {"tidora://approvals/0a1b2c3d4e"}},
        {"", {"tidora://approvals/"}},
        {"has space", {}},
        {"line\nbreak", {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.id);
        std::vector<std::string> opened;
        // The opener is passed in as a callback, so the test only records what would be opened.
        ApprovalPresenter::present(c.id, [&](const std::string& url) { opened.push_back(url); });
        EXPECT_EQ(opened, c.opened);
    }
}

TEST(CurrentAgentInfo, TheBundleIsWhatPrecedesTheFirstAppContentsMacOS) {
    const struct {
        const char* executable;
        std::optional<std::string> bundle;
    } cases[] = {
        {"/Applications/Tidora.app/Contents/MacOS/TidoraAgent",
         std::string("/Applications/Tidora.app")},
        {"/a/Outer.app/Contents/MacOS/Inner.app/Contents/MacOS/x", std::string("/a/Outer.app")},
        {"/usr/local/bin/TidoraAgent", std::nullopt},
        {"/a/Tidora.app/Contents/Resources/TidoraAgent", std::nullopt},
        {"", std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.executable);
        EXPECT_EQ(CurrentAgentInfo::bundlePath(c.executable), c.bundle);
    }
    // The team identifier and an epoch date are passed in; everything else comes from the running
    // test process.
    const AgentInfo info =
        CurrentAgentInfo::current(std::string("TEAM1"), Date::fromMicrosecondsSince1970(0));
    EXPECT_EQ(info.version, "0.1.0");
    EXPECT_EQ(info.protocolVersion, 2);
    EXPECT_EQ(info.pid, ::getpid());
    // The expected path is the resolved /proc/self/exe, so symlinks are followed.
    EXPECT_EQ(info.executablePath, fs::canonical("/proc/self/exe").string());
    EXPECT_EQ(info.teamIdentifier, std::optional<std::string>("TEAM1"));
}

}  // namespace
}  // namespace tidora
