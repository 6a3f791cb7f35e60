#include "tidora/Safety.h"


#include <CLI/CLI.hpp>

#include "BMPlatform/HomeFolder.h"
#include "SafetyGuard/SafetyGuard.h"
#include "tidora/Output.h"

namespace tidora {

void Safety::attach(CLI::App& root, CommandLine::Registry& registry) {
    CLI::App* group = root.add_subcommand("safety", "Inspect the hard safety rules.");
    group->footer("");
    CommandLine::attach<Check>(*group, registry);
}

CLI::App* Safety::Check::configure(CLI::App& safety, Check& command) {
    CLI::App* app =
        safety.add_subcommand("check", "Show whether Tidora would be allowed to remove the given paths. Never deletes anything.");
    app->footer("");
    GlobalOptions::add(*app, command.options);
    app->add_flag("--local", command.local, "Evaluate in this process instead of asking the agent.");
    app->add_option("paths", command.paths, "Paths to evaluate (absolute or starting with ~/).")->required()->type_name("PATH");
    return app;
}

int Safety::Check::run() const {
    const bool json = options.useJSON();
    std::vector<PathVerdict> verdicts;
    if (local) {
        const SafetyGuard guard(SafetyPolicy::standard(HomeFolder::path(), {}));
        for (const auto& path : paths) verdicts.push_back(guard.evaluate(path));
    } else {
        const AgentClient client = options.client();
        try {
            for (const auto& path : paths) verdicts.push_back(client.evaluatePath(path));
        } catch (const BMError& error) {
            return Output::fail(error, json);
        }
    }

    if (json) {
        Output::json(verdicts);
    } else {
        for (const auto& verdict : verdicts) Output::writeLine(line(verdict));
    }
    return 0;
}

std::string Safety::Check::line(const PathVerdict& verdict) {
    const std::string& shown = verdict.canonicalPath ? *verdict.canonicalPath : verdict.input;
    const auto raw = [](const auto& value) { return value ? std::string(value->raw()) : std::string("-"); };
    if (verdict.decision == PathVerdict::Decision::denied) {
        return "DENY   " + shown + "  [" + raw(verdict.reason) + "] " + verdict.rule.value_or("");
    }
    return "ALLOW  " + shown + "  [" + raw(verdict.zone) + ", " + raw(verdict.maxAutonomy) +
           (verdict.requiresPrivilege ? " \u00b7 needs admin" : "") + "]";
}

}  // namespace tidora
