#include "tidora/Uninstall.h"

#include <algorithm>

#include <CLI/CLI.hpp>

#include "BMCoding/ByteCount.h"
#include "BMProtocol/ByteSum.h"
#include "tidora/Approval.h"
#include "tidora/CommandLine.h"
#include "tidora/Format.h"
#include "tidora/Output.h"
#include "tidora/Prompt.h"
#include "tidora/Terminal.h"

namespace tidora {

namespace {

constexpr std::string_view discussion =
    "The app goes to the Trash; its data goes to quarantine (restorable for 7 days by default, with\n"
    "`tidora undo`). Folders that only match the app's *name* are listed but not removed unless\n"
    "you pass --include-name-matches.\n"
    "\n"
    "Uninstalling always needs the user's approval in Tidora.app (Touch ID): tidora opens\n"
    "the request there and waits. Preview with --dry-run.";

std::string_view itemLabel(const OperationItem& item) {
    switch (item.status) {
    case ItemStatus::done:
    case ItemStatus::wouldClean: return item.action.raw();
    default: return item.status.raw();
    }
}

}  // namespace

CLI::App* Uninstall::configure(CLI::App& root, Uninstall& command) {
    CLI::App* app = root.add_subcommand("uninstall", "Remove an app and the data it keeps in ~/Library.");
    app->footer(std::string(discussion));
    GlobalOptions::add(*app, command.options);
    app->add_option("app", command.app, "App name, bundle id or path to the .app.")->required()->type_name("TEXT");
    app->add_flag("--dry-run", command.dryRun, "Show what would be removed without touching anything.");
    app->add_flag("--include-name-matches", command.includeNameMatches,
                  "Also remove folders that only match the app's name.");
    app->add_flag("--keep-data", command.keepData, "Remove only the app; keep its data.");
    CommandLine::addMode(*app, "--mode", command.mode, "automatic | delete | trash | quarantine");
    app->add_flag("--yes", command.yes, "Skip the question in the terminal (the approval in Tidora is still required).");
    CommandLine::addInteger(*app, "--wait", command.wait,
                            "Seconds to wait for approval in Tidora (0: return the pending approval id).");
    CommandLine::addOptionalText(*app, "--note", command.note, "A short note shown to the user in the approval dialog.");
    return app;
}

std::vector<PlanItem> Uninstall::choose(const CleanPlan& plan) const {
    std::vector<PlanItem> chosen;
    for (const PlanItem& item : plan.items) {
        const bool kind = !keepData || item.category == CleanCategory::applications;
        const bool wanted = item.selected || (includeNameMatches && !item.runningApp);
        if (kind && wanted) chosen.push_back(item);
    }
    if (chosen.empty()) {
        throw BMError(BMErrorCode::invalidRequest,
                      plan.skipped.empty() ? std::string("Nothing to remove") : plan.skipped.front().reason);
    }
    return chosen;
}

int Uninstall::run() const {
    const AgentClient client = options.client();
    const bool json = options.useJSON();

    CleanPlan plan;
    CleanRequest request;
    std::int64_t total = 0;
    try {
        plan = client.uninstallPlan(app);
        const std::vector<PlanItem> chosen = choose(plan);
        std::set<std::string> chosenIDs;
        for (const PlanItem& item : chosen) {
            chosenIDs.insert(item.id);
            request.itemIDs.push_back(item.id);
            total = addBytes(total, item.sizeBytes);
        }
        if (!json) printPlan(plan, chosenIDs);
        request.planID = plan.id;
        request.mode = mode;
        request.dryRun = dryRun;
        request.userConfirmed = false;
    } catch (const BMError& error) {
        return Output::fail(error, json);
    }

    if (dryRun) {
        OperationSummary summary;
        try {
            summary = client.clean(request);
        } catch (const BMError& error) {
            return Output::fail(error, json);
        }
        if (json) {
            Output::json(DryRunPayload{plan, summary});
            return 0;
        }
        return report(summary, json);
    }

    const bool ask = Terminal::standardInputIsTerminal() && Terminal::standardOutputIsTerminal() && !json && !yes;
    if (ask && !Prompt::confirm("Ask Tidora to remove " + std::to_string(request.itemIDs.size()) + " item(s), " +
                                ByteCount::format(total) + "?")) {
        Output::writeLine("Cancelled.");
        return 0;
    }
    return waitForApproval(client, request, json);
}

int Uninstall::waitForApproval(const AgentClient& client, const CleanRequest& request, bool json) const {
    try {
        return report(Approvals::outcome(Approvals::fileAndWait(client, request, note, wait, json)), json);
    } catch (const BMError& error) {
        return Output::fail(error, json);
    }
}

int Uninstall::report(const OperationSummary& summary, bool json) const {
    if (json) {
        Output::json(summary);
        return 0;
    }
    printResult(summary);
    return summary.failedCount >= 1 ? 1 : 0;
}

void Uninstall::printPlan(const CleanPlan& plan, const std::set<std::string>& chosen) {
    for (const SkipNote& note : plan.skipped) Output::writeLine("! " + note.reason);
    const PlanItem* firstKept = nullptr;
    for (const PlanItem& item : plan.items) {
        const bool isChosen = chosen.contains(item.id);
        if (!isChosen && firstKept == nullptr) firstKept = &item;
        const std::string label = item.category == CleanCategory::applications ? std::string("app") : item.name;
        Output::writeLine("  " + std::string(isChosen ? "[x]" : "[ ]") + " " + Format::sizeColumn(item.sizeBytes) + "  " +
                          Format::padRight(label, 22) + " " + Format::shownPath(item.path));
    }
    if (firstKept != nullptr) Output::writeLine("  [ ] = kept. " + firstKept->reason);
}

void Uninstall::printResult(const OperationSummary& summary) {
    Output::writeLine("");
    for (const OperationItem& item : summary.items) {
        std::string line = "  " + Format::padRight(itemLabel(item), 10) + " " + Format::shownPath(item.path);
        if (item.message) line += " \u2014 " + *item.message;
        Output::writeLine(line);
    }
    if (summary.restorable && !summary.dryRun) {
        Output::writeLine("");
        Output::writeLine("Undo with: tidora undo " + summary.id);
    }
}

}  // namespace tidora
