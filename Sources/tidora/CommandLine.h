#pragma once
// Glue between the command records and the argument library: a handle on one command node and one
// option (so that only this module and the parse include the library, which is costly to compile),
// the value kinds of the command line (decimal integers, optional texts, category and mode raw
// values, lists), the usage error a command raises itself, and the table from each parsed command
// to its run.

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "BMProtocol/CleanCategory.h"
#include "BMProtocol/CleanRequest.h"

namespace CLI {
class App;
class Option;
}  // namespace CLI

namespace tidora::cli {

class Output;

namespace CommandLine {

// A usage error found by a command itself (its validation, or a check of its options before it
// calls the agent). Reported like the argument library's own: message and usage on standard
// error, exit status 64, whatever the output mode.
class UsageError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// One option or positional argument of a command, as declared; each setter returns the handle for
// the next.
class Option {
public:
    explicit Option(CLI::Option& option) : m_option(&option) {}

    // The parse fails when the option is missing.
    Option required() const;
    // The value's name in help (e.g. TEXT, INT).
    Option typeName(const std::string& name) const;
    // The default that help shows; the target keeps its value.
    Option defaultText(const std::string& text) const;
    // The help section; empty hides the option from every help text.
    Option group(const std::string& name) const;
    // A repeated option keeps its last value.
    Option takeLast() const;

    // The argument library's own option, for this module.
    CLI::Option& library() const { return *m_option; }

private:
    CLI::Option* m_option;
};

// One command of the tree (the root, a group or a command); a handle, copied freely, on a node the
// parse owns.
class Node {
public:
    explicit Node(CLI::App& app) : m_app(&app) {}

    Node addSubcommand(const std::string& name, const std::string& description) const;
    // Text shown after the options in help.
    void footer(const std::string& text) const;
    void addFlag(const std::string& name, bool& target, const std::string& help) const;
    // An option when `name` starts with "-", else a positional argument; a list takes every value.
    Option addOption(const std::string& name, std::string& target,
                     const std::string& help = "") const;
    Option addOption(const std::string& name, std::vector<std::string>& target,
                     const std::string& help) const;
    // `set` receives the value read.
    Option addOptionFunction(const std::string& name, std::function<void(const std::string&)> set,
                             const std::string& help) const;
    // An option declared before, by name.
    Option option(const std::string& name) const;

    // The argument library's own node, for this module and the parse.
    CLI::App& library() const { return *m_app; }

private:
    CLI::App* m_app;
};

// What runs a parsed command, writing to the sink it is given; returns the process's exit status.
using Run = std::function<int(Output& out)>;

// Each command the tree can run, keyed by its node in the argument library's tree. A node without
// an entry (the root, a command group) shows its help instead.
class Registry {
public:
    void add(Node command, Run run) { m_runs.insert_or_assign(&command.library(), std::move(run)); }
    const Run* find(const CLI::App* command) const {
        const auto found = m_runs.find(command);
        return found == m_runs.end() ? nullptr : &found->second;
    }

private:
    std::map<const CLI::App*, Run> m_runs;
};

// Adds a command below `parent` (through its `configure`) and registers its run, preceded by its
// validation when it has one. The command's record lives as long as the registry's entry.
template <class Command>
void attach(Node parent, Registry& registry) {
    auto command = std::make_shared<Command>();
    registry.add(Command::configure(parent, *command), [command](Output& out) {
        if constexpr (requires { command->validate(); }) command->validate();
        return command->run(out);
    });
}

// The first command-line argument as the process got it (empty when there was none).
const std::string& firstArgument();
void setFirstArgument(std::string argument);

// A signed 64-bit decimal integer option; help shows the target's current value as the default.
void addInteger(Node command, const std::string& name, std::int64_t& target,
                const std::string& help);
void addOptionalInteger(Node command, const std::string& name, std::optional<std::int64_t>& target,
                        const std::string& help);
void addText(Node command, const std::string& name, std::string& target, const std::string& help);
void addOptionalText(Node command, const std::string& name, std::optional<std::string>& target,
                     const std::string& help);
// Every value up to the next option; the option may be repeated and each use adds its values.
void addTexts(Node command, const std::string& name, std::vector<std::string>& target,
              const std::string& help);
// As addTexts, each value one CleanCategory raw value, matched exactly.
void addCategories(Node command, const std::string& name, std::vector<CleanCategory>& target,
                   const std::string& help);
// One CleanMode raw value, matched exactly; help shows the default's raw value.
void addMode(Node command, const std::string& name, CleanMode& target, const std::string& help);

// One of `raws`, matched exactly (letter case included); help lists them in this order. `set`
// receives the value read. An option when `name` starts with "-", else a positional argument.
Option addChoice(Node command, const std::string& name, std::vector<std::string> raws,
                 std::function<void(const std::string&)> set, const std::string& help);

// The raw values of a RawEnum, in declaration order.
template <class Enum>
std::vector<std::string> rawValues() {
    std::vector<std::string> raws;
    for (const auto value : Enum::allCases()) raws.emplace_back(value.raw());
    return raws;
}

// addChoice over the raw values of a RawEnum, in declaration order.
template <class Enum>
Option addRawValue(Node command, const std::string& name, Enum& target, const std::string& help) {
    return addChoice(
        command, name, rawValues<Enum>(),
        [&target](const std::string& text) { target = *Enum::fromRaw(text); }, help);
}

}  // namespace CommandLine

}  // namespace tidora::cli
