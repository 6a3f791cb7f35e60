// The real tidora against the real agent on a fixture home: a scan and its plan, paging through a
// plan, the clean command's gates, a quarantine clean followed through the quarantine, the history
// and its undo, and a review item that turns into an approval request.

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <map>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "BMCoding/ByteCount.h"
#include "BMProtocol/Approval.h"
#include "BMProtocol/Operation.h"
#include "BMProtocol/QuarantineRecords.h"
#include "ToolAgainstAgent.h"

namespace tidora {
namespace {

namespace fs = std::filesystem;
using testing::AgentRun;
using testing::decode;
using testing::keys;
using testing::layFixtureHome;
using testing::lines;
using testing::readFile;
using testing::scanPlan;
using testing::tool;

// The size column of item and summary lines: the byte count right-aligned in 10.
std::string column(std::int64_t bytes) {
    // Pads the formatted byte count on the left to a width of 10. A text of 7 characters gets 3
    // spaces, and one of 10 or more gets none: the size check keeps the unsigned subtraction from
    // wrapping.
    const std::string text = ByteCount::format(bytes);
    return std::string(text.size() < 10 ? 10 - text.size() : 0, ' ') + text;
}

// Thin wrappers so the checks below can pass concatenated or literal texts without spelling out
// the member calls.
bool startsWith(const std::string& text, const std::string& prefix) {
    return text.starts_with(prefix);
}
bool endsWith(const std::string& text, const std::string& suffix) { return text.ends_with(suffix); }

// The scan's JSON must carry exactly the fields listed below. Its `next` commands and its item
// rows must also agree with the plan the agent stores under the returned id.
TEST(CommandLineScanThreads, JsonPayloadDescribesTheStoredPlan) {
    AgentRun agent;
    const auto home = layFixtureHome(agent);
    agent.start();

    const auto result = tool(agent, {"scan", "--json"});
    ASSERT_EQ(result.status, 0) << result.err;
    EXPECT_EQ(result.err, "");
    const Json payload = readJson(result.out);
    // The whole key list is compared, so any added, renamed or dropped top-level field fails here.
    EXPECT_EQ(keys(payload),
              (std::vector<std::string>{"createdAt", "durationSeconds", "expiresAt", "itemCount",
                                        "next", "planID", "selectedBytes", "skipped", "summary",
                                        "topItems", "totalBytes"}));
    // The plan id is read back from the payload and used to build the three expected follow-up
    // commands, because it differs on each run.
    const std::string id = payload.find("planID")->string();
    std::vector<std::string> next;
    for (const Json& line : payload.find("next")->array()) next.push_back(line.string());
    EXPECT_EQ(next, (std::vector<std::string>{"tidora plan " + id,
                                              "tidora clean --plan " + id + " --selected --dry-run",
                                              "tidora clean --plan " + id + " --selected --yes"}));

    // The two caches, the Trash's contents and the disk image; nothing else of the home.
    EXPECT_EQ(payload.find("itemCount")->integer(), 4);
    // Indexes the items by path. The pointers stay valid because `payload` lives to the end of the
    // test. If two items shared a path they would fold into one entry, and the size check of 4
    // would catch it.
    std::map<std::string, const Json*> byPath;
    for (const Json& item : payload.find("topItems")->array())
        byPath[item.find("path")->string()] = &item;
    ASSERT_EQ(byPath.size(), 4u) << result.out;
    // The three automatic items (two caches and the Trash) must come pre-selected.
    for (const fs::path& path : {home.cache, home.toolCache, home.trash}) {
        SCOPED_TRACE(path.string());
        ASSERT_TRUE(byPath.contains(path.string()));
        EXPECT_TRUE(byPath[path.string()]->find("selected")->boolean());
        EXPECT_EQ(byPath[path.string()]->find("autonomy")->string(), "auto");
    }
    // The disk image is the one `confirm` item, and it must come unselected.
    ASSERT_TRUE(byPath.contains(home.diskImage.string()));
    const Json& image = *byPath[home.diskImage.string()];
    EXPECT_EQ(image.find("category")->string(), "installers");
    EXPECT_EQ(image.find("autonomy")->string(), "confirm");
    EXPECT_FALSE(image.find("selected")->boolean());

    // The summary adds up to the totals, and the plan is the one the agent keeps.
    std::int64_t total = 0;
    std::int64_t selected = 0;
    std::vector<std::string> categories;
    // Sums the per-category rows so they can be checked against the payload's totals. The category
    // order is checked too.
    for (const Json& row : payload.find("summary")->array()) {
        categories.push_back(row.find("category")->string());
        total += row.find("sizeBytes")->integer();
        selected += row.find("selectedBytes")->integer();
    }
    EXPECT_EQ(categories, (std::vector<std::string>{"app_caches", "trash", "installers"}));
    EXPECT_EQ(payload.find("totalBytes")->integer(), total);
    EXPECT_EQ(payload.find("selectedBytes")->integer(), selected);
    // The disk image is the only unselected item, so the selected bytes must be the total less its
    // size.
    EXPECT_EQ(selected, total - image.find("sizeBytes")->integer());

    // Reading the plan back by id shows the scan stored all 4 items rather than just printing
    // them.
    const auto stored = tool(agent, {"plan", id, "--json"});
    ASSERT_EQ(stored.status, 0) << stored.err;
    EXPECT_EQ(readJson(stored.out).find("total")->integer(), 4);
    EXPECT_TRUE(fs::exists(home.cache));  // a scan changes nothing
}

TEST(CommandLineScanThreads, HumanTextPrintsThePlan) {
    AgentRun agent;
    const auto home = layFixtureHome(agent);
    agent.start();

    const auto result = tool(agent, {"scan", "--human"});
    ASSERT_EQ(result.status, 0) << result.err;
    const auto shown = lines(result.out);
    ASSERT_EQ(shown.size(), 19u) << result.out;
    EXPECT_EQ(shown[0], "Scanning\u2026");
    ASSERT_TRUE(startsWith(shown[1], "Plan ")) << shown[1];
    // Takes the id between "Plan " (5 characters) and the next space. For example, "Plan abc · 4
    // items" gives "abc".
    const std::string id = shown[1].substr(5, shown[1].find(' ', 5) - 5);
    EXPECT_TRUE(startsWith(shown[1], "Plan " + id + " \u00b7 4 items \u00b7 ")) << shown[1];
    EXPECT_NE(shown[1].find("s \u00b7 expires "), std::string::npos) << shown[1];
    EXPECT_EQ(shown[2], "");
    EXPECT_EQ(shown[3], "  CATEGORY           ITEMS        SIZE    SELECTED");
    EXPECT_TRUE(startsWith(shown[4], "  App caches             2 ")) << shown[4];
    EXPECT_TRUE(startsWith(shown[5], "  Trash                  1 ")) << shown[5];
    EXPECT_TRUE(startsWith(shown[6], "  Installers             1 ")) << shown[6];
    // The installer row's selected column reads "Zero KB" because the disk image is not
    // pre-selected.
    EXPECT_TRUE(endsWith(shown[6], "     Zero KB")) << shown[6];
    EXPECT_TRUE(startsWith(shown[7], "  Total                  4 ")) << shown[7];
    EXPECT_EQ(shown[8], "");
    EXPECT_EQ(shown[9], "Largest items ([x] = pre-selected):");

    // The items as the stored plan holds them, paths shown from the fixture's home.
    const auto stored = readJson(tool(agent, {"plan", id, "--json"}).out);
    std::vector<std::string> expected;
    for (const Json& item : stored.find("items")->array()) {
        const std::string path = item.find("path")->string();
        std::string line =
            std::string("  ") + (item.find("selected")->boolean() ? "[x] " : "[ ] ") +
            item.find("id")->string() + "  " + column(item.find("sizeBytes")->integer()) + "  ~" +
            path.substr(agent.home().string().size());
        if (item.find("autonomy")->string() == "confirm") line += "  (review)";
        expected.push_back(line);
    }
    // The printed item lines must appear in the same order as the stored plan's items.
    EXPECT_EQ(std::vector<std::string>(shown.begin() + 10, shown.begin() + 14), expected);
    // Of the expected lines, exactly one is the unselected, review-marked disk image.
    EXPECT_EQ(std::count_if(expected.begin(), expected.end(),
                            [](const std::string& line) {
                                return line.starts_with("  [ ] ") &&
                                       line.ends_with("  ~/Downloads/Installer.dmg  (review)");
                            }),
              1);
    EXPECT_EQ(std::vector<std::string>(shown.begin() + 14, shown.end()),
              (std::vector<std::string>{"", "Next:", "  tidora plan " + id,
                                        "  tidora clean --plan " + id + " --selected --dry-run",
                                        "  tidora clean --plan " + id + " --selected --yes"}));
    EXPECT_EQ(result.err, "");
    EXPECT_TRUE(fs::exists(home.diskImage));
}

// A plan longer than one page is printed 200 items at a time. The remainder line names the offset
// of the next page.
TEST(CommandLinePlanThreads, PagesAPlanOfTwoHundredAndFiftyCaches) {
    AgentRun agent;
    // Every child of ~/Library/Caches is an item of its own.
    for (int i = 0; i < 250; ++i)
        agent.dir().file("home/Library/Caches/item" + std::to_string(i), 10);
    agent.start();
    const auto plan = scanPlan(agent, {"--category", "app_caches"});
    ASSERT_EQ(plan.items.size(), 250u);

    const auto first = tool(agent, {"plan", plan.id, "--human"});
    ASSERT_EQ(first.status, 0) << first.err;
    const auto firstLines = lines(first.out);
    // 203 lines: the category header, 200 items, a blank line and the remainder line.
    ASSERT_EQ(firstLines.size(), 203u);
    EXPECT_EQ(firstLines[0], "App caches:");
    EXPECT_EQ(firstLines[201], "");
    // 250 items less the 200 shown leaves 50, and the next page starts at offset 200.
    EXPECT_EQ(firstLines[202], "\u2026 50 more (use --offset 200)");

    const auto second = tool(agent, {"plan", plan.id, "--human", "--offset", "200"});
    ASSERT_EQ(second.status, 0) << second.err;
    const auto secondLines = lines(second.out);
    // 51 lines: the header plus the last 50 items.
    ASSERT_EQ(secondLines.size(), 51u);  // the last page has no remainder line
    EXPECT_EQ(secondLines[0], "App caches:");

    // The two pages hold every item of the plan once.
    std::set<std::string> shownIDs;
    // Gathers ids from "[x]" lines only. The id runs from index 6 (after "  [x] ") to the next
    // space. Every cache here is pre-selected, so the set equality below also proves that each
    // item was shown as selected.
    for (const auto* page : {&firstLines, &secondLines}) {
        for (const std::string& line : *page) {
            if (line.starts_with("  [x] ")) shownIDs.insert(line.substr(6, line.find(' ', 6) - 6));
        }
    }
    std::set<std::string> planIDs;
    for (const auto& [path, item] : plan.items) planIDs.insert(item.find("id")->string());
    EXPECT_EQ(shownIDs, planIDs);

    // In JSON, the page at offset 200 reports the plan's full total and holds only the 50
    // remaining items.
    const Json page = readJson(tool(agent, {"plan", plan.id, "--json", "--offset", "200"}).out);
    EXPECT_EQ(keys(page),
              (std::vector<std::string>{"expiresAt", "items", "offset", "planID", "total"}));
    EXPECT_EQ(page.find("total")->integer(), 250);
    EXPECT_EQ(page.find("offset")->integer(), 200);
    EXPECT_EQ(page.find("items")->array().size(), 50u);
}

// Each refusal below must leave stdout empty and the fixture untouched. The history must stay
// empty afterwards.
TEST(CommandLineCleanThreads, GatesRefuseBeforeAnythingIsTouched) {
    AgentRun agent;
    const auto home = layFixtureHome(agent);
    agent.start();
    const auto plan = scanPlan(agent);
    const std::string cacheID = plan.item(home.cache);

    // Without any item choice the tool exits with 64 and names the ways to choose.
    const auto unchosen = tool(agent, {"clean", "--plan", plan.id, "--yes"});
    EXPECT_EQ(unchosen.status, 64);
    EXPECT_NE(unchosen.err.find(
                  "Choose items: --selected, --items <id>\u2026, --category <name>\u2026 or --all"),
              std::string::npos)
        << unchosen.err;
    EXPECT_EQ(unchosen.out, "");

    // Each case exits with 1 and prints exactly this error. In the last case, "zz" given twice and
    // "aa" are reported once each, sorted. The valid id and --selected do not suppress the error.
    const struct {
        std::vector<std::string> args;
        std::string error;
    } refused[] = {
        {{"--selected", "--human"},
         "Not interactive: pass --yes to clean (or --dry-run to preview)"},
        {{"--items", cacheID, "--human"},
         "Not interactive: pass --yes to clean (or --dry-run to preview)"},
        // Unknown ids are named once each, sorted, whatever else is chosen.
        {{"--items", "zz", cacheID, "zz", "aa", "--selected", "--yes", "--human"},
         "Unknown item id(s): aa, zz"},
    };
    for (const auto& c : refused) {
        std::vector<std::string> args{"clean", "--plan", plan.id};
        args.insert(args.end(), c.args.begin(), c.args.end());
        SCOPED_TRACE(c.error);
        const auto result = tool(agent, args);
        EXPECT_EQ(result.status, 1);
        EXPECT_EQ(result.err, "error: " + c.error + "\n");
        EXPECT_EQ(result.out, "");
    }
    // In JSON the same refusal is the error envelope.
    const auto json = tool(agent, {"clean", "--plan", plan.id, "--selected", "--json"});
    EXPECT_EQ(json.status, 1);
    const Json envelope = readJson(json.out);
    EXPECT_EQ(envelope.find("error")->find("code")->string(), "invalid_request");
    EXPECT_FALSE(envelope.find("ok")->boolean());

    // On a terminal the review item is listed and the question asked; no answer cancels.
    const Json& image = plan.entry(home.diskImage);
    // Runs the tool with "n" on its input, so the prompt is answered with a refusal.
    const auto asked =
        testing::runTool({{"clean", "--plan", plan.id, "--items", image.find("id")->string()},
                          agent.env(),
                          "n\n",
                          100});
    EXPECT_EQ(asked.status, 0) << asked.err;
    const std::string size = ByteCount::format(image.find("sizeBytes")->integer());
    // The prompt ends without a newline, so "Cancelled." lands on the same line. A cancel still
    // exits with 0.
    EXPECT_EQ(lines(asked.out), (std::vector<std::string>{
                                    "About to clean 1 item(s), " + size + " (mode: automatic).",
                                    "1 item(s) need your approval in Tidora:",
                                    "  [ ] " + image.find("id")->string() + "  " +
                                        column(image.find("sizeBytes")->integer()) +
                                        "  ~/Downloads/Installer.dmg  (review)",
                                    "Continue? [y/N] Cancelled.",
                                }));

    // A dry run needs no --yes and changes nothing.
    const auto dry =
        tool(agent, {"clean", "--plan", plan.id, "--selected", "--dry-run", "--human"});
    EXPECT_EQ(dry.status, 0) << dry.err;
    EXPECT_EQ(lines(dry.out).at(0), "Would clean 3 item(s)");

    // After every gate and the dry run, all four fixture paths still exist and no operation was
    // recorded.
    for (const fs::path& path :
         {home.cache, home.toolCache, home.trash / "old.txt", home.diskImage}) {
        EXPECT_TRUE(fs::exists(path)) << path;
    }
    const auto history = tool(agent, {"history", "--human"});
    EXPECT_EQ(history.status, 0);
    EXPECT_EQ(history.out, "No clean operations yet.\n");
    EXPECT_EQ(tool(agent, {"history", "--json"}).out, "[]\n");
}

// A quarantine clean of one item is followed through its output, the quarantine listing, the
// history and its undo. A second undo must then fail.
TEST(CommandLineCleanThreads, QuarantineCleanIsListedAndUndone) {
    AgentRun agent;
    const auto home = layFixtureHome(agent);
    agent.start();
    const auto plan = scanPlan(agent);
    const std::string cacheID = plan.item(home.cache);

    // The quarantine starts empty in both forms, so the single entry listed later comes from this
    // clean.
    const auto empty = tool(agent, {"quarantine", "--human"});
    EXPECT_EQ(empty.status, 0);
    EXPECT_EQ(empty.out, "Quarantine is empty.\n");
    EXPECT_EQ(tool(agent, {"quarantine", "--json"}).out, "[]\n");

    const auto cleaned = tool(agent, {"clean", "--plan", plan.id, "--items", cacheID, "--mode",
                                      "quarantine", "--yes", "--human"});
    ASSERT_EQ(cleaned.status, 0) << cleaned.err;
    EXPECT_FALSE(fs::exists(home.cache));
    EXPECT_TRUE(fs::exists(home.toolCache));  // only the chosen item moves
    const auto cleanedLines = lines(cleaned.out);
    // 5 lines: the header with the operation id, one item line, a blank line, the quarantined
    // total and the undo hint.
    ASSERT_EQ(cleanedLines.size(), 5u) << cleaned.out;
    ASSERT_TRUE(startsWith(cleanedLines[0], "Cleaned 1 item(s) \u00b7 operation "))
        << cleanedLines[0];
    // The operation id is everything after the fixed header prefix.
    const std::string op =
        cleanedLines[0].substr(std::string("Cleaned 1 item(s) \u00b7 operation ").size());

    // The operation as the history keeps it: the item moved into the quarantine folder.
    const auto detail = tool(agent, {"history", op, "--json"});
    ASSERT_EQ(detail.status, 0) << detail.err;
    const auto summary = decode<OperationSummary>(detail.out);
    ASSERT_EQ(summary.items.size(), 1u);
    const OperationItem& item = summary.items[0];
    EXPECT_EQ(item.path, home.cache.string());
    EXPECT_EQ(item.status, ItemStatus::done);
    EXPECT_EQ(item.action, ItemAction::quarantine);
    ASSERT_TRUE(item.storedPath);
    const fs::path quarantine = agent.home() / "Library/Application Support/Tidora/Quarantine";
    // The trailing "/" makes the prefix test require a path inside the Quarantine folder. A
    // sibling whose name merely starts the same way would not match.
    EXPECT_TRUE(fs::path(*item.storedPath).string().starts_with(quarantine.string() + "/"))
        << *item.storedPath;
    // The moved folder keeps its blob at full size, so the quarantine holds the content and not
    // just the name.
    EXPECT_EQ(fs::file_size(fs::path(*item.storedPath) / "blobs/a.bin"), testing::fixtureBlobBytes);

    const std::string size = ByteCount::format(item.sizeBytes);
    EXPECT_EQ(cleanedLines,
              (std::vector<std::string>{
                  "Cleaned 1 item(s) \u00b7 operation " + op,
                  "  quarantine " + column(item.sizeBytes) + "  ~/Library/Caches/com.example.app",
                  "",
                  "Quarantined:      " + size + " (restorable until quarantine ends)",
                  "Undo with:        tidora undo " + op,
              }));

    // The quarantine lists it.
    const auto held = tool(agent, {"quarantine", "--human"});
    const auto heldLines = lines(held.out);
    ASSERT_EQ(heldLines.size(), 3u) << held.out;
    EXPECT_EQ(heldLines[0], size + " in 1 item(s)");
    EXPECT_EQ(heldLines[1], "");
    EXPECT_TRUE(startsWith(heldLines[2], "  " + column(item.sizeBytes) + "  until "))
        << heldLines[2];
    EXPECT_TRUE(endsWith(heldLines[2], "  op " + op + "  ~/Library/Caches/com.example.app"))
        << heldLines[2];
    // The JSON entry links back to the operation, the plan item and the original path.
    const auto heldItems =
        decode<std::vector<QuarantinedItem>>(tool(agent, {"quarantine", "--json"}).out);
    ASSERT_EQ(heldItems.size(), 1u);
    EXPECT_EQ(heldItems[0].operationID, op);
    EXPECT_EQ(heldItems[0].itemID, cacheID);
    EXPECT_EQ(heldItems[0].path, home.cache.string());

    // The history lists it with its undo hint, and shows it item by item.
    const auto history = tool(agent, {"history", "--human"});
    const auto historyLines = lines(history.out);
    ASSERT_EQ(historyLines.size(), 1u) << history.out;
    // The history row begins with the operation id. It ends with the actor, the quarantined size
    // and the undo command.
    EXPECT_TRUE(startsWith(historyLines[0], op + "  ")) << historyLines[0];
    EXPECT_TRUE(endsWith(historyLines[0], "  cli   1 items \u00b7 quarantined " + size +
                                              "  \u21a9 tidora undo " + op))
        << historyLines[0];
    const Json rows = readJson(tool(agent, {"history", "--json"}).out);
    ASSERT_EQ(rows.array().size(), 1u);
    EXPECT_EQ(rows.array()[0].find("id")->string(), op);
    EXPECT_EQ(rows.array()[0].find("quarantinedBytes")->integer(), item.sizeBytes);
    EXPECT_EQ(rows.array()[0].find("actor")->find("kind")->string(), "cli");
    const auto shown = lines(tool(agent, {"history", op, "--human"}).out);
    ASSERT_EQ(shown.size(), 2u);
    EXPECT_TRUE(startsWith(shown[0], "Operation " + op + " \u00b7 ")) << shown[0];
    EXPECT_TRUE(endsWith(shown[0], " \u00b7 by cli:tidora")) << shown[0];
    // The detail view shows the item's action, its status and the original path.
    EXPECT_EQ(shown[1], "  quarantine done      " + column(item.sizeBytes) +
                            "  ~/Library/Caches/com.example.app");

    // Undo puts the folder back where it was, whole.
    const auto undone = tool(agent, {"undo", op, "--human"});
    EXPECT_EQ(undone.status, 0) << undone.err;
    EXPECT_EQ(undone.out, "Restored 1 item(s):\n  ~/Library/Caches/com.example.app\n");
    EXPECT_EQ(readFile(home.cache / "blobs/a.bin"), std::string(testing::fixtureBlobBytes, 'x'));
    EXPECT_EQ(readFile(home.cache / "index"), "xxxxx");
    EXPECT_FALSE(fs::exists(*item.storedPath));
    EXPECT_EQ(tool(agent, {"quarantine", "--human"}).out, "Quarantine is empty.\n");
    const auto after = lines(tool(agent, {"history", "--human"}).out);
    ASSERT_EQ(after.size(), 1u);
    EXPECT_TRUE(endsWith(after[0], "  cli   1 items \u00b7 undone")) << after[0];

    // Once undone, the operation has nothing left to restore, so a second undo exits with 1.
    const auto again = tool(agent, {"undo", op, "--human"});
    EXPECT_EQ(again.status, 1);
    EXPECT_EQ(again.err, "error: Operation " + op +
                             " has nothing to restore (deleted items cannot be restored)\n");
}

// A confirm item cleaned from the tool is not moved. It becomes a pending approval request, which
// the tool reports while it waits and after.
TEST(CommandLineCleanThreads, ReviewItemBecomesAnApprovalRequest) {
    AgentRun agent;
    // Set up before the agent starts, as in each use here, so that the address the agent opens for
    // the request can be read back below.
    agent.recordOpenedAddresses();
    const auto home = layFixtureHome(agent);
    agent.start();
    const auto plan = scanPlan(agent);
    const std::string imageID = plan.item(home.diskImage);

    const auto waited = tool(
        agent, {"clean", "--plan", plan.id, "--items", imageID, "--yes", "--wait", "1", "--human"});
    EXPECT_EQ(waited.status, 4);
    const auto waitedLines = lines(waited.out);
    ASSERT_EQ(waitedLines.size(), 2u) << waited.out;
    EXPECT_EQ(waitedLines[0],
              "1 item(s) need a human to confirm (" + imageID +
                  "). Confirm in Tidora.app or run `tidora clean` in an interactive terminal.");
    // The approval id is whatever follows this fixed waiting prefix.
    const std::string waiting =
        "Waiting for approval in Tidora (Clean 1 item, " +
        ByteCount::format(plan.entry(home.diskImage).find("sizeBytes")->integer()) + ")\u2026 id ";
    ASSERT_TRUE(startsWith(waitedLines[1], waiting)) << waitedLines[1];
    const std::string approvalID = waitedLines[1].substr(waiting.size());
    EXPECT_EQ(
        waited.err,
        "error: Still waiting for the user to approve in Tidora. Check later: tidora approval " +
            approvalID + "\n");
    EXPECT_TRUE(fs::exists(home.diskImage));  // nothing moves before the user approves

    // The request stays pending in the agent, and the application was asked to show it.
    const auto followed = tool(agent, {"approval", approvalID, "--human"});
    EXPECT_EQ(followed.status, 4);
    EXPECT_EQ(followed.out, "Clean 1 item: pending\n");
    const auto request =
        decode<ApprovalRequest>(tool(agent, {"approval", approvalID, "--json"}).out);
    EXPECT_EQ(request.status, ApprovalStatus::pending);
    ASSERT_EQ(request.items.size(), 1u);
    EXPECT_EQ(request.items[0].path, home.diskImage.string());
    // Exactly one address was opened, the one for this request.
    EXPECT_EQ(agent.openedAddresses(), "tidora://approvals/" + approvalID + "\n");

    // Without waiting, in JSON: one error document naming a second request.
    const auto json = tool(
        agent, {"clean", "--plan", plan.id, "--items", imageID, "--yes", "--wait", "0", "--json"});
    EXPECT_EQ(json.status, 4);
    EXPECT_EQ(json.err, "");
    const Json envelope = readJson(json.out);
    EXPECT_EQ(envelope.find("error")->find("code")->string(), "confirmation_required");
    const std::string message = envelope.find("error")->find("message")->string();
    const std::string prefix =
        "Still waiting for the user to approve in Tidora. Check later: tidora approval ";
    ASSERT_TRUE(startsWith(message, prefix)) << message;
    EXPECT_NE(message.substr(prefix.size()), approvalID);
    EXPECT_TRUE(fs::exists(home.diskImage));
    // Neither request moved anything, so the history is still empty.
    EXPECT_EQ(tool(agent, {"history", "--json"}).out, "[]\n");
}

}  // namespace
}  // namespace tidora
