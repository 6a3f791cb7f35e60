#include "tidora/Plan.h"

#include <algorithm>

#include <CLI/CLI.hpp>

#include "tidora/CommandLine.h"
#include "tidora/Format.h"
#include "tidora/Output.h"

namespace tidora {

CLI::App* Plan::configure(CLI::App& root, Plan& command) {
    CLI::App* app = root.add_subcommand("plan", "Show the items of a scan plan.");
    app->footer("");
    GlobalOptions::add(*app, command.options);
    app->add_option("plan-id", command.planID, "Plan id from `tidora scan`.")->required()->type_name("TEXT");
    CommandLine::addCategories(*app, "--category", command.category, "Filter by category.");
    app->add_flag("--selected", command.selected, "Only pre-selected items.");
    CommandLine::addInteger(*app, "--limit", command.limit, "Maximum items to return.");
    CommandLine::addInteger(*app, "--offset", command.offset, "Skip this many items (paging).");
    return app;
}

int Plan::run() const {
    const bool json = options.useJSON();
    CleanPlan plan;
    try {
        plan = options.client().plan(planID);
    } catch (const BMError& error) {
        return Output::fail(error, json);
    }
    const Payload payload = page(plan);
    if (json) {
        Output::json(payload);
    } else {
        printPage(payload);
    }
    return 0;
}

Plan::Payload Plan::page(const CleanPlan& plan) const {
    std::vector<PlanItem> filtered;
    for (const PlanItem& item : plan.items) {
        const bool inCategory = category.empty() || std::find(category.begin(), category.end(), item.category) != category.end();
        if (inCategory && (!selected || item.selected)) filtered.push_back(item);
    }
    const auto total = static_cast<std::int64_t>(filtered.size());
    const std::int64_t start = std::max<std::int64_t>(offset, 0);
    const std::int64_t first = std::min(start, total);
    const std::int64_t count = std::min(std::max<std::int64_t>(limit, 0), total - first);
    std::vector<PlanItem> items(filtered.begin() + first, filtered.begin() + first + count);
    return Payload{plan.id, plan.expiresAt, total, start, std::move(items)};
}

void Plan::printPage(const Payload& payload) {
    for (const CleanCategory group : CleanCategory::allCases()) {
        bool headed = false;
        for (const PlanItem& item : payload.items) {
            if (item.category != group) continue;
            if (!headed) Output::writeLine(std::string(group.title()) + ":");
            headed = true;
            Output::writeLine(Format::itemLine(item));
        }
    }
    const auto shown = static_cast<std::int64_t>(payload.items.size());
    // The page ends before the filtered items do; offset + shown cannot overflow, since a page
    // that starts beyond the items is empty.
    if (payload.offset < payload.total && payload.offset + shown < payload.total) {
        Output::writeLine("");
        Output::writeLine("\u2026 " + std::to_string(payload.total - payload.offset - shown) + " more (use --offset " +
                          std::to_string(payload.offset + shown) + ")");
    }
}

}  // namespace tidora
