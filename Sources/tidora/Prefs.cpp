#include "tidora/Prefs.h"

#include <memory>
#include <vector>

#include <CLI/CLI.hpp>

#include "TidoraClient/Prefs.h"

namespace tidora::cli {

void Prefs::attach(CLI::App& root, CommandLine::Registry& registry) {
    CLI::App* group = root.add_subcommand(
        "prefs", "Your rules: always or never clean a path (and everything inside it).");
    group->footer("");
    auto list = std::make_shared<List>();
    // The group runs its default subcommand, list, with the same options, wherever they are given.
    GlobalOptions::add(*group, list->options);
    const auto runList = [list](Output& out) { return list->run(out); };
    registry.add(group, runList);
    registry.add(List::configure(*group, *list), runList);

    CommandLine::attach<Add>(*group, registry);
    CommandLine::attach<Remove>(*group, registry);
}

CLI::App* Prefs::List::configure(CLI::App& prefs, List& command) {
    CLI::App* app = prefs.add_subcommand("list", "");
    app->footer("");
    GlobalOptions::add(*app, command.options);
    return app;
}

int Prefs::List::run(Output& out) const {
    const bool json = options.useJSON();
    std::vector<UserPreference> rules;
    try {
        rules = options.client().call(BMMethod::ListPreferences{});
    } catch (const BMError& error) {
        return out.fail(error, json);
    }
    if (json) {
        out.json(rules);
    } else {
        out.lines(client::Prefs::lines(rules));
    }
    return 0;
}

CLI::App* Prefs::Add::configure(CLI::App& prefs, Add& command) {
    CLI::App* app = prefs.add_subcommand("add", "Add or replace a rule.");
    app->footer(
        "`never` hides the path from scans and makes Tidora refuse to clean it. `always` "
        "pre-selects it (it still "
        "needs confirmation if it is a review item).");
    GlobalOptions::add(*app, command.options);
    CommandLine::addRawValue(*app, "action", command.action, "always | never")->required();
    app->add_option("path", command.path, "Path (absolute or ~/\u2026).")
        ->required()
        ->type_name("TEXT");
    CommandLine::addOptionalText(*app, "--note", command.note, "Why (shown in lists).");
    return app;
}

int Prefs::Add::run(Output& out) const {
    const bool json = options.useJSON();
    UserPreference rule;
    try {
        rule = options.client().call(
            BMMethod::SetPreference{.path = path, .action = action, .note = note});
    } catch (const BMError& error) {
        return out.fail(error, json);
    }
    if (json) {
        out.json(rule);
    } else {
        out.line(client::Prefs::storedLine(rule));
    }
    return 0;
}

CLI::App* Prefs::Remove::configure(CLI::App& prefs, Remove& command) {
    CLI::App* app = prefs.add_subcommand("remove", "");
    app->footer("");
    GlobalOptions::add(*app, command.options);
    app->add_option("id", command.id, "Rule id from `tidora prefs`.")
        ->required()
        ->type_name("TEXT");
    return app;
}

int Prefs::Remove::run(Output& out) const {
    const bool json = options.useJSON();
    std::vector<UserPreference> remaining;
    try {
        remaining = options.client().call(BMMethod::RemovePreference{id});
    } catch (const BMError& error) {
        return out.fail(error, json);
    }
    if (json) {
        out.json(remaining);
    } else {
        out.line(client::Prefs::removedLine(remaining));
    }
    return 0;
}

}  // namespace tidora::cli
