#include "tidora/CommandLine.h"

#include <CLI/CLI.hpp>

#include "TidoraClient/Format.h"

namespace tidora::cli::CommandLine {

namespace {

// The argument library reads integers in any base and clamps ones that are too large; the tool
// takes decimal text only, and refuses what does not fit.
const CLI::Validator decimal(
    [](std::string& text) -> std::string {
        return client::Format::decimalInteger(text) ? std::string()
                                                    : "Value " + text + " is not a decimal integer";
    },
    "");

template <class Enum>
std::vector<std::string> rawValues() {
    std::vector<std::string> raws;
    for (const auto value : Enum::allCases()) raws.emplace_back(value.raw());
    return raws;
}

// Exact, case-sensitive membership; the message names the rejected value.
CLI::Validator oneOf(std::vector<std::string> raws) {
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

template <class Enum>
CLI::Validator rawValue() {
    return oneOf(rawValues<Enum>());
}

std::string& storedFirstArgument() {
    static std::string argument;
    return argument;
}

}  // namespace

const std::string& firstArgument() { return storedFirstArgument(); }

void setFirstArgument(std::string argument) { storedFirstArgument() = std::move(argument); }

void addInteger(CLI::App& command, const std::string& name, std::int64_t& target,
                const std::string& help) {
    command
        .add_option_function<std::string>(
            name,
            [&target](const std::string& text) { target = *client::Format::decimalInteger(text); },
            help)
        ->check(decimal)
        ->type_name("INT")
        ->default_str(std::to_string(target))
        ->multi_option_policy(CLI::MultiOptionPolicy::TakeLast);
}

void addOptionalInteger(CLI::App& command, const std::string& name,
                        std::optional<std::int64_t>& target, const std::string& help) {
    command
        .add_option_function<std::string>(
            name,
            [&target](const std::string& text) { target = *client::Format::decimalInteger(text); },
            help)
        ->check(decimal)
        ->type_name("INT")
        ->multi_option_policy(CLI::MultiOptionPolicy::TakeLast);
}

void addText(CLI::App& command, const std::string& name, std::string& target,
             const std::string& help) {
    command.add_option(name, target, help)
        ->type_name("TEXT")
        ->multi_option_policy(CLI::MultiOptionPolicy::TakeLast);
}

void addOptionalText(CLI::App& command, const std::string& name, std::optional<std::string>& target,
                     const std::string& help) {
    command
        .add_option_function<std::string>(
            name, [&target](const std::string& text) { target = text; }, help)
        ->type_name("TEXT")
        ->multi_option_policy(CLI::MultiOptionPolicy::TakeLast);
}

void addTexts(CLI::App& command, const std::string& name, std::vector<std::string>& target,
              const std::string& help) {
    command.add_option(name, target, help)->type_name("TEXT");
}

void addCategories(CLI::App& command, const std::string& name, std::vector<CleanCategory>& target,
                   const std::string& help) {
    command
        .add_option_function<std::vector<std::string>>(
            name,
            [&target](const std::vector<std::string>& texts) {
                target.clear();
                for (const auto& text : texts) target.push_back(*CleanCategory::fromRaw(text));
            },
            help)
        ->check(rawValue<CleanCategory>())
        ->type_name("CATEGORY");
}

void addMode(CLI::App& command, const std::string& name, CleanMode& target,
             const std::string& help) {
    command
        .add_option_function<std::string>(
            name, [&target](const std::string& text) { target = *CleanMode::fromRaw(text); }, help)
        ->check(rawValue<CleanMode>())
        ->type_name("MODE")
        ->default_str(std::string(target.raw()))
        ->multi_option_policy(CLI::MultiOptionPolicy::TakeLast);
}

CLI::Option* addChoice(CLI::App& command, const std::string& name, std::vector<std::string> raws,
                       std::function<void(const std::string&)> set, const std::string& help) {
    return command.add_option_function<std::string>(name, std::move(set), help)
        ->check(oneOf(std::move(raws)))
        ->type_name("TEXT")
        ->multi_option_policy(CLI::MultiOptionPolicy::TakeLast);
}

}  // namespace tidora::cli::CommandLine
