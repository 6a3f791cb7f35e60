/*
 * Defines `tidora apps`: one ListApps call to the agent, asking for sizes unless --no-sizes and
 * for Apple apps only with --apple. The tool then filters and sorts the list itself with
 * client::Apps::arrange before writing it as JSON or as a table.
 */
#include "tidora/Apps.h"

#include <vector>

#include "tidora/CommandLine.h"

namespace tidora::cli {

CommandLine::Node Apps::configure(CommandLine::Node root, Apps& command) {
    const CommandLine::Node app = root.addSubcommand("apps", "List installed applications.");
    app.footer("");
    GlobalOptions::add(app, command.options);
    // The help shows the raw text of the initial sort, name, as the default.
    CommandLine::addRawValue(app, "--sort", command.sort, "name | size | last-used")
        .defaultText(std::string(command.sort.raw()));
    CommandLine::addOptionalInteger(app, "--unused-days", command.unusedDays,
                                    "Only apps not opened for this many days (or with no usage "
                                    "record). Running apps are excluded.");
    app.addFlag("--no-sizes", command.noSizes, "Skip measuring app sizes (faster).");
    app.addFlag("--apple", command.apple, "Include Apple apps.");
    return app;
}

int Apps::run(Output& out) const {
    const bool json = options.useJSON();
    std::vector<InstalledApp> apps;
    try {
        apps = options.client().call(
            BMMethod::ListApps{.options = {.includeSizes = !noSizes, .includeApple = apple}});
    } catch (const BMError& error) {
        return out.fail(error, json);
    }
    // Filtering by --unused-days and sorting happen here in the tool, against the current date,
    // not in the agent.
    apps = client::Apps::arrange(std::move(apps), sort, unusedDays, Date::now());
    if (json) {
        out.json(apps);
    } else {
        // The table is told that sizes are omitted when --no-sizes was given, matching what the
        // agent was asked to measure.
        out.lines(client::Apps::table(
            apps, noSizes ? client::Apps::Sizes::omitted : client::Apps::Sizes::shown));
    }
    return 0;
}

}  // namespace tidora::cli
