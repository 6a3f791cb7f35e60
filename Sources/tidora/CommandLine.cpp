/*
 * Implements the CommandLine handles by forwarding each call to the argument library's own App or
 * Option. Every Option setter returns a copy of the handle, which is only a pointer, so calls can
 * be chained. Value kinds are built from two validators. `decimal` admits only decimal text that
 * fits, and `oneOf` admits an exact member of a list. Because a validator runs before the option's
 * callback, the callbacks can dereference their parsed optional. The first argument lives in a
 * function-local static, read by firstArgument and written by setFirstArgument.
 */
#include "tidora/CommandLine.h"

#include <CLI/CLI.hpp>

#include "TidoraClient/Format.h"

namespace tidora::cli::CommandLine {

namespace {

// The argument library reads integers in any base and clamps ones that are too large; the tool
// takes decimal text only, and refuses what does not fit.
const CLI::Validator decimal(
    [](std::string& text) -> std::string {
        // An empty string accepts the value; any other string rejects it and becomes the message.
        return client::Format::decimalInteger(text) ? std::string()
                                                    : "Value " + text + " is not a decimal integer";
    },
    "");

// A decimal integer option or argument; `set` receives the value read.
Option addDecimal(Node command, const std::string& name, std::function<void(std::int64_t)> set,
                  const std::string& help) {
    const Option option = command.addOptionFunction(
        name,
        [set = std::move(set)](const std::string& text) {
            set(*client::Format::decimalInteger(text));
        },
        help);
    // The check runs on each value before the function given above, so decimalInteger cannot be
    // empty when that function dereferences it.
    option.library().check(decimal);
    return option.typeName("INT");
}

// Exact, case-sensitive membership; the message names the rejected value.
CLI::Validator oneOf(std::vector<std::string> raws) {
    // For example, raws "a", "b" and "c" give "a,b,c", which help shows as "{a,b,c}".
    std::string names;
    for (const auto& raw : raws) names += (names.empty() ? "" : ",") + raw;
    return CLI::Validator(
        [raws = std::move(raws)](std::string& text) -> std::string {
            for (const auto& raw : raws) {
                if (raw == text) return std::string();
            }
            return "'" + text + "' is not one of the possible values";
        },
        "{" + names + "}");
}

// Order of the raw values follows Enum::allCases, so help lists them in declaration order.
template <class Enum>
CLI::Validator rawValue() {
    return oneOf(rawValues<Enum>());
}

// Empty until setFirstArgument is called.
std::string& storedFirstArgument() {
    static std::string argument;
    return argument;
}

}  // namespace

Option Option::required() const {
    m_option->required();
    return *this;
}

Option Option::typeName(const std::string& name) const {
    m_option->type_name(name);
    return *this;
}

Option Option::defaultText(const std::string& text) const {
    m_option->default_str(text);
    return *this;
}

Option Option::group(const std::string& name) const {
    m_option->group(name);
    return *this;
}

Option Option::takeLast() const {
    // With `--plan a --plan b`, the target gets b.
    m_option->multi_option_policy(CLI::MultiOptionPolicy::TakeLast);
    return *this;
}

Node Node::addSubcommand(const std::string& name, const std::string& description) const {
    // The library's parent node owns the new subcommand; the returned Node only points to it.
    return Node(*m_app->add_subcommand(name, description));
}

void Node::footer(const std::string& text) const { m_app->footer(text); }

void Node::addFlag(const std::string& name, bool& target, const std::string& help) const {
    m_app->add_flag(name, target, help);
}

Option Node::addOption(const std::string& name, std::string& target,
                       const std::string& help) const {
    return Option(*m_app->add_option(name, target, help));
}

Option Node::addOption(const std::string& name, std::vector<std::string>& target,
                       const std::string& help) const {
    return Option(*m_app->add_option(name, target, help));
}

Option Node::addOptionFunction(const std::string& name, std::function<void(const std::string&)> set,
                               const std::string& help) const {
    return Option(*m_app->add_option_function<std::string>(name, std::move(set), help));
}

// The name must already be declared on this node.
Option Node::option(const std::string& name) const { return Option(*m_app->get_option(name)); }

const std::string& firstArgument() { return storedFirstArgument(); }

void setFirstArgument(std::string argument) { storedFirstArgument() = std::move(argument); }

void addInteger(Node command, const std::string& name, std::int64_t& target,
                const std::string& help) {
    // The help default is fixed at declaration time. For example, a wait of 600 shows as 600 even
    // if the field changes later.
    addDecimal(
        command, name, [&target](std::int64_t value) { target = value; }, help)
        .defaultText(std::to_string(target))
        .takeLast();
}

void addOptionalInteger(Node command, const std::string& name, std::optional<std::int64_t>& target,
                        const std::string& help) {
    // No help default: the target stays empty unless the option is given.
    addDecimal(
        command, name, [&target](std::int64_t value) { target = value; }, help)
        .takeLast();
}

void addText(Node command, const std::string& name, std::string& target, const std::string& help) {
    command.addOption(name, target, help).typeName("TEXT").takeLast();
}

void addOptionalText(Node command, const std::string& name, std::optional<std::string>& target,
                     const std::string& help) {
    command
        .addOptionFunction(
            name, [&target](const std::string& text) { target = text; }, help)
        .typeName("TEXT")
        .takeLast();
}

void addTexts(Node command, const std::string& name, std::vector<std::string>& target,
              const std::string& help) {
    // Without takeLast, each use of the option appends its values.
    command.addOption(name, target, help).typeName("TEXT");
}

void addCategories(Node command, const std::string& name, std::vector<CleanCategory>& target,
                   const std::string& help) {
    // Goes to the library directly because Node has no list-valued function option. The callback
    // clears the target before filling it, so the values read replace the field's previous
    // contents.
    command.library()
        .add_option_function<std::vector<std::string>>(
            name,
            [&target](const std::vector<std::string>& texts) {
                target.clear();
                // The check below has already admitted each text as a raw value, so fromRaw yields
                // a value here.
                for (const auto& text : texts) target.push_back(*CleanCategory::fromRaw(text));
            },
            help)
        ->check(rawValue<CleanCategory>())
        ->type_name("CATEGORY");
}

void addMode(Node command, const std::string& name, CleanMode& target, const std::string& help) {
    const Option option = command.addOptionFunction(
        name, [&target](const std::string& text) { target = *CleanMode::fromRaw(text); }, help);
    // The check runs before the function above, so fromRaw there always has a match.
    option.library().check(rawValue<CleanMode>());
    option.typeName("MODE").defaultText(std::string(target.raw())).takeLast();
}

Option addChoice(Node command, const std::string& name, std::vector<std::string> raws,
                 std::function<void(const std::string&)> set, const std::string& help) {
    const Option option = command.addOptionFunction(name, std::move(set), help);
    // `raws` is taken by value and moved into the validator, which keeps it for every later check.
    option.library().check(oneOf(std::move(raws)));
    return option.typeName("TEXT").takeLast();
}

}  // namespace tidora::cli::CommandLine
