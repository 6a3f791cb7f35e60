// The tools that act on applications, past operations and the user's rules: uninstall_app, undo,
// list_preferences, set_preference and learned_patterns.

#include <algorithm>
#include <cstdint>
#include <set>
#include <string>
#include <vector>

#include "TidoraClient/Learning.h"
#include "TidoraClient/Uninstalling.h"
#include "tidora/MCP/MCPItem.h"
#include "tidora/MCP/MCPOperation.h"
#include "tidora/MCP/MCPTools.h"

namespace tidora::mcp {

namespace {

// The answer of uninstall_app with dryRun: the items that would be removed, the plan items left
// out, and the plan's skip reasons.
struct UninstallDryRun {
    std::string planId;
    std::vector<MCPItem> wouldRemove{};
    std::vector<MCPItem> kept{};
    std::vector<std::string> notes{};

    static constexpr auto codingFields() {
        return FieldList{field("planId", &UninstallDryRun::planId),
                         field("wouldRemove", &UninstallDryRun::wouldRemove),
                         field("kept", &UninstallDryRun::kept),
                         field("notes", &UninstallDryRun::notes)};
    }
};

// One learned pattern with its counts; wantsCleaned is its confidence as a percent text.
struct PatternRow {
    std::string pattern;
    std::string example;
    std::int64_t cleaned = 0;
    std::int64_t kept = 0;
    std::int64_t restored = 0;
    std::string wantsCleaned;

    static constexpr auto codingFields() {
        return FieldList{field("pattern", &PatternRow::pattern),
                         field("example", &PatternRow::example),
                         field("cleaned", &PatternRow::cleaned),
                         field("kept", &PatternRow::kept),
                         field("restored", &PatternRow::restored),
                         field("wantsCleaned", &PatternRow::wantsCleaned)};
    }
};

}  // namespace

// Turns a stored preference into the row the tools show, with the path in its ~ form and the
// action as its raw text.
MCPTools::Rule::Rule(const UserPreference& preference)
    : id(preference.id),
      action(preference.action.raw()),
      path(MCPFormat::tilde(preference.path)),
      note(preference.note) {}

ToolResult MCPTools::uninstall(const MCPArguments& arguments) const {
    const CleanPlan plan = client().call(BMMethod::UninstallPlan{arguments.required("app")});
    // The plan for the named app comes first; keepData and includeNameMatches then decide which of
    // its items are chosen.
    const client::Uninstalling::Choice choice{
        .keepData = arguments.flag("keepData"),
        .includeNameMatches = arguments.flag("includeNameMatches")};
    const std::vector<PlanItem> chosen = choice.choose(plan);

    // A dry run reports and returns before any clean request is built.
    if (arguments.flag("dryRun")) {
        // The chosen ids, so each plan item can be sorted into wouldRemove or kept by id. Example:
        // a plan of five items with three chosen lists three and two.
        std::set<std::string> chosenIDs;
        UninstallDryRun payload{.planId = plan.id};
        for (const PlanItem& item : chosen) {
            chosenIDs.insert(item.id);
            payload.wouldRemove.emplace_back(item);
        }
        for (const PlanItem& item : plan.items) {
            if (!chosenIDs.contains(item.id)) payload.kept.emplace_back(item);
        }
        // Skip reasons are cleaned and held to 300.
        for (const SkipNote& note : plan.skipped)
            payload.notes.push_back(MCPFormat::clean(note.reason, 300));
        return MCPFormat::result(payload);
    }

    // Never a direct clean: removing an application always goes to the user first.
    CleanRequest request;
    request.planID = plan.id;
    for (const PlanItem& item : chosen) request.itemIDs.push_back(item.id);
    // Automatic mode without userConfirmed; the request is handed to approve with the optional
    // note and waitSeconds.
    request.mode = CleanMode::automatic;
    request.dryRun = false;
    request.userConfirmed = false;
    return approve(request, arguments.text("note"), arguments.int_("waitSeconds"));
}

ToolResult MCPTools::undo(const MCPArguments& arguments) const {
    // operationId is required; the count in the summary is the operation's restoredCount.
    const OperationSummary summary =
        client().call(BMMethod::Undo{arguments.required("operationId")});
    return MCPFormat::result(MCPOperation(summary),
                             "Restored " + std::to_string(summary.restoredCount) + " item(s).");
}

ToolResult MCPTools::preferences() const {
    std::vector<Rule> rules;
    // One Rule per stored preference, in the order they come back.
    for (const UserPreference& preference : client().call(BMMethod::ListPreferences{}))
        rules.emplace_back(preference);
    return MCPFormat::result(rules);
}

ToolResult MCPTools::setPreference(const MCPArguments& arguments) const {
    // The action is checked before anything else, the path included.
    const std::optional<PreferenceAction> action =
        PreferenceAction::fromRaw(arguments.text("action").value_or(""));
    if (!action) throw BMError(BMErrorCode::invalidRequest, "action must be 'always' or 'never'");
    const std::string path = arguments.required("path");
    // A note is optional; when present it is cleaned and held to 200.
    const std::optional<std::string> note = arguments.text("note");
    const UserPreference rule = client().call(BMMethod::SetPreference{
        .path = path,
        .action = *action,
        .note = note ? std::optional(MCPFormat::clean(*note, 200)) : std::nullopt});
    // The rule echoed back is the one the client returned, not the request.
    return MCPFormat::result(Rule(rule));
}

ToolResult MCPTools::learned(const MCPArguments& arguments) const {
    // limit defaults to 30, is held between 1 and 200, and is passed on to the LearnedPatterns
    // call.
    const std::int64_t limit =
        std::clamp<std::int64_t>(arguments.int_("limit").value_or(30), 1, 200);
    std::vector<PatternRow> rows;
    for (const LearnedPattern& pattern : client().call(BMMethod::LearnedPatterns{limit})) {
        // The pattern key is cleaned and held to 300; the example path is shown in its ~ form.
        rows.push_back(
            PatternRow{.pattern = MCPFormat::clean(pattern.key, 300),
                       .example = MCPFormat::tilde(pattern.examplePath),
                       .cleaned = pattern.cleanedCount,
                       .kept = pattern.keptCount,
                       .restored = pattern.restoredCount,
                       .wantsCleaned = client::Learning::percent(pattern.confidence) + "%"});
    }
    return MCPFormat::result(rows);
}

}  // namespace tidora::mcp
