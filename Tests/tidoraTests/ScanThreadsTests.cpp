// `tidora scan`: its options in-process, and the command run as a process against a fake agent,
// blocking and live on a terminal.

#include <gtest/gtest.h>

#include <atomic>
#include <memory>

#include "Support/Records.h"
#include "ToolHelpers.h"
#include "tidora/CommandLine.h"
#include "tidora/Scan.h"

namespace tidora {
namespace {

using cli::Scan;
using testing::FakeAgent;
using testing::keys;
using testing::lines;
using testing::planItem;
using testing::runAgainst;
using testing::runOnTerminal;

// A Scan with nothing set leaves categories unset and has no large-file threshold, and its minimum
// size is 1 byte. Setting a large-file size appends largeFiles to the default category list. The
// value "2 gb" reads as 2,000,000,000 bytes, so units are decimal, case is ignored, and a space
// may come before the unit.
TEST(ScanCommandThreads, OptionsFromTheCommandLine) {
    const auto defaults = ScanOptions::defaultCategories();
    auto withLarge = defaults;
    withLarge.push_back(CleanCategory::largeFiles);

    Scan plain;
    ScanOptions options = plain.scanOptions();
    EXPECT_FALSE(options.categories);
    EXPECT_EQ(options.minSizeBytes, 1);
    EXPECT_FALSE(options.largeFileMinBytes);

    // scanOptions does not throw here, although no category is given, because the large-file size
    // supplies the categories that --rescan-plan needs.
    Scan large;
    large.largeMinSize = "2 gb";
    large.largeOlderThan = 30;
    large.rescanPlan = "p1";
    options = large.scanOptions();
    EXPECT_EQ(options.categories, withLarge);
    EXPECT_EQ(options.largeFileMinBytes, 2'000'000'000);
    EXPECT_EQ(options.largeFileMinAgeDays, 30);
    EXPECT_EQ(options.basePlanID, "p1");

    // An explicit largeFiles category is not merged with the one the size adds, so the list holds
    // it twice.
    Scan twice;
    twice.category = {CleanCategory::largeFiles};
    twice.largeMinSize = "1GB";
    EXPECT_EQ(twice.scanOptions().categories,
              (std::vector<CleanCategory>{CleanCategory::largeFiles, CleanCategory::largeFiles}));

    // An age alone sets the age limit and leaves the byte threshold unset.
    Scan ageOnly;
    ageOnly.largeOlderThan = 7;
    EXPECT_EQ(ageOnly.scanOptions().largeFileMinAgeDays, 7);
    EXPECT_FALSE(ageOnly.scanOptions().largeFileMinBytes);
}

// Each case must throw UsageError with exactly its message. The size is checked before the rescan
// scope: ' 2XB ' with a plan still reports the size, quoted untrimmed.
TEST(ScanCommandThreads, RefusesUnreadableNegativeAndUnscopedOptions) {
    const struct {
        std::optional<std::string> size;
        std::optional<std::string> rescan;
        const char* message;
    } cases[] = {
        {"2XB", {}, "Cannot read size '2XB' (try 500MB or 2GB)"},
        {" 2XB ", "p1", "Cannot read size ' 2XB ' (try 500MB or 2GB)"},
        {"-5MB", {}, "A size cannot be negative: '-5MB' (try 500MB or 2GB)"},
        {{}, "p1", "--rescan-plan needs --category (the categories to scan again)"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.message);
        Scan command;
        command.largeMinSize = c.size;
        command.rescanPlan = c.rescan;
        try {
            command.scanOptions();
            // Reached only when scanOptions returned instead of throwing.
            ADD_FAILURE() << "accepted";
        } catch (const cli::CommandLine::UsageError& error) {
            EXPECT_EQ(std::string(error.what()), c.message);
        }
    }
}

// The plan has two pre-selected items and an installer that is not pre-selected and needs
// confirmation. It also has three skipped locations, two of which need Full Disk Access. Paths
// under the fake agent's home let the text output show them with ~.
CleanPlan samplePlan(const FakeAgent& agent) {
    const std::string home = agent.home().str();
    PlanItem review = planItem("bbbbbbbbbbbb", home + "/Downloads/big.dmg", 2'000'000'000,
                               CleanCategory::installers, false, Autonomy::confirm);
    return testing::plan(
        "plan123abc",
        {planItem("aaaaaaaaaaaa", home + "/Library/Caches/com.example", 1'500'000), review,
         planItem("cccccccccccc", "/private/var/log/x.log", 12'000, CleanCategory::logs)},
        {SkipNote{home + "/Library/Mail", "Needs Full Disk Access"},
         SkipNote{home + "/Library/Safari", "Needs Full Disk Access"},
         SkipNote{home + "/x", "Not valid UTF-8"}});
}

// Piped with no output flag, the tool prints JSON. --top 2 caps topItems at two, while itemCount
// still counts all three items.
TEST(ScanCommandThreads, JsonPayloadAndNextCommands) {
    FakeAgent agent;
    agent.reply("scan", BMResult::Plan{samplePlan(agent)});
    const auto result = runAgainst(agent, {"scan", "--top", "2"});
    EXPECT_EQ(result.status, 0);
    EXPECT_EQ(result.err, "");
    const Json document = readJson(result.out);
    // The expected keys are listed in alphabetical order.
    EXPECT_EQ(keys(document),
              (std::vector<std::string>{"createdAt", "durationSeconds", "expiresAt", "itemCount",
                                        "next", "planID", "selectedBytes", "skipped", "summary",
                                        "topItems", "totalBytes"}));
    EXPECT_EQ(document.find("planID")->string(), "plan123abc");
    EXPECT_EQ(document.find("itemCount")->integer(), 3);
    EXPECT_EQ(document.find("topItems")->array().size(), 2u);
    EXPECT_EQ(document.find("createdAt")->string(), "2025-06-15T15:06:40Z");
    std::vector<std::string> next;
    for (const Json& line : document.find("next")->array()) next.push_back(line.string());
    EXPECT_EQ(next, (std::vector<std::string>{"tidora plan plan123abc",
                                              "tidora clean --plan plan123abc --selected --dry-run",
                                              "tidora clean --plan plan123abc --selected --yes"}));

    // The blocking scan, with the options as typed.
    ASSERT_EQ(agent.methods(), (std::vector<std::string>{"scan"}));
    // With no options typed, the request carries the same values as the bare Scan in the first
    // test.
    const ScanOptions sent = agent.requests()[0].method.get<BMMethod::Scan>()->options;
    EXPECT_FALSE(sent.categories);
    EXPECT_EQ(sent.minSizeBytes, 1);
    EXPECT_FALSE(sent.largeFileMinBytes);
    EXPECT_FALSE(sent.basePlanID);
}

// Repeated --category flags append in the order typed, duplicates included. The large-file size
// adds largeFiles after all typed categories.
TEST(ScanCommandThreads, SendsCategoriesSizesAndTheRescannedPlan) {
    FakeAgent agent;
    agent.reply("scan", BMResult::Plan{samplePlan(agent)});
    const auto result = runAgainst(
        agent, {"scan", "--category", "logs", "trash", "--large-min-size", "2 gb",
                "--large-older-than", "30", "--rescan-plan", "old1", "--category", "logs"});
    EXPECT_EQ(result.status, 0);
    const ScanOptions sent = agent.requests().at(0).method.get<BMMethod::Scan>()->options;
    EXPECT_EQ(sent.categories,
              (std::vector<CleanCategory>{CleanCategory::logs, CleanCategory::trash,
                                          CleanCategory::logs, CleanCategory::largeFiles}));
    EXPECT_EQ(sent.largeFileMinBytes, 2'000'000'000);
    EXPECT_EQ(sent.largeFileMinAgeDays, 30);
    EXPECT_EQ(sent.basePlanID, "old1");
}

// --human forces text on a pipe, and LANG and TZ are pinned so number and time formats stay fixed.
// Selected sizes count only pre-selected items, so Installers shows Zero KB. Total selected is
// 1,500,000 + 12,000 = 1,512,000 bytes, printed 1.5 MB, while the total of 2,001,512,000 rounds to
// 2 GB. Only the two Full Disk Access notes are counted in the warning.
TEST(ScanCommandThreads, TextSummaryWhenPipedWithHuman) {
    FakeAgent agent;
    agent.reply("scan", BMResult::Plan{samplePlan(agent)});
    const auto result =
        runAgainst(agent, {"scan", "--human"}, {{"LANG", "en_US.UTF-8"}, {"TZ", "UTC"}});
    EXPECT_EQ(result.status, 0);
    const auto shown = lines(result.out);
    const std::vector<std::string> expected{
        "Scanning\u2026",
        "Plan plan123abc \u00b7 3 items \u00b7 2.2s \u00b7 expires Jun 15, 2025, 4:06\u202fPM",
        "",
        "  CATEGORY           ITEMS        SIZE    SELECTED",
        "  App caches             1      1.5 MB      1.5 MB",
        "  Logs                   1       12 KB       12 KB",
        "  Installers             1        2 GB     Zero KB",
        "  Total                  3        2 GB      1.5 MB",
        "",
        "Largest items ([x] = pre-selected):",
        "  [x] aaaaaaaaaaaa      1.5 MB  ~/Library/Caches/com.example",
        "  [ ] bbbbbbbbbbbb        2 GB  ~/Downloads/big.dmg  (review)",
        "  [x] cccccccccccc       12 KB  /private/var/log/x.log",
        "",
        "! 2 location(s) need Full Disk Access \u2014 run `tidora doctor --open-settings`.",
        "",
        "Next:",
        "  tidora plan plan123abc",
        "  tidora clean --plan plan123abc --selected --dry-run",
        "  tidora clean --plan plan123abc --selected --yes",
    };
    EXPECT_EQ(shown, expected);
}

// A failing agent call exits 1. In JSON the error goes to stdout with its code in snake case. In
// text, Scanning… is already on stdout before the failure and the message goes to stderr. The
// failure set by fail still answers the second run.
TEST(ScanCommandThreads, FailuresGoThroughTheErrorReport) {
    FakeAgent agent;
    agent.fail("scan", BMError(BMErrorCode::planNotFound, "No plan old1"));
    auto result =
        runAgainst(agent, {"scan", "--category", "logs", "--rescan-plan", "old1", "--json"});
    EXPECT_EQ(result.status, 1);
    EXPECT_EQ(readJson(result.out).find("error")->find("code")->string(), "plan_not_found");
    result = runAgainst(agent, {"scan", "--human"});
    EXPECT_EQ(result.status, 1);
    EXPECT_EQ(result.out, "Scanning\u2026\n");
    EXPECT_EQ(result.err, "error: No plan old1\n");
}

// Each step gets a path far too long for a status line, with 4 of 10 items measured. Only the logs
// step finds anything (1 item, 12,000 bytes), so caches end as nothing to clean. The 50% in the
// live lines matches fractionComplete, since 4 of 10 would be 40%.
ScanProgress progressOf(std::vector<std::pair<CleanCategory, ScanProgress::Status>> steps,
                        bool finished = false, std::optional<std::string> planID = std::nullopt) {
    ScanProgress progress = ScanProgress::make("scan1", Date(), {});
    for (const auto& [category, status] : steps) {
        auto step = ScanProgress::Step::make(category);
        step.status = status;
        step.currentPath = "/somewhere/very/long/path/that/does/not/fit/in/the/status/line/at/all";
        step.totalItems = 10;
        step.measuredItems = 4;
        if (category == CleanCategory::logs) {
            step.foundItems = 1;
            step.foundBytes = 12'000;
        }
        progress.steps.push_back(step);
    }
    progress.fractionComplete = 0.5;
    progress.finished = finished;
    progress.planID = std::move(planID);
    return progress;
}

// startScan answers with caches running and logs waiting. The first two polls return the same
// state, and the third finishes with a plan ID, after which the tool fetches the plan with
// getPlan. The waiting logs step prints nothing until it runs.
TEST(ScanCommandThreads, LiveDisplayOnATerminal) {
    FakeAgent agent;
    using S = ScanProgress::Status;
    agent.reply("startScan",
                BMResult::ScanProgress{progressOf(
                    {{CleanCategory::appCaches, S::running}, {CleanCategory::logs, S::waiting}})});
    // Held by a shared pointer so every copy of the handler counts the same polls.
    auto polls = std::make_shared<std::atomic<int>>(0);
    agent.on("scanProgress", [polls](const BMMethod&) {
        const int poll = ++*polls;
        if (poll == 1) {
            return BMOutcome::success(BMResult::ScanProgress{progressOf(
                {{CleanCategory::appCaches, S::done}, {CleanCategory::logs, S::running}})});
        }
        if (poll == 2) {
            return BMOutcome::success(BMResult::ScanProgress{progressOf(
                {{CleanCategory::appCaches, S::done}, {CleanCategory::logs, S::running}})});
        }
        return BMOutcome::success(BMResult::ScanProgress{
            progressOf({{CleanCategory::appCaches, S::done}, {CleanCategory::logs, S::done}}, true,
                       "plan123abc")});
    });
    agent.reply("getPlan", BMResult::Plan{samplePlan(agent)});

    // The terminal is 40 columns wide and gets no input.
    const auto result = runOnTerminal(agent, {"scan"}, {}, 40);
    EXPECT_EQ(result.status, 0) << result.err;
    EXPECT_EQ(agent.methods(),
              (std::vector<std::string>{"startScan", "scanProgress", "scanProgress", "scanProgress",
                                        "getPlan"}));

    // Each status line starts with a carriage return and the ANSI erase-line sequence, so the next
    // line overwrites it. A finished step instead ends with a newline and stays on screen.
    const std::string erase = "\r\x1b[2K";
    // Status lines are cut to 39 characters, one less than the terminal is wide.
    const std::string expectedStart =
        erase + "  \u25d0 App caches              50% 4/10  /" +  // caches running
        erase + "  \u2713 App caches             nothing to clean\n" + erase +
        "  \u25d3 Logs                    50% 4/10  /" +  // logs running
        erase +
        "  \u25d1 Logs                    50% 4/10  /" +  // still running: the spinner turns
        erase + "  \u2713 Logs                   12 KB in 1 item\n" + erase + "\n";
    // Only the start is compared, because the plan summary follows later. Unlike the piped run, no
    // Scanning… line appears.
    EXPECT_EQ(result.out.substr(0, expectedStart.size()), expectedStart);
    EXPECT_NE(result.out.find("Plan plan123abc \u00b7 3 items"), std::string::npos);
    EXPECT_EQ(result.out.find("Scanning"), std::string::npos);
}

// A finished report without a plan ID exits 1. The error shows the report's text when it is set,
// and a fixed message otherwise.
TEST(ScanCommandThreads, LiveScanThatEndsWithoutAPlanFails) {
    FakeAgent agent;
    ScanProgress failed = progressOf({}, true);
    failed.error = "The disk went away";
    agent.reply("startScan", BMResult::ScanProgress{failed});
    auto result = runOnTerminal(agent, {"scan"});
    EXPECT_EQ(result.status, 1);
    EXPECT_EQ(result.err, "error: The disk went away\n");

    agent.reply("startScan", BMResult::ScanProgress{progressOf({}, true)});
    result = runOnTerminal(agent, {"scan"});
    EXPECT_EQ(result.status, 1);
    EXPECT_EQ(result.err, "error: The scan finished without a plan\n");
}

}  // namespace
}  // namespace tidora
