#include "tidora/Plan.h"

#include <CLI/CLI.hpp>

#include "TidoraClient/PlanPage.h"
#include "tidora/CommandLine.h"

namespace tidora::cli {

CLI::App* Plan::configure(CLI::App& root, Plan& command) {
    CLI::App* app = root.add_subcommand("plan", "Show the items of a scan plan.");
    app->footer("");
    GlobalOptions::add(*app, command.options);
    app->add_option("plan-id", command.planID, "Plan id from `tidora scan`.")
        ->required()
        ->type_name("TEXT");
    CommandLine::addCategories(*app, "--category", command.category, "Filter by category.");
    app->add_flag("--selected", command.selected, "Only pre-selected items.");
    CommandLine::addInteger(*app, "--limit", command.limit, "Maximum items to return.");
    CommandLine::addInteger(*app, "--offset", command.offset, "Skip this many items (paging).");
    return app;
}

int Plan::run(Output& out) const {
    const bool json = options.useJSON();
    CleanPlan plan;
    try {
        plan = options.client().call(BMMethod::GetPlan{planID});
    } catch (const BMError& error) {
        return out.fail(error, json);
    }
    const auto page = client::PlanPage::of(
        plan, {.categories = category, .selectedOnly = selected, .limit = limit, .offset = offset});
    if (json) {
        out.json(page);
    } else {
        out.lines(page.lines());
    }
    return 0;
}

}  // namespace tidora::cli
