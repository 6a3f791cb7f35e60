/*
 * Declares the plan subcommand's options and runs it. The plan is fetched from the agent with a
 * request that carries only the plan id. Category, selection and paging are then applied locally
 * by client::PlanPage, so only the fetch can fail.
 */
#include "tidora/Plan.h"

#include "TidoraClient/PlanPage.h"
#include "tidora/CommandLine.h"

namespace tidora::cli {

CommandLine::Node Plan::configure(CommandLine::Node root, Plan& command) {
    const CommandLine::Node app = root.addSubcommand("plan", "Show the items of a scan plan.");
    app.footer("");
    GlobalOptions::add(app, command.options);
    // Given without dashes, unlike the flags below, and required, so parsing fails without a plan
    // id.
    app.addOption("plan-id", command.planID, "Plan id from `tidora scan`.")
        .required()
        .typeName("TEXT");
    CommandLine::addCategories(app, "--category", command.category, "Filter by category.");
    app.addFlag("--selected", command.selected, "Only pre-selected items.");
    CommandLine::addInteger(app, "--limit", command.limit, "Maximum items to return.");
    CommandLine::addInteger(app, "--offset", command.offset, "Skip this many items (paging).");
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
    // With the defaults (limit 200, offset 0) the first 200 items are shown. Passing --offset 200
    // skips those and shows the next page.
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
