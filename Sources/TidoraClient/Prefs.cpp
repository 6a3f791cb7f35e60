/*
 * Renders the user's always/never rules as lines, plus one-line confirmations after a rule is
 * stored or removed; paths are shown with the process's home folder abbreviated.
 */
#include "TidoraClient/Prefs.h"

#include "TidoraClient/Format.h"

namespace tidora::client::Prefs {

std::vector<std::string> lines(const std::vector<UserPreference>& rules) {
    // The empty list gets a single line showing how to add a rule.
    if (rules.empty())
        return {"No rules yet. Add one: tidora prefs add never ~/Library/Caches/SomeApp"};
    std::vector<std::string> out;
    for (const UserPreference& rule : rules) {
        std::string text = rule.id + "  " + Format::padRight(rule.action.raw(), 6) + "  " +
                           Format::shownPath(rule.path);
        if (rule.note) text += "  \u2014 " + *rule.note;
        out.push_back(std::move(text));
    }
    return out;
}

std::string storedLine(const UserPreference& rule) {
    return "Rule " + rule.id + ": " + std::string(rule.action.raw()) + " clean " +
           Format::shownPath(rule.path);
}

// The count is the size of the list passed in, i.e. the rules the agent reports after the removal.
std::string removedLine(const std::vector<UserPreference>& remaining) {
    return "Removed. " + std::to_string(remaining.size()) + " rule(s) left.";
}

}  // namespace tidora::client::Prefs
