#include "tidora/Clean.h"

#include <algorithm>
#include <limits>
#include <set>

#include <CLI/CLI.hpp>

#include "BMCoding/ByteCount.h"
#include "tidora/Approval.h"
#include "tidora/CommandLine.h"
#include "tidora/Format.h"
#include "tidora/Output.h"
#include "tidora/Prompt.h"
#include "tidora/Terminal.h"

namespace tidora {

namespace {

constexpr std::string_view discussion =
    "Pick items with --selected, --items, --category or --all. Every item is re-checked by the\n"
    "agent's safety rules right before it is touched.\n"
    "\n"
    "Items marked \"review\" (and large cleans) need the user's approval in Tidora.app,\n"
    "with Touch ID: tidora opens the request there and waits (--wait). A terminal alone is not\n"
    "accepted as proof that a human confirmed. Non-interactive callers must pass --yes.\n"
    "\n"
    "Modes: automatic (default: regenerable caches deleted, everything else quarantined for\n"
    "7 days by default), delete, trash, quarantine.";

// At most this many items needing approval are listed before the question.
constexpr std::size_t listedForApproval = 15;

// Sizes and counts come from the agent as sent; a sum beyond the 64-bit range stops at its edge.
std::int64_t saturatingSum(std::int64_t a, std::int64_t b) {
    std::int64_t sum = 0;
    if (__builtin_add_overflow(a, b, &sum)) {
        return b > 0 ? std::numeric_limits<std::int64_t>::max() : std::numeric_limits<std::int64_t>::min();
    }
    return sum;
}

std::string_view itemWord(const OperationItem& item) {
    switch (item.status) {
    case ItemStatus::done:
    case ItemStatus::wouldClean: return item.action.raw();
    default: return item.status.raw();
    }
}

}  // namespace

CLI::App* Clean::configure(CLI::App& root, Clean& command) {
    CLI::App* app = root.add_subcommand("clean", "Clean items from a scan plan.");
    app->footer(std::string(discussion));
    GlobalOptions::add(*app, command.options);
    CommandLine::addText(*app, "--plan", command.plan, "Plan id from `tidora scan`.");
    app->get_option("--plan")->required();
    app->add_flag("--selected", command.selected, "The items Tidora pre-selected.");
    CommandLine::addTexts(*app, "--items", command.items, "Specific item ids.");
    CommandLine::addCategories(*app, "--category", command.category, "Every item in these categories.");
    app->add_flag("--all", command.all, "Every item in the plan.");
    CommandLine::addMode(*app, "--mode", command.mode,
                         "automatic | delete | trash | quarantine | cloud (upload to tdDrive, then remove)");
    app->add_flag("--dry-run", command.dryRun, "Show what would happen without touching anything.");
    app->add_flag("--yes", command.yes, "Do not ask for confirmation (required when not interactive).");
    CommandLine::addInteger(*app, "--wait", command.wait,
                            "Seconds to wait for approval in Tidora (0: return the pending approval id).");
    return app;
}

void Clean::validate() const {
    if (selected || !items.empty() || !category.empty() || all) return;
    throw CommandLine::UsageError("Choose items: --selected, --items <id>\u2026, --category <name>\u2026 or --all");
}

std::vector<PlanItem> Clean::choose(const CleanPlan& plan) const {
    const std::set<std::string> wanted(items.begin(), items.end());
    std::set<std::string> unknown = wanted;
    std::vector<PlanItem> chosen;
    for (const PlanItem& item : plan.items) {
        unknown.erase(item.id);
        const bool inCategory = std::find(category.begin(), category.end(), item.category) != category.end();
        if (all || (selected && item.selected) || wanted.contains(item.id) || inCategory) chosen.push_back(item);
    }
    if (!unknown.empty()) {
        std::string ids;
        for (const auto& id : unknown) ids += (ids.empty() ? "" : ", ") + id;
        throw BMError(BMErrorCode::itemNotInPlan, "Unknown item id(s): " + ids);
    }
    if (chosen.empty()) throw BMError(BMErrorCode::invalidRequest, "No items match the selection");
    return chosen;
}

int Clean::run() const {
    const AgentClient client = options.client();
    const bool json = options.useJSON();

    CleanRequest request;
    try {
        const CleanPlan fetched = client.plan(plan);
        const std::vector<PlanItem> chosen = choose(fetched);

        if (!dryRun) {
            const bool interactive =
                Terminal::standardInputIsTerminal() && Terminal::standardOutputIsTerminal() && !json;
            if (!interactive && !yes) {
                throw BMError(BMErrorCode::invalidRequest, "Not interactive: pass --yes to clean (or --dry-run to preview)");
            }
            if (interactive) {
                std::int64_t total = 0;
                std::vector<const PlanItem*> needApproval;
                for (const PlanItem& item : chosen) {
                    total = saturatingSum(total, item.sizeBytes);
                    if (item.autonomy == Autonomy::confirm) needApproval.push_back(&item);
                }
                Output::writeLine("About to clean " + std::to_string(chosen.size()) + " item(s), " +
                                  ByteCount::format(total) + " (mode: " + std::string(mode.raw()) + ").");
                if (!needApproval.empty()) {
                    Output::writeLine(std::to_string(needApproval.size()) + " item(s) need your approval in Tidora:");
                    const std::size_t listed = std::min(needApproval.size(), listedForApproval);
                    for (std::size_t i = 0; i < listed; ++i) Output::writeLine(Format::itemLine(*needApproval[i]));
                    if (needApproval.size() > listedForApproval) {
                        Output::writeLine("  \u2026 and " + std::to_string(needApproval.size() - listedForApproval) + " more");
                    }
                }
                if (!yes && !Prompt::confirm("Continue?")) {
                    Output::writeLine("Cancelled.");
                    return 0;
                }
            }
        }

        request.planID = fetched.id;
        for (const PlanItem& item : chosen) request.itemIDs.push_back(item.id);
        request.mode = mode;
        request.dryRun = dryRun;
        request.userConfirmed = false;
    } catch (const BMError& error) {
        return Output::fail(error, json);
    }

    try {
        return report(client.clean(request), json);
    } catch (const BMError& error) {
        if (error.code != BMErrorCode::confirmationRequired || dryRun) return Output::fail(error, json);
        return waitForApproval(client, request, error, json);
    }
}

int Clean::waitForApproval(const AgentClient& client, const CleanRequest& request, const BMError& refusal,
                           bool json) const {
    try {
        if (!json) Output::writeLine(refusal.message);
        return report(Approvals::outcome(Approvals::fileAndWait(client, request, std::nullopt, wait, json)), json);
    } catch (const BMError& error) {
        return Output::fail(error, json);
    }
}

int Clean::report(const OperationSummary& summary, bool json) const {
    if (json) {
        Output::json(summary);
    } else {
        printSummary(summary);
    }
    return summary.failedCount >= 1 ? 1 : 0;
}

void Clean::printSummary(const OperationSummary& summary) {
    if (summary.dryRun) {
        Output::writeLine("Would clean " + std::to_string(summary.doneCount) + " item(s)");
    } else {
        Output::writeLine("Cleaned " + std::to_string(summary.doneCount) + " item(s) \u00b7 operation " + summary.id);
    }
    for (const OperationItem& item : summary.items) {
        std::string line = "  " + Format::padLeft(itemWord(item), 10) + " " + Format::sizeColumn(item.sizeBytes) + "  " +
                           Format::shownPath(item.path);
        if (item.message) line += " \u2014 " + *item.message;
        Output::writeLine(line);
    }
    Output::writeLine("");

    const auto total = [](std::string_view label, std::int64_t bytes, std::string_view tail = "") {
        if (bytes > 0) Output::writeLine(std::string(label) + ByteCount::format(bytes) + std::string(tail));
    };
    total("Freed now:        ", summary.reclaimedBytes);
    total("Quarantined:      ", summary.quarantinedBytes, " (restorable until quarantine ends)");
    total("Moved to Trash:   ", summary.trashedBytes);
    total("Moved to Cloud:   ", summary.cloudBytes, " (tidora cloud restore, or undo)");
    if (saturatingSum(summary.skippedCount, summary.failedCount) > 0) {
        Output::writeLine("Skipped/failed:   " + std::to_string(summary.skippedCount) + "/" +
                          std::to_string(summary.failedCount));
    }
    if (summary.restorable && !summary.dryRun) Output::writeLine("Undo with:        tidora undo " + summary.id);
}

}  // namespace tidora
