// The text forms of the listing commands in-process: the apps table and its filter and sorts, the
// usage bars, history, undo, quarantine, rules, learning and cloud lines.

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <limits>

#include "Fixtures.h"
#include "tidora/Apps.h"
#include "tidora/Cloud.h"
#include "tidora/Format.h"
#include "tidora/History.h"
#include "tidora/Learning.h"
#include "tidora/Prefs.h"
#include "tidora/Quarantine.h"
#include "tidora/Undo.h"
#include "tidora/Usage.h"

namespace tidora {
namespace {

using testing::operation;
using testing::operationItem;

// Every relative time in these tests is counted back from this fixed instant.
const Date now = Date::fromSecondsSince1970(1'750'000'000);
// Seconds in a day, for turning day counts into offsets.
constexpr double day = 86'400;

// Paths under /Users/a are shown with "~".
void homeIsUsersA() { ::setenv("HOME", "/Users/a", 1); }

// Builds an app under /Applications with a bundle ID from its name; daysAgo sets lastUsed that
// many days before now, and an empty daysAgo leaves it unset, as for an app with no recorded use.
InstalledApp app(std::string name, std::optional<std::int64_t> size, std::optional<double> daysAgo, bool running = false) {
    InstalledApp a;
    a.bundleID = "com.example." + name;
    a.name = std::move(name);
    a.version = "1.0";
    a.path = "/Applications/" + a.name + ".app";
    a.sizeBytes = size;
    if (daysAgo) a.lastUsed = now.addingSeconds(-*daysAgo * day);
    a.isRunning = running;
    a.canUninstall = true;
    return a;
}

// Joins the names with single spaces, giving an empty string when no app is left.
std::string names(const std::vector<InstalledApp>& apps) {
    std::string text;
    for (const auto& a : apps) text += (text.empty() ? "" : " ") + a.name;
    return text;
}

// LC_ALL and LC_TIME are unset first because either would take precedence over LANG for time
// formats; LANG is unset at the end so later tests do not inherit the German locale.
TEST(Format, DatesWithoutTimeFollowTheLocale) {
    const Date noon = Date::fromSecondsSince1970(1'748'779'200);  // 2025-06-01 12:00 UTC, that day in every zone
    ::unsetenv("LC_ALL");
    ::unsetenv("LC_TIME");
    ::setenv("LANG", "C", 1);
    EXPECT_EQ(Format::date(noon), "Jun 1, 2025");
    ::setenv("LANG", "de_DE.UTF-8", 1);
    EXPECT_EQ(Format::date(noon), "01.06.2025");
    ::unsetenv("LANG");
}

// Apps::arrange filters by the unused-days cutoff first and then sorts stably, so apps that
// compare equal keep the order the agent listed them in.
TEST(Apps, FilterAndSortKeepTheAgentsOrderForTies) {
    // Old, Recent and Edge were last used 31, 29 and exactly 30 days ago; Never and Twin have no
    // record; Busy is running and idle for 400 days.
    const std::vector<InstalledApp> listed{
        app("Old", 5'000, 31),  app("Recent", 9'000, 29), app("Never", std::nullopt, std::nullopt),
        app("Busy", 7'000, 400, true), app("Edge", 5'000, 30), app("Twin", 9'000, std::nullopt),
    };
    // With a 30-day cutoff an app passes when its last use falls before now minus 30 days or it
    // has no record, and a cutoff of 0 or -1 days lets every idle app through, Recent included.
    // The largest day count drops every app, those with no record too. Size sorts descending with
    // unknown sizes last, so Recent stays ahead of Twin at 9,000 bytes; last use sorts oldest
    // first with no record ahead of all.
    const struct {
        const char* name;
        Apps::Sort sort;
        std::optional<std::int64_t> unusedDays;
        const char* expected;
    } cases[] = {
        {"agent order", Apps::Sort::name, std::nullopt, "Old Recent Never Busy Edge Twin"},
        // Exactly 30 days ago is not strictly before the cutoff; running apps never pass.
        {"unused 30 days", Apps::Sort::name, 30, "Old Never Twin"},
        {"unused 0 days", Apps::Sort::name, 0, "Old Recent Never Edge Twin"},
        {"unused -1 days", Apps::Sort::name, -1, "Old Recent Never Edge Twin"},
        {"unused for ever", Apps::Sort::name, std::numeric_limits<std::int64_t>::max(), ""},
        {"by size, ties stable, no size last", Apps::Sort::size, std::nullopt, "Recent Twin Busy Old Edge Never"},
        {"by last use, no record first", Apps::Sort::lastUsed, std::nullopt, "Never Twin Busy Old Edge Recent"},
        {"filtered then sorted", Apps::Sort::size, 30, "Twin Old Never"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(names(Apps::arrange(listed, c.sort, c.unusedDays, now)), c.expected);
    }
}

// Apps::row cuts the name to 30 characters and the version to 12, counting characters rather than
// bytes, so thirteen two-byte é keep twelve and the joined emoji sequence stays whole. Sizes use
// thousand-based units, 1,230,000,000 bytes giving 1.23 GB.
TEST(Apps, TableColumnsCutNamesAndVersionsByCharacter) {
    InstalledApp plain = app("Safari", 1'230'000'000, std::nullopt);
    InstalledApp everything = app("ABCDEFGHIJKLMNOPQRSTUVWXYZabcde", std::nullopt, std::nullopt, true);
    everything.version = "1.2.3-beta.45678";
    everything.isAppStore = true;
    everything.canUninstall = false;
    InstalledApp composed = app(std::string(29, 'x') + "e\u0301!", 999, std::nullopt);
    composed.version.reset();
    composed.canUninstall = false;
    InstalledApp wide = app("\U0001F468\u200D\U0001F469\u200D\U0001F467 Family", 12'000, std::nullopt);
    wide.version = "\u00e9\u00e9\u00e9\u00e9\u00e9\u00e9\u00e9\u00e9\u00e9\u00e9\u00e9\u00e9\u00e9";

    // A running app shows 'now' as last use even with no record; notes join running, App Store and
    // can't uninstall with commas; a missing size or version prints '-'.
    const struct {
        const InstalledApp* app;
        std::string row;
    } cases[] = {
        {&plain, "  Safari                         1.0             1.23 GB  unknown        "},
        {&everything,
         "  ABCDEFGHIJKLMNOPQRSTUVWXYZabcd 1.2.3-beta.4          -  now            running, App Store, can't uninstall"},
        // A letter and its combining accent are one character: the 31st character is cut.
        {&composed, "  " + std::string(29, 'x') + "e\u0301 -             999 bytes  unknown        can't uninstall"},
        {&wide,
         "  \U0001F468\u200D\U0001F469\u200D\U0001F467 Family                       "
         "\u00e9\u00e9\u00e9\u00e9\u00e9\u00e9\u00e9\u00e9\u00e9\u00e9\u00e9\u00e9      12 KB  unknown        "},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.app->name);
        EXPECT_EQ(Apps::row(*c.app), c.row);
    }

    InstalledApp used = app("Notes", 1, 3);
    // A used app prints its last-use date from Format::date padded to 14 characters, then one
    // space and empty notes; a size of 1 is written in the singular.
    EXPECT_EQ(Apps::row(used), "  Notes                          1.0              1 byte  " +
                                   Format::padRight(Format::date(*used.lastUsed), 14) + " ");
    EXPECT_EQ(Apps::header(), "  NAME                           VERSION            SIZE  LAST USED      NOTES");
}

// Apps::footer counts apps as 'N apps' even for one, sums only the known sizes when its flag is
// set and omits the total otherwise.
TEST(Apps, FooterCountsAppsAndAddsTheMeasuredSizes) {
    EXPECT_EQ(Apps::footer({}, true), "0 apps \u00b7 Zero KB");
    EXPECT_EQ(Apps::footer({}, false), "0 apps");
    EXPECT_EQ(Apps::footer({app("A", 1'500'000, {})}, true), "1 apps \u00b7 1.5 MB");
    // 1,000 plus 2,000 bytes, with B's unknown size skipped, gives 3 KB.
    EXPECT_EQ(Apps::footer({app("A", 1'000, {}), app("B", {}, {}), app("C", 2'000, {})}, true),
              "3 apps \u00b7 3 KB");
    // Adding 5 to the largest 64-bit size still prints that size's total, so the sum does not wrap
    // into a negative number.
    EXPECT_EQ(Apps::footer({app("A", std::numeric_limits<std::int64_t>::max(), {}), app("B", 5, {})}, true),
              "2 apps \u00b7 9,223.37 PB");
}

// A bar has round(child / total × 30) blocks: 50 of 100 gives 15, 1 of 60 gives exactly 0.5 and
// rounds to 1, while 1 of 61 stays below half a block.
TEST(Usage, BarsShowEachChildsShareInThirtyBlocks) {
    const struct {
        std::int64_t child;
        std::int64_t total;
        std::size_t blocks;
    } cases[] = {
        {100, 100, 30},
        {50, 100, 15},
        {1, 60, 1},   // 0.5 of a block rounds up
        {1, 61, 0},   // under 1/60 of the folder
        {0, 100, 0},
        {7, 0, 0},    // an empty folder gives no bars
        {7, -5, 0},
        {-5, 100, 0},  // below zero: no bar rather than a negative count
        {std::numeric_limits<std::int64_t>::max(), 1, 30},  // larger than its folder: the column's width
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.child) + " of " + std::to_string(c.total));
        std::string expected;
        for (std::size_t i = 0; i < c.blocks; ++i) expected += "\u2588";
        EXPECT_EQ(Usage::bar(c.child, c.total), expected);
    }
}

// Builds a node under /Users/a with three files; directory and isProtected decide the trailing
// slash and the '(protected)' mark.
UsageNode node(std::string name, std::int64_t size, bool directory = true, bool isProtected = false) {
    UsageNode n;
    n.name = name;
    n.path = "/Users/a/" + name;
    n.sizeBytes = size;
    n.fileCount = 3;
    n.isDirectory = directory;
    n.isProtected = isProtected;
    return n;
}

// Usage::lines prints the folder with ~ for the home, its size and raw file count, a blank line,
// then one line per child in the given order with its size right-aligned, its bar padded to 30
// blocks and its name. 30,000,000 of 60,000,000 gives 15 blocks, 29,988,000 gives 14.994 and also
// rounds to 15, and 12,000 gives none.
TEST(Usage, FolderLineThenChildrenWithBarsAndTheRest) {
    homeIsUsersA();
    UsageNode folder = node("Projects", 60'000'000);
    folder.fileCount = 1'234;
    folder.children = std::vector<UsageNode>{node("big", 30'000'000), node("notes.txt", 12'000, false),
                                             node("Secret", 29'988'000, true, true)};
    const std::vector<std::string> all = Usage::lines(folder, 25);
    EXPECT_EQ(all, (std::vector<std::string>{
                       "~/Projects  60 MB  (1234 files)",
                       "",
                       "       30 MB  \u2588\u2588\u2588\u2588\u2588\u2588\u2588\u2588\u2588\u2588\u2588\u2588\u2588\u2588\u2588"
                       "                 big/",
                       "       12 KB                                  notes.txt",
                       "       30 MB  \u2588\u2588\u2588\u2588\u2588\u2588\u2588\u2588\u2588\u2588\u2588\u2588\u2588\u2588\u2588"
                       "                 Secret/  (protected)",
                   }));

    // A top count of 0 or below is treated as 1: one child is shown and the rest are summed up as
    // '… 2 more'.
    for (const std::int64_t top : {std::int64_t{0}, std::int64_t{-3}, std::int64_t{1}}) {
        SCOPED_TRACE(top);
        const auto lines = Usage::lines(folder, top);
        ASSERT_EQ(lines.size(), 4u);
        EXPECT_EQ(lines[3], "  \u2026 2 more");
        EXPECT_EQ(Usage::shown(folder, top).children->size(), 1u);
    }
    EXPECT_EQ(Usage::lines(folder, 3).size(), 5u) << "every child shown, no more line";
    // When top is not below the child count, shown returns the folder unchanged.
    EXPECT_EQ(Usage::shown(folder, 25), folder);

    // Only the top level is cut; a node without a children list stays without one.
    UsageNode nested = folder;
    (*nested.children)[0].children = std::vector<UsageNode>{node("a", 1), node("b", 1)};
    EXPECT_EQ((*Usage::shown(nested, 1).children)[0].children->size(), 2u);
    EXPECT_FALSE(Usage::shown(node("file", 5, false), 1).children.has_value());

    // A protected folder lists none of its children, only a notice below its heading.
    folder.isProtected = true;
    EXPECT_EQ(Usage::lines(folder, 25), (std::vector<std::string>{"~/Projects  60 MB  (1234 files)", "",
                                                                    "  protected \u2014 contents are not listed"}));
}

// Sets the actor kind, whose name opens the part of the line after the date.
OperationSummary historyOperation(const std::string& id, ClientKind kind, std::vector<OperationItem> items) {
    OperationSummary summary = operation(id, false, std::move(items));
    summary.actor.kind = kind;
    return summary;
}

// History::line sums each operation: done stored items count as quarantined, trashed or to cloud,
// deleted or purged items as freed, failed and restored items by number, skipped items only in the
// item count. The undo hint appears while a done stored item remains; op1 only deleted and op3 is
// wholly restored, so neither gets one, and op3 reads 'undone'.
TEST(History, LinesSumUpEachOperation) {
    const auto stored = [](ItemAction action, std::int64_t size, ItemStatus status = ItemStatus::done) {
        return operationItem("/x/" + std::to_string(size), size, action, status, {}, "/stored");
    };
    // The date comes from Format::dateTime itself, so the cases check only what follows it.
    const std::string date = Format::dateTime(Date::fromSecondsSince1970(1'750'000'000));
    const struct {
        OperationSummary summary;
        std::string tail;
    } cases[] = {
        {historyOperation("op1", ClientKind::cli, {operationItem("/x", 1'000, ItemAction::delete_, ItemStatus::done)}),
         "cli   1 items \u00b7 freed 1 KB"},
        {historyOperation("op2", ClientKind::schedule,
                          {stored(ItemAction::quarantine, 2'000), stored(ItemAction::trash, 3'000),
                           stored(ItemAction::cloud, 4'000),
                           operationItem("/f", 5, ItemAction::delete_, ItemStatus::failed, "busy")}),
         "schedule  4 items \u00b7 quarantined 2 KB \u00b7 trashed 3 KB \u00b7 to cloud 4 KB \u00b7 1 failed  "
         "\u21a9 tidora undo op2"},
        {historyOperation("op3", ClientKind::app,
                          {stored(ItemAction::quarantine, 1, ItemStatus::restored),
                           stored(ItemAction::trash, 2, ItemStatus::restored)}),
         "app   2 items \u00b7 undone"},
        {historyOperation("op4", ClientKind::mcp,
                          {stored(ItemAction::quarantine, 1, ItemStatus::restored),
                           stored(ItemAction::quarantine, 2, ItemStatus::restored),
                           operationItem("/p", 3'000, ItemAction::quarantine, ItemStatus::purged),
                           stored(ItemAction::trash, 4'000), operationItem("/s", 5, ItemAction::trash, ItemStatus::skipped)}),
         "mcp   5 items \u00b7 freed 3 KB \u00b7 trashed 4 KB \u00b7 2 restored  \u21a9 tidora undo op4"},
        {historyOperation("op5", ClientKind::drive, {}), "drive  0 items"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.summary.id);
        EXPECT_EQ(History::line(c.summary), c.summary.id + "  " + date + "  " + c.tail);
    }
}

// History::detail opens with the id, date and actor as kind:name, then one line per item with
// action, status, size and path; a path under the home gains ~ but the home itself stays whole,
// and a failure's message follows an em dash.
TEST(History, DetailListsEveryItemWithItsStatus) {
    homeIsUsersA();
    const OperationSummary summary = operation(
        "op1", false,
        {operationItem("/Users/a/Library/Caches/x", 1'500'000, ItemAction::quarantine, ItemStatus::done, {}, "/q"),
         operationItem("/Users/a", 12'000, ItemAction::trash, ItemStatus::wouldClean),
         operationItem("/opt/y", 5, ItemAction::delete_, ItemStatus::failed, "Permission denied")});
    EXPECT_EQ(History::detail(summary),
              (std::vector<std::string>{
                  "Operation op1 \u00b7 " + Format::dateTime(summary.createdAt) + " \u00b7 by cli:tidora",
                  "  quarantine done          1.5 MB  ~/Library/Caches/x",
                  "  trash      would_clean      12 KB  /Users/a",
                  "  delete     failed       5 bytes  /opt/y \u2014 Permission denied",
              }));
}

// Undo::lines counts and lists only restored items; an item still in place with a message is
// reported with '!', while a delete and an item with no message are left out.
TEST(Undo, ListsWhatCameBackAndWhatStayed) {
    homeIsUsersA();
    const OperationSummary summary = operation(
        "op1", false,
        {operationItem("/Users/a/Documents/a", 1, ItemAction::quarantine, ItemStatus::restored),
         operationItem("/Users/a/b", 2, ItemAction::trash, ItemStatus::done, "Something already exists at the original location",
                       "/Users/a/.Trash/b"),
         operationItem("/c", 3, ItemAction::delete_, ItemStatus::done, "deleted"),
         operationItem("/d", 4, ItemAction::quarantine, ItemStatus::done, {}, "/q/d")});
    EXPECT_EQ(Undo::lines(summary),
              (std::vector<std::string>{"Restored 1 item(s):", "  ~/Documents/a",
                                        "  ! ~/b: Something already exists at the original location"}));
    // An empty operation still prints the count line.
    EXPECT_EQ(Undo::lines(operation("op2", false, {})), (std::vector<std::string>{"Restored 0 item(s):"}));
}

// Quarantine::lines heads the list with the total, 2,000,000,000 plus two 5,000,000-byte items
// making 2.01 GB, then sorts largest first, keeping op1 ahead of op3 at the equal size.
TEST(Quarantine, LargestFirstWithTheAgentsOrderForTies) {
    homeIsUsersA();
    const auto item = [](const std::string& op, const std::string& path, std::int64_t size) {
        return QuarantinedItem{op, "i", path, CleanCategory::logs, size, now, now.addingSeconds(7 * day)};
    };
    const std::string until = Format::padRight(Format::date(now.addingSeconds(7 * day)), 12);
    EXPECT_EQ(Quarantine::lines({item("op1", "/Users/a/one", 5'000'000), item("op2", "/two", 2'000'000'000),
                                 item("op3", "/Users/a/three", 5'000'000)}),
              (std::vector<std::string>{
                  "2.01 GB in 3 item(s)",
                  "",
                  "        2 GB  until " + until + "  op op2  /two",
                  "        5 MB  until " + until + "  op op1  ~/one",
                  "        5 MB  until " + until + "  op op3  ~/three",
              }));
    // One byte is written in the singular, and an empty quarantine gives one message line.
    EXPECT_EQ(Quarantine::lines({item("op1", "/x", 1)}).front(), "1 byte in 1 item(s)");
    EXPECT_EQ(Quarantine::lines({}), (std::vector<std::string>{"Quarantine is empty."}));
}

// Rule lines show the id, the action padded to one width and the path with ~; /Users/ab is left
// alone because the home must end at a path boundary. A note follows an em dash, even an empty
// one, while no note adds nothing.
TEST(Prefs, RuleLinesAndConfirmations) {
    homeIsUsersA();
    const auto rule = [](std::string id, PreferenceAction action, std::string path, std::optional<std::string> note) {
        return UserPreference{std::move(id), std::move(path), action, now, std::move(note)};
    };
    EXPECT_EQ(Prefs::List::lines({rule("ab12cd34", PreferenceAction::never, "/Users/a/Library/Caches/X", {}),
                                  rule("ef56ab78", PreferenceAction::always, "/Users/ab/Documents", "old stuff"),
                                  rule("00000000", PreferenceAction::never, "/Users/a", "")}),
              (std::vector<std::string>{"ab12cd34  never   ~/Library/Caches/X",
                                        "ef56ab78  always  /Users/ab/Documents  \u2014 old stuff",
                                        "00000000  never   /Users/a  \u2014 "}));
    EXPECT_EQ(Prefs::List::lines({}),
              (std::vector<std::string>{"No rules yet. Add one: tidora prefs add never ~/Library/Caches/SomeApp"}));
    EXPECT_EQ(Prefs::Add::line(rule("ab12cd34", PreferenceAction::always, "/Users/a/Downloads/old", "why")),
              "Rule ab12cd34: always clean ~/Downloads/old");
}

TEST(Learning, PercentRoundsHalvesAwayFromZero) {
    const struct {
        double confidence;
        const char* text;
    } cases[] = {
        {0.125, "13"},  {0.625, "63"}, {1.0, "100"}, {0.285, "28"}, {0.0, "0"}, {-0.004, "0"}, {-0.02, "-2"},
        {std::nan(""), "?"}, {std::numeric_limits<double>::infinity(), "?"}, {1e300, "?"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.confidence);
        EXPECT_EQ(Learning::percent(c.confidence), c.text);
    }
}

// CLEAN, KEEP and UNDO are six characters wide and WANTS seven; a value that fills or exceeds its
// column is printed whole and runs into the next, as 123456 does into 7 and 12345600% into odd.
TEST(Learning, ColumnsFillUpAndOverflowWhole) {
    const auto pattern = [](std::string key, std::int64_t cleaned, std::int64_t kept, std::int64_t restored, double confidence) {
        return LearnedPattern{std::move(key), "rule", "/x", cleaned, kept, restored, confidence, now};
    };
    EXPECT_EQ(Learning::lines({pattern("library/caches/com.x", 3, 1, 0, 0.625), pattern("big", 123'456, 7, 100'000, 1.0),
                               pattern("odd", 0, 0, 0, 123'456.0)},
                              std::nullopt),
              (std::vector<std::string>{"  CLEAN KEEP  UNDO  WANTS  PATTERN",
                                        "  3     1     0     63%    library/caches/com.x",
                                        "  1234567     100000100%   big",
                                        "  0     0     0     12345600%odd"}));
    // A forgotten key is announced with a blank line before the rest, even when the key is empty;
    // std::nullopt means nothing was forgotten.
    EXPECT_EQ(Learning::lines({}, "logs/*"),
              (std::vector<std::string>{"Forgot logs/*.", "",
                                        "Nothing learned yet \u2014 Tidora learns from what you clean, keep and restore."}));
    EXPECT_EQ(Learning::lines({}, "").front(), "Forgot .");
}

// Cloud::itemLine pads the id to 26 characters, right-aligns the size in 10, or 'folder' for a
// folder, and marks folder names with '/'; a longer id is kept whole and shifts the rest.
TEST(Cloud, ListingRowsKeepTheirColumns) {
    const auto item = [](std::string id, std::string name, CloudItem::Kind kind, std::int64_t size) {
        CloudItem i;
        i.id = std::move(id);
        i.name = std::move(name);
        i.kind = kind;
        i.size = size;
        return i;
    };
    const struct {
        CloudItem item;
        std::string line;
    } cases[] = {
        {item("r7", "Desktop", CloudItem::Kind::folder, 0), "  r7" + std::string(24, ' ') + " " + "    folder  Desktop/"},
        {item(std::string(26, 'a'), "a.docx", CloudItem::Kind::file, 1'500'000), "  " + std::string(26, 'a') + "     1.5 MB  a.docx"},
        {item(std::string(30, 'b'), "big", CloudItem::Kind::file, std::numeric_limits<std::int64_t>::max()),
         "  " + std::string(30, 'b') + " 9,223.37 PB  big"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.item.id);
        EXPECT_EQ(Cloud::itemLine(c.item), c.line);
    }
}

// Without sign-in the transfer and last error are ignored. Signed in with no email or device name
// prints '?' and 'this Mac', and bare, with only a quota set, prints no usage line.
TEST(Cloud, StatusLines) {
    CloudStatus out;
    out.transfer = CloudTransfer{CloudTransfer::Direction::upload, "x", 1, 2, now};
    out.lastError = "ignored";
    EXPECT_EQ(Cloud::Status::lines(out),
              (std::vector<std::string>{"Not signed in. Sign in from Tidora.app \u203a Cloud."}));

    CloudStatus bare;
    bare.signedIn = true;
    bare.quotaBytes = 5;
    EXPECT_EQ(Cloud::Status::lines(bare), (std::vector<std::string>{"Signed in as ? on this Mac"}));

    CloudStatus full;
    full.signedIn = true;
    full.email = "ann@example.com";
    full.deviceName = "Ann's laptop";
    full.quotaBytes = 50'000'000'000;
    full.usedBytes = 1'230'000'000;
    full.transfer = CloudTransfer{CloudTransfer::Direction::download, "Photos", 999, 1'000, now};
    full.lastError = "Network is down";
    EXPECT_EQ(Cloud::Status::lines(full),
              (std::vector<std::string>{"Signed in as ann@example.com on Ann's laptop", "Using 1.23 GB of 50 GB",
                                        "Downloading Photos: 99%", "Last problem: Network is down"}));

    // percent is done × 100 / total cut down, not rounded, so 999 of 1,000 gives 99; it stays
    // between 0 and 100, is 0 when total is 0, and copes with the 64-bit extremes without
    // overflowing.
    const struct {
        std::int64_t done;
        std::int64_t total;
        std::int64_t percent;
    } cases[] = {
        {5, 0, 0}, {0, 10, 0}, {999, 1'000, 99}, {1'000, 1'000, 100}, {5'000, 1'000, 100},
        {-5, 10, 0}, {std::numeric_limits<std::int64_t>::min(), 1, 0},
        {std::numeric_limits<std::int64_t>::max(), std::numeric_limits<std::int64_t>::max(), 100},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.done) + "/" + std::to_string(c.total));
        EXPECT_EQ(Cloud::Status::percent(CloudTransfer{CloudTransfer::Direction::upload, "x", c.done, c.total, now}),
                  c.percent);
    }
}

// Restore::line shows a restored path with ~ unless it is the home itself, and a failure with the
// item's name and its message, or 'unknown error' when there is none.
TEST(Cloud, RestoreLinesAndDestination) {
    homeIsUsersA();
    EXPECT_EQ(Cloud::Restore::line({"i1", "a.txt", "/Users/a/Downloads/a.txt", {}}), "  restored  ~/Downloads/a.txt");
    EXPECT_EQ(Cloud::Restore::line({"i1", "a.txt", "/Users/a", {}}), "  restored  /Users/a");
    EXPECT_EQ(Cloud::Restore::line({"i2", "b.txt", {}, "Sign in to tdDrive to restore this item"}),
              "  failed    b.txt: Sign in to tdDrive to restore this item");
    EXPECT_EQ(Cloud::Restore::line({"i3", "c", {}, {}}), "  failed    c: unknown error");

    // destination expands a leading ~ or ~/ from HOME and ~user through that user's home
    // directory; an unknown user, a ~ not at the start and a missing value pass through unchanged.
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
        Cloud::Restore restore;
        restore.to = c.to;
        EXPECT_EQ(restore.destination(), c.sent);
    }
}

}  // namespace
}  // namespace tidora
