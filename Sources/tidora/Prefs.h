#pragma once
// `tidora prefs`: the user's rules, "always" or "never" clean a path and everything inside it.
// List (also the group's default), add or replace, and remove; the agent keeps the rules and the
// tool sends what the user typed unchanged.

#include <optional>
#include <string>

#include "BMProtocol/Learning.h"
#include "tidora/CommandLine.h"
#include "tidora/GlobalOptions.h"
#include "tidora/Output.h"

namespace tidora::cli {

struct Prefs {
    struct List {
        GlobalOptions options;

        static CommandLine::Node configure(CommandLine::Node prefs, List& command);
        int run(Output& out) const;
    };

    struct Add {
        GlobalOptions options;
        PreferenceAction action;
        // Sent exactly as typed: no "~" expanded, no relative path resolved.
        std::string path;
        std::optional<std::string> note;

        static CommandLine::Node configure(CommandLine::Node prefs, Add& command);
        int run(Output& out) const;
    };

    struct Remove {
        GlobalOptions options;
        std::string id;

        static CommandLine::Node configure(CommandLine::Node prefs, Remove& command);
        int run(Output& out) const;
    };

    // The group; alone (with the global options) it lists the rules.
    static void attach(CommandLine::Node root, CommandLine::Registry& registry);
};

}  // namespace tidora::cli
