#pragma once
// `tidora prefs`: the user's rules, "always" or "never" clean a path and everything inside it.
// List (also the group's default), add or replace, and remove; the agent keeps the rules and the
// tool sends what the user typed unchanged.

#include <optional>
#include <string>
#include <vector>

#include "BMProtocol/Learning.h"
#include "tidora/CommandLine.h"
#include "tidora/GlobalOptions.h"

namespace tidora {

struct Prefs {
    struct List {
        GlobalOptions options;

        static CLI::App* configure(CLI::App& prefs, List& command);
        int run() const;

        // "No rules yet. …", or per rule "<id>  <action padded to 6>  <path>" and "  — <note>".
        static std::vector<std::string> lines(const std::vector<UserPreference>& rules);
    };

    struct Add {
        GlobalOptions options;
        PreferenceAction action;
        // Sent exactly as typed: no "~" expanded, no relative path resolved.
        std::string path;
        std::optional<std::string> note;

        static CLI::App* configure(CLI::App& prefs, Add& command);
        int run() const;

        // "Rule <id>: <action> clean <path>" of the rule the agent stored.
        static std::string line(const UserPreference& rule);
    };

    struct Remove {
        GlobalOptions options;
        std::string id;

        static CLI::App* configure(CLI::App& prefs, Remove& command);
        int run() const;
    };

    // The group; alone (with the global options) it lists the rules.
    static void attach(CLI::App& root, CommandLine::Registry& registry);
};

}  // namespace tidora
