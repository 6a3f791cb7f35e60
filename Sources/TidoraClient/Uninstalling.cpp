/*
 * Runs an uninstall in order: the agent's UninstallPlan call, then Choice::choose over its items,
 * then a CleanRequest naming the chosen ids. After that comes either a direct dry-run Clean or the
 * approval path through Approvals. Events let the client see the plan and veto the uninstall
 * before anything is sent. The text helpers render that same plan with the chosen ids, plus the
 * confirmation question and the final summary.
 */
#include "TidoraClient/Uninstalling.h"

#include "BMCoding/ByteCount.h"
#include "BMProtocol/ByteSum.h"
#include "TidoraClient/Approvals.h"
#include "TidoraClient/Format.h"

namespace tidora::client::Uninstalling {

std::vector<PlanItem> Choice::choose(const CleanPlan& plan) const {
    std::vector<PlanItem> chosen;
    for (const PlanItem& item : plan.items) {
        const bool kind = !keepData || item.category == CleanCategory::applications;
        // With keepData, every non-application item is dropped whatever its selection. An item the
        // agent selected stays even if its app runs, while includeNameMatches adds unselected
        // items only when runningApp is false.
        const bool wanted = item.selected || (includeNameMatches && !item.runningApp);
        if (kind && wanted) chosen.push_back(item);
    }
    if (chosen.empty()) {
        throw BMError(BMErrorCode::invalidRequest, plan.skipped.empty()
                                                       ? std::string("Nothing to remove")
                                                       : plan.skipped.front().reason);
    }
    return chosen;
}

Outcome run(const AgentClient& client, const Order& order, const Events& events) {
    Outcome outcome{.plan = client.call(BMMethod::UninstallPlan{order.app}),
                    .summary = std::nullopt};
    const std::vector<PlanItem> chosen = order.choice.choose(outcome.plan);

    CleanRequest request;
    request.planID = outcome.plan.id;
    std::set<std::string> chosenIDs;
    for (const PlanItem& item : chosen) {
        chosenIDs.insert(item.id);
        request.itemIDs.push_back(item.id);
    }
    request.mode = order.mode;
    request.dryRun = order.dryRun == Cleaning::DryRun::yes;
    // userConfirmed stays false even after confirm returns true, because a real removal goes
    // through the filed approval request.
    request.userConfirmed = false;
    if (events.planned) events.planned(outcome.plan, chosenIDs);

    // A dry run goes straight to Clean without asking. A real run with no confirm callback set
    // files the request without asking.
    if (request.dryRun) {
        outcome.summary = client.call(BMMethod::Clean{request});
    } else if (!events.confirm || events.confirm(chosen)) {
        outcome.summary = Approvals::outcome(Approvals::fileAndWait(
            client, request, order.note, order.approvalWait, events.approvalFiled));
    }
    return outcome;
}

std::vector<std::string> planLines(const CleanPlan& plan, const std::set<std::string>& chosenIDs) {
    std::vector<std::string> lines;
    for (const SkipNote& note : plan.skipped) lines.push_back("! " + note.reason);
    const PlanItem* firstKept = nullptr;
    for (const PlanItem& item : plan.items) {
        const bool isChosen = chosenIDs.contains(item.id);
        // Records the first unchosen item; its reason becomes the legend line. The pointer stays
        // valid because plan is borrowed unchanged for the whole call.
        if (!isChosen && firstKept == nullptr) firstKept = &item;
        const std::string label =
            item.category == CleanCategory::applications ? std::string("app") : item.name;
        lines.push_back("  " + std::string(isChosen ? "[x]" : "[ ]") + " " +
                        Format::sizeColumn(item.sizeBytes) + "  " + Format::padRight(label, 22) +
                        " " + Format::shownPath(item.path));
    }
    if (firstKept != nullptr) lines.push_back("  [ ] = kept. " + firstKept->reason);
    return lines;
}

std::string question(const std::vector<PlanItem>& chosen) {
    std::int64_t total = 0;
    // Sizes are summed through addBytes before ByteCount formats the total.
    for (const PlanItem& item : chosen) total = addBytes(total, item.sizeBytes);
    return "Ask Tidora to remove " + std::to_string(chosen.size()) + " item(s), " +
           ByteCount::format(total) + "?";
}

std::vector<std::string> resultLines(const OperationSummary& summary) {
    std::vector<std::string> lines{""};
    for (const OperationItem& item : summary.items) {
        std::string line = "  " + Format::padRight(Format::itemWord(item), 10) + " " +
                           Format::shownPath(item.path);
        if (item.message) line += " \u2014 " + *item.message;
        lines.push_back(std::move(line));
    }
    if (summary.restorable && !summary.dryRun) {
        lines.emplace_back();
        lines.push_back("Undo with: tidora undo " + summary.id);
    }
    return lines;
}

}  // namespace tidora::client::Uninstalling
