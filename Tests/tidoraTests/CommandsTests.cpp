// The commands' own logic in-process: exit statuses, outcomes of approvals, option checks, pages,
// text lines. The tool as a whole is tested by running it (ToolThreadsTests.cpp).

#include <gtest/gtest.h>

#include <sstream>

#include "CaptureOutput.h"
#include "Fixtures.h"
#include "tidora/Approval.h"
#include "tidora/Automation.h"
#include "tidora/CommandLine.h"
#include "tidora/Deadline.h"
#include "tidora/Doctor.h"
#include "tidora/LiveScan.h"
#include "tidora/Output.h"
#include "tidora/Plan.h"
#include "tidora/Prompt.h"
#include "tidora/Rules.h"
#include "tidora/Safety.h"
#include "tidora/Scan.h"

namespace tidora {
namespace {

using testing::approvalRequest;
using testing::captureOutput;
using testing::operation;
using testing::planItem;

// Checks every error code: agent-unavailable and timeout give 3; confirmation-required,
// not-permitted and cloud-signed-out give 4; every other code gives 1.
TEST(Output, ExitStatusOfEveryErrorCode) {
    for (const BMErrorCode code : BMErrorCode::allCases()) {
        SCOPED_TRACE(code.raw());
        int expected = 1;
        if (code == BMErrorCode::agentUnavailable || code == BMErrorCode::timeout) expected = 3;
        if (code == BMErrorCode::confirmationRequired || code == BMErrorCode::notPermitted ||
            code == BMErrorCode::cloudSignedOut) {
            expected = 4;
        }
        EXPECT_EQ(Output::exitStatus(code), expected);
    }
}

// The envelope puts error before ok, indents with two spaces and separates keys and values with "
// : ".
TEST(Output, JsonFailureWritesTheEnvelopeWithErrorBeforeOk) {
    int status = 0;
    const std::string text = captureOutput(
        [&] { status = Output::fail(BMError(BMErrorCode::planExpired, "Plan p1 expired"), true); });
    // planExpired is not singled out, so it maps to status 1.
    EXPECT_EQ(status, 1);
    EXPECT_EQ(text, "{\n  \"error\" : {\n    \"code\" : \"plan_expired\",\n    \"message\" : \"Plan p1 expired\"\n  },\n"
                    "  \"ok\" : false\n}\n");
}

// A byte of 0xff is not valid UTF-8, so the value cannot be encoded; json() prints a fixed 79-byte
// document instead and records the failure.
TEST(Output, UnencodableValueWritesTheFixedDocument) {
    EXPECT_EQ(Output::encodingFailedDocument.size(), 79u);
    const std::string text = captureOutput([] { Output::json(std::vector<std::string>{"ok", "bad \xff byte"}); });
    EXPECT_EQ(text, std::string(Output::encodingFailedDocument) + "\n");
    EXPECT_TRUE(Output::encodingFailed());
}

// Only a completed approval that carries an operation yields it; every other status throws, and a
// message on the request replaces the default text for expired and failed but not for denied.
TEST(Approvals, OutcomeOfEachStatus) {
    const OperationSummary ran = operation("op1", false, {});
    const struct {
        ApprovalRequest request;
        std::optional<BMError> error;
    } cases[] = {
        {approvalRequest("ap1", ApprovalStatus::pending),
         BMError(BMErrorCode::confirmationRequired,
                 "Still waiting for the user to approve in Tidora. Check later: tidora approval ap1")},
        {approvalRequest("ap1", ApprovalStatus::denied, {}, "ignored"),
         BMError(BMErrorCode::notPermitted, "The user denied the request.")},
        {approvalRequest("ap1", ApprovalStatus::expired), BMError(BMErrorCode::notPermitted, "The request expired.")},
        {approvalRequest("ap1", ApprovalStatus::expired, {}, "Too late"), BMError(BMErrorCode::notPermitted, "Too late")},
        {approvalRequest("ap1", ApprovalStatus::failed), BMError(BMErrorCode::notPermitted, "The request failed.")},
        {approvalRequest("ap1", ApprovalStatus::failed, {}, "Disk full"), BMError(BMErrorCode::notPermitted, "Disk full")},
        {approvalRequest("ap1", ApprovalStatus::completed),
         BMError(BMErrorCode::internalError, "Approved, but no result recorded")},
        {approvalRequest("ap1", ApprovalStatus::completed, ran), std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.request.status.raw()) + " " + c.request.message.value_or("-"));
        try {
            const OperationSummary summary = Approvals::outcome(c.request);
            // Reaching this line means nothing was thrown, so the case must have expected success.
            EXPECT_FALSE(c.error) << "no error thrown";
            EXPECT_EQ(summary, ran);
        } catch (const BMError& error) {
            ASSERT_TRUE(c.error) << error.message;
            EXPECT_EQ(error, *c.error);
        }
    }
}

// The line gives the approval's title and status, then any message after an em dash.
TEST(Approval, LineShowsTitleStatusAndMessage) {
    EXPECT_EQ(Approval::line(approvalRequest("a", ApprovalStatus::pending)), "Clean 2 items: pending");
    EXPECT_EQ(Approval::line(approvalRequest("a", ApprovalStatus::failed, {}, "Disk full")),
              "Clean 2 items: failed \u2014 Disk full");
}

TEST(Automation, DefaultSettingsInThreeLines) {
    EXPECT_EQ(Automation::lines(AutomationSettings::default_),
              (std::vector<std::string>{"Automation: Ask me for everything else (with_approval)",
                                        "Auto-clean limit without approval: 50 GB",
                                        "Approvals require Touch ID / password: yes"}));
    // A limit of 0 prints as "Zero KB", and false prints as "no".
    EXPECT_EQ(Automation::lines({AutomationLevel::readOnly, 0, false}),
              (std::vector<std::string>{"Automation: Read only (read_only)", "Auto-clean limit without approval: Zero KB",
                                        "Approvals require Touch ID / password: no"}));
}

// The first line pads the id and tier into columns, the second is the description, and the third
// joins the paths with ", ".
TEST(Rules, ThreeLinesPerRule) {
    CleaningRule rule;
    rule.id = "user.caches";
    rule.tier = CleanTier::safe;
    rule.title = "App caches";
    rule.description = "Caches apps rebuild.";
    rule.paths = {"~/Library/Caches", "~/.cache"};
    EXPECT_EQ(Rules::text(rule), "user.caches              safe    App caches\n  Caches apps rebuild.\n"
                                 "  ~/Library/Caches, ~/.cache");
    // This id has 25 characters, one more than its column, and is not cut, so only the separating
    // space follows it; with no paths the third line is just two spaces.
    rule.id = "a.rule.id.of.twenty.four.";
    rule.tier = CleanTier::review;
    rule.paths = {};
    EXPECT_EQ(Rules::text(rule), "a.rule.id.of.twenty.four. review  App caches\n  Caches apps rebuild.\n  ");
}

TEST(SafetyCheck, VerdictLines) {
    const auto verdict = [](std::optional<std::string> canonical, PathVerdict::Decision decision) {
        PathVerdict v;
        v.input = "~/in";
        v.canonicalPath = std::move(canonical);
        v.decision = decision;
        return v;
    };
    // The invalid path has no canonical form, so the line shows the input as typed.
    PathVerdict invalid = verdict({}, PathVerdict::Decision::denied);
    invalid.input = "/a/../b";
    invalid.reason = DenialReason::invalidPath;
    invalid.rule = "Paths with '..' are not accepted";
    PathVerdict noRule = verdict("/h/x", PathVerdict::Decision::denied);
    noRule.reason = DenialReason::outsideAllowedRoots;
    PathVerdict allowed = verdict("/h/Library/Caches/x", PathVerdict::Decision::allowed);
    allowed.zone = PathZone::userLibrary;
    allowed.maxAutonomy = Autonomy::auto_;
    PathVerdict admin = verdict("/Library/Caches/x", PathVerdict::Decision::allowed);
    admin.zone = PathZone::systemLibrary;
    admin.maxAutonomy = Autonomy::confirm;
    admin.requiresPrivilege = true;
    PathVerdict missing = verdict("/y", PathVerdict::Decision::allowed);

    // Denied lines show the reason code and the rule, and a missing rule leaves a trailing space;
    // allowed lines show zone and autonomy, "-" for each one missing, and "needs admin" when
    // privilege is required.
    EXPECT_EQ(Safety::Check::line(invalid), "DENY   /a/../b  [invalid_path] Paths with '..' are not accepted");
    EXPECT_EQ(Safety::Check::line(noRule), "DENY   /h/x  [outside_allowed_roots] ");
    EXPECT_EQ(Safety::Check::line(allowed), "ALLOW  /h/Library/Caches/x  [user_library, auto]");
    EXPECT_EQ(Safety::Check::line(admin), "ALLOW  /Library/Caches/x  [system_library, confirm \u00b7 needs admin]");
    EXPECT_EQ(Safety::Check::line(missing), "ALLOW  /y  [-, -]");
}

// The CLI's own full disk access is denied in every payload and never changes the result; only
// reachability, ok and the agent's permission state do.
TEST(Doctor, ExitStatusFollowsTheAgentsReportOnly) {
    const auto payload = [](bool reachable, bool ok, std::optional<PermissionState> access) {
        Doctor::Payload p;
        p.agent.reachable = reachable;
        p.ok = ok;
        if (access) p.permissions = PermissionReport{*access, {}};
        p.cli.fullDiskAccess = PermissionState::denied;
        return p;
    };
    // Unreachable gives 3; denied access gives 4 whatever ok says; otherwise not ok gives 1, and
    // ok gives 0 with access unknown or granted.
    EXPECT_EQ(Doctor::exitStatus(payload(false, false, {})), 3);
    EXPECT_EQ(Doctor::exitStatus(payload(true, true, PermissionState::denied)), 4);
    EXPECT_EQ(Doctor::exitStatus(payload(true, false, PermissionState::denied)), 4);
    EXPECT_EQ(Doctor::exitStatus(payload(true, false, PermissionState::unknown)), 1);
    EXPECT_EQ(Doctor::exitStatus(payload(true, true, PermissionState::unknown)), 0);
    EXPECT_EQ(Doctor::exitStatus(payload(true, true, PermissionState::granted)), 0);
}

// Yes means y or yes in any case, padded with spaces, tabs, CR, no-break or ideographic spaces,
// with or without a newline; only the first line counts, so "\nyes\n" and empty input both mean
// no.
TEST(Prompt, OnlyYOrYesMeanYes) {
    const struct {
        const char* input;
        bool yes;
    } cases[] = {
        {"y\n", true},          {"Y\n", true},    {"yes\n", true},  {"YES\n", true},   {" \tYes \t\n", true},
        {"yes\r\n", true},      {"y", true},      {"\n", false},    {"n\n", false},    {"no\n", false},
        {"yep\n", false},       {"ye s\n", false}, {"", false},     {"\nyes\n", false}, {"\u00a0y\u3000\n", true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.input);
        std::istringstream in(c.input);
        std::ostringstream out;
        EXPECT_EQ(Prompt::confirm("Continue?", in, out), c.yes);
        // The question is always written with " [y/N] " appended and no newline.
        EXPECT_EQ(out.str(), "Continue? [y/N] ");
    }
}

TEST(Plan, PagesTheFilteredItemsInPlanOrder) {
    std::vector<PlanItem> items;
    // Ten 1-byte items alternate between logs (even) and trash (odd), and the first six are
    // selected.
    for (int i = 0; i < 10; ++i) {
        items.push_back(planItem("i" + std::to_string(i), "/x/" + std::to_string(i), 1,
                                 i % 2 == 0 ? CleanCategory::logs : CleanCategory::trash, i < 6));
    }
    const CleanPlan fetched = testing::plan("p1", items);
    const auto ids = [](const Plan::Payload& payload) {
        std::string text;
        for (const auto& item : payload.items) text += item.id + " ";
        return text;
    };
    // A negative offset is shown as 0; an offset at or past the end is shown as given but yields
    // no items; a limit of zero or less yields none; selected logs are i0, i2 and i4, so the total
    // is 3, since total counts the filtered items and not the page.
    const struct {
        std::vector<CleanCategory> category;
        bool selected;
        std::int64_t limit;
        std::int64_t offset;
        std::int64_t total;
        std::int64_t shownOffset;
        const char* ids;
    } cases[] = {
        {{}, false, 200, 0, 10, 0, "i0 i1 i2 i3 i4 i5 i6 i7 i8 i9 "},
        {{}, false, 3, 8, 10, 8, "i8 i9 "},
        {{}, false, 3, -4, 10, 0, "i0 i1 i2 "},
        {{}, false, 3, 10, 10, 10, ""},
        {{}, false, 0, 2, 10, 2, ""},
        {{}, false, -1, 0, 10, 0, ""},
        {{CleanCategory::logs}, true, 200, 0, 3, 0, "i0 i2 i4 "},
        {{CleanCategory::logs, CleanCategory::trash}, false, 2, 1, 10, 1, "i1 i2 "},
        {{}, false, 5, std::numeric_limits<std::int64_t>::max(), 10, std::numeric_limits<std::int64_t>::max(), ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.limit) + " from " + std::to_string(c.offset));
        Plan command;
        command.category = c.category;
        command.selected = c.selected;
        command.limit = c.limit;
        command.offset = c.offset;
        const Plan::Payload payload = command.page(fetched);
        EXPECT_EQ(payload.total, c.total);
        EXPECT_EQ(payload.offset, c.shownOffset);
        EXPECT_EQ(ids(payload), c.ids);
    }
}

// Items are grouped under category headings, with Logs first here even though trash comes first in
// the page, and paths under HOME are shown with "~"; 12 total minus offset 3 minus 3 shown leaves
// 6 more, starting at offset 6.
TEST(Plan, TextGroupsByCategoryAndCountsWhatRemains) {
    ::setenv("HOME", "/home/u", 1);
    Plan::Payload page{"p1", Date(), 12, 3,
                       {planItem("t1", "/home/u/.Trash/a", 1000, CleanCategory::trash),
                        planItem("l1", "/var/log/b", 2000, CleanCategory::logs),
                        planItem("t2", "/home/u/.Trash/c", 3000, CleanCategory::trash)}};
    EXPECT_EQ(captureOutput([&] { Plan::printPage(page); }),
              "Logs:\n"
              "  [x] l1        2 KB  /var/log/b\n"
              "Trash:\n"
              "  [x] t1        1 KB  ~/.Trash/a\n"
              "  [x] t2        3 KB  ~/.Trash/c\n"
              "\n"
              "\u2026 6 more (use --offset 6)\n");
    // An empty page leaves 12 − 3 = 9 more at offset 3; at offset 12 nothing remains and nothing
    // is printed.
    page.items.clear();
    EXPECT_EQ(captureOutput([&] { Plan::printPage(page); }), "\n\u2026 9 more (use --offset 3)\n");
    page.offset = 12;
    EXPECT_EQ(captureOutput([&] { Plan::printPage(page); }), "");
}

TEST(Scan, OptionsFromTheCommandLine) {
    const auto defaults = ScanOptions::defaultCategories();
    auto withLarge = defaults;
    withLarge.push_back(CleanCategory::largeFiles);

    Scan plain;
    ScanOptions options = plain.scanOptions();
    // Without options, categories are left unset, the minimum size is 1 byte and no large-file
    // size is set.
    EXPECT_FALSE(options.categories);
    EXPECT_EQ(options.minSizeBytes, 1);
    EXPECT_FALSE(options.largeFileMinBytes);

    Scan large;
    large.largeMinSize = "2 gb";
    large.largeOlderThan = 30;
    large.rescanPlan = "p1";
    // Any large-file option appends largeFiles to the default categories, and "2 gb" reads as
    // 2,000,000,000 bytes despite the space and the lowercase.
    options = large.scanOptions();
    EXPECT_EQ(options.categories, withLarge);
    EXPECT_EQ(options.largeFileMinBytes, 2'000'000'000);
    EXPECT_EQ(options.largeFileMinAgeDays, 30);
    EXPECT_EQ(options.basePlanID, "p1");

    Scan twice;
    twice.category = {CleanCategory::largeFiles};
    twice.largeMinSize = "1GB";
    // When a category is given, largeFiles is appended again, even if it is already in the list.
    EXPECT_EQ(twice.scanOptions().categories,
              (std::vector<CleanCategory>{CleanCategory::largeFiles, CleanCategory::largeFiles}));

    Scan ageOnly;
    ageOnly.largeOlderThan = 7;
    EXPECT_EQ(ageOnly.scanOptions().largeFileMinAgeDays, 7);
    // An age alone sets the age and still leaves the size unset.
    EXPECT_FALSE(ageOnly.scanOptions().largeFileMinBytes);
}

TEST(Scan, RefusesUnreadableNegativeAndUnscopedOptions) {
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
    // Unreadable sizes are quoted exactly as typed, spaces included; the second case also lacks
    // --category, yet the size error is the one reported.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.message);
        Scan command;
        command.largeMinSize = c.size;
        command.rescanPlan = c.rescan;
        try {
            command.scanOptions();
            ADD_FAILURE() << "accepted";
        } catch (const CommandLine::UsageError& error) {
            EXPECT_EQ(std::string(error.what()), c.message);
        }
    }
}

// make keeps at most the given number of top items, none for zero or a negative count, and names
// three follow-up commands built from the plan id.
TEST(Scan, PayloadTakesTheTopItemsAndNamesTheNextCommands) {
    const CleanPlan fetched = testing::plan("p9", {planItem("a", "/a", 3), planItem("b", "/b", 2), planItem("c", "/c", 1)});
    EXPECT_EQ(Scan::Payload::make(fetched, 2).topItems.size(), 2u);
    EXPECT_EQ(Scan::Payload::make(fetched, 20).topItems.size(), 3u);
    EXPECT_TRUE(Scan::Payload::make(fetched, 0).topItems.empty());
    EXPECT_TRUE(Scan::Payload::make(fetched, -3).topItems.empty());
    EXPECT_EQ(Scan::Payload::make(fetched, 1).next,
              (std::vector<std::string>{"tidora plan p9", "tidora clean --plan p9 --selected --dry-run",
                                        "tidora clean --plan p9 --selected --yes"}));
}

TEST(LiveScan, FinishedAndStatusLines) {
    ::setenv("HOME", "/home/u", 1);
    auto step = ScanProgress::Step::make(CleanCategory::appCaches);
    step.status = ScanProgress::Status::done;
    // The category name is padded to a column; zero items prints "nothing to clean", and one item
    // uses the singular.
    EXPECT_EQ(LiveScan::finishedLine(step), "  \u2713 App caches             nothing to clean");
    step.foundItems = 1;
    step.foundBytes = 2'000'000;
    EXPECT_EQ(LiveScan::finishedLine(step), "  \u2713 App caches             2 MB in 1 item");
    step.foundItems = 3;
    EXPECT_EQ(LiveScan::finishedLine(step), "  \u2713 App caches             2 MB in 3 items");

    ScanProgress progress;
    progress.fractionComplete = 0.125;
    auto running = ScanProgress::Step::make(CleanCategory::projectArtifacts);
    running.status = ScanProgress::Status::running;
    running.currentPath = "/home/u/src/app/node_modules";
    running.totalItems = 12;
    running.measuredItems = 5;
    // 0.125 is shown as 13%, followed by measured/total items and the current path shortened with
    // "~"; the third argument selects the spinner glyph.
    EXPECT_EQ(LiveScan::statusLine(progress, running, 5, 100),
              "  \u25d3 Project build files     13% 5/12  ~/src/app/node_modules");
    running.totalItems = 0;
    running.currentPath.reset();
    progress.fractionComplete = std::nan("");
    const std::string located = LiveScan::statusLine(progress, running, 0, 100);
    // With no total, no path and a NaN fraction, the line shows 0% and the category's scan
    // location instead.
    EXPECT_EQ(located, "  \u25d0 Project build files      0%  " + std::string(CleanCategory(CleanCategory::projectArtifacts).scanLocation()));
    // A width of 21 cuts the line short.
    EXPECT_EQ(LiveScan::statusLine(progress, running, 2, 21), "  \u25d1 Project build fi");
}

TEST(Deadline, SecondsLeftRoundUpAndFarDeadlinesAreNeverReached) {
    const auto now = Deadline::Clock::now();
    const Deadline soon = Deadline::after(90, now);
    EXPECT_EQ(soon.secondsLeft(now), 90);
    // At 30.5 s, 59.5 s remain, which rounds up to 60; at 89.001 s, 0.999 s remains, which rounds
    // up to 1.
    EXPECT_EQ(soon.secondsLeft(now + std::chrono::milliseconds(30'500)), 60);
    EXPECT_EQ(soon.secondsLeft(now + std::chrono::milliseconds(89'001)), 1);
    EXPECT_TRUE(soon.reached(now + std::chrono::seconds(90)));
    EXPECT_TRUE(Deadline::after(0, now).reached(now));
    // A deadline of zero or negative seconds counts as reached at once.
    EXPECT_TRUE(Deadline::after(-5, now).reached(now));
    // A deadline of INT64 max seconds is not reached even a century later, and it still reports
    // more than 60 seconds left.
    const Deadline never = Deadline::after(std::numeric_limits<std::int64_t>::max(), now);
    EXPECT_FALSE(never.reached(now + std::chrono::hours(24 * 365 * 100)));
    EXPECT_GT(never.secondsLeft(now), 60);
}

}  // namespace
}  // namespace tidora
