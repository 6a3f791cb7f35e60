#include "tidora/Prefs.h"

#include <memory>

#include <CLI/CLI.hpp>

#include "tidora/Format.h"
#include "tidora/Output.h"

namespace tidora {

void Prefs::attach(CLI::App& root, CommandLine::Registry& registry) {
    CLI::App* group = root.add_subcommand("prefs", "Your rules: always or never clean a path (and everything inside it).");
    group->footer("");
    auto list = std::make_shared<List>();
    // The group runs its default subcommand, list, with the same options, wherever they are given.
    GlobalOptions::add(*group, list->options);
    const auto runList = [list] { return list->run(); };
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

int Prefs::List::run() const {
    std::vector<UserPreference> rules;
    try {
        rules = options.client().preferences();
    } catch (const BMError& error) {
        return Output::fail(error, options.useJSON());
    }
    if (options.useJSON()) {
        Output::json(rules);
    } else {
        for (const std::string& text : lines(rules)) Output::writeLine(text);
    }
    return 0;
}

std::vector<std::string> Prefs::List::lines(const std::vector<UserPreference>& rules) {
    if (rules.empty()) return {"No rules yet. Add one: tidora prefs add never ~/Library/Caches/SomeApp"};
    std::vector<std::string> out;
    for (const UserPreference& rule : rules) {
        std::string text = rule.id + "  " + Format::padRight(rule.action.raw(), 6) + "  " + Format::shownPath(rule.path);
        if (rule.note) text += "  \u2014 " + *rule.note;
        out.push_back(std::move(text));
    }
    return out;
}

CLI::App* Prefs::Add::configure(CLI::App& prefs, Add& command) {
    CLI::App* app = prefs.add_subcommand("add", "Add or replace a rule.");
    app->footer(
        "`never` hides the path from scans and makes Tidora refuse to clean it. `always` pre-selects it (it still "
        "needs confirmation if it is a review item).");
    GlobalOptions::add(*app, command.options);
    CommandLine::addRawValue(*app, "action", command.action, "always | never")->required();
    app->add_option("path", command.path, "Path (absolute or ~/\u2026).")->required()->type_name("TEXT");
    CommandLine::addOptionalText(*app, "--note", command.note, "Why (shown in lists).");
    return app;
}

int Prefs::Add::run() const {
    UserPreference rule;
    try {
        rule = options.client().setPreference(path, action, note);
    } catch (const BMError& error) {
        return Output::fail(error, options.useJSON());
    }
    if (options.useJSON()) {
        Output::json(rule);
    } else {
        Output::writeLine(line(rule));
    }
    return 0;
}

std::string Prefs::Add::line(const UserPreference& rule) {
    return "Rule " + rule.id + ": " + std::string(rule.action.raw()) + " clean " + Format::shownPath(rule.path);
}

CLI::App* Prefs::Remove::configure(CLI::App& prefs, Remove& command) {
    CLI::App* app = prefs.add_subcommand("remove", "");
    app->footer("");
    GlobalOptions::add(*app, command.options);
    app->add_option("id", command.id, "Rule id from `tidora prefs`.")->required()->type_name("TEXT");
    return app;
}

int Prefs::Remove::run() const {
    std::vector<UserPreference> remaining;
    try {
        remaining = options.client().removePreference(id);
    } catch (const BMError& error) {
        return Output::fail(error, options.useJSON());
    }
    if (options.useJSON()) {
        Output::json(remaining);
    } else {
        Output::writeLine("Removed. " + std::to_string(remaining.size()) + " rule(s) left.");
    }
    return 0;
}

}  // namespace tidora
