/*
 * Builds the prefs command group with the subcommands list, add and remove. Each is a thin wrapper
 * around one agent call. The group node and its list subcommand share one List instance, so both
 * run the same code with the same parsed options. Every command reports a failed call through
 * Output::fail; otherwise it prints JSON, or text from client::Prefs.
 */
#include "tidora/Prefs.h"

#include <memory>
#include <vector>

#include "TidoraClient/Prefs.h"

namespace tidora::cli {

void Prefs::attach(CommandLine::Node root, CommandLine::Registry& registry) {
    const CommandLine::Node group = root.addSubcommand(
        "prefs", "Your rules: always or never clean a path (and everything inside it).");
    group.footer("");
    // Held in a shared_ptr because two registry entries capture it, and both outlive this
    // function.
    auto list = std::make_shared<List>();
    // The group runs its default subcommand, list, with the same options, wherever they are given.
    GlobalOptions::add(group, list->options);
    const auto runList = [list](Output& out) { return list->run(out); };
    // Registering the group node itself makes `tidora prefs` alone list the rules. The next line
    // gives `tidora prefs list` the same runner.
    registry.add(group, runList);
    registry.add(List::configure(group, *list), runList);

    CommandLine::attach<Add>(group, registry);
    CommandLine::attach<Remove>(group, registry);
}

CommandLine::Node Prefs::List::configure(CommandLine::Node prefs, List& command) {
    const CommandLine::Node app = prefs.addSubcommand("list", "");
    app.footer("");
    GlobalOptions::add(app, command.options);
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

CommandLine::Node Prefs::Add::configure(CommandLine::Node prefs, Add& command) {
    const CommandLine::Node app = prefs.addSubcommand("add", "Add or replace a rule.");
    app.footer(
        "`never` hides the path from scans and makes Tidora refuse to clean it. `always` "
        "pre-selects it (it still "
        "needs confirmation if it is a review item).");
    GlobalOptions::add(app, command.options);
    // Action and path are both required. The note is optional and stays empty when --note is not
    // given.
    CommandLine::addRawValue(app, "action", command.action, "always | never").required();
    app.addOption("path", command.path, "Path (absolute or ~/\u2026).").required().typeName("TEXT");
    CommandLine::addOptionalText(app, "--note", command.note, "Why (shown in lists).");
    return app;
}

int Prefs::Add::run(Output& out) const {
    const bool json = options.useJSON();
    UserPreference rule;
    try {
        // The agent adds the rule or replaces an existing one, and returns it as stored; that
        // returned rule is what gets printed.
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

CommandLine::Node Prefs::Remove::configure(CommandLine::Node prefs, Remove& command) {
    const CommandLine::Node app = prefs.addSubcommand("remove", "");
    app.footer("");
    GlobalOptions::add(app, command.options);
    app.addOption("id", command.id, "Rule id from `tidora prefs`.").required().typeName("TEXT");
    return app;
}

int Prefs::Remove::run(Output& out) const {
    const bool json = options.useJSON();
    std::vector<UserPreference> remaining;
    try {
        // The reply is the list of rules still remaining, not the removed rule. JSON prints that
        // whole list, while text prints one summary line built from it.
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
