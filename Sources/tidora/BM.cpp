/*
 * Entry of the tool: builds the CLI11 root with its version flag, attaches the command tree while
 * the registry records each command's run, parses, then runs the chosen command and maps the
 * outcome to an exit status. Help and version requests give 0. Parse errors and a command's
 * UsageError print the message and usage and give 64. Any other exception gives 1, and an output
 * encoding failure turns any status into 1.
 */
#include "tidora/BM.h"

#include <exception>
#include <string>

#include <CLI/CLI.hpp>

#include "BMProtocol/BMConstants.h"
#include "tidora/CommandLine.h"
#include "tidora/CommandTree.h"
#include "tidora/Output.h"

namespace tidora::cli {

namespace {

constexpr int usageStatus = 64;

// The deepest command the parse chose (the root when none).
const CLI::App* chosenCommand(const CLI::App& root) {
    const CLI::App* command = &root;
    while (!command->get_subcommands().empty()) command = command->get_subcommands().front();
    return command;
}

std::string commandPath(const CLI::App* command) {
    std::string path = command->get_name();
    // Prepends each parent's name, so `agent enable` gives "tidora agent enable" for the usage
    // line and the "--help" hint.
    for (const CLI::App* parent = command->get_parent(); parent != nullptr;
         parent = parent->get_parent()) {
        path = parent->get_name() + " " + path;
    }
    return path;
}

// The message and the chosen command's usage, on standard error.
int usageError(const CLI::App& root, const std::string& message, Output& out) {
    const CLI::App* command = chosenCommand(root);
    out.errorText("Error: " + message + "\n" +
                  CLI::Formatter().make_usage(command, commandPath(command)) + "See '" +
                  commandPath(command) + " --help'.\n");
    return usageStatus;
}

}  // namespace

int BM::main(int argc, char** argv, Output& out) {
    // argv[0] when present, else an empty string.
    CommandLine::setFirstArgument(argc > 0 ? argv[0] : "");

    CLI::App root("Tidora command line. AI-friendly: JSON output when piped, stable exit codes.",
                  "tidora");
    root.set_version_flag("--version", std::string(BMConstants::version));
    CommandLine::Registry registry;
    attachCommands(CommandLine::Node(root), registry);
    // Set after the subcommands, which would otherwise inherit it.
    root.footer(
        "Exit codes: 0 ok \u00b7 1 error \u00b7 3 agent unavailable \u00b7 4 permission missing "
        "\u00b7 64 usage error.\n"
        "Output: JSON when stdout is not a terminal (or --json / TIDORA_OUTPUT=json).");

    try {
        root.parse(argc, argv);
    } catch (const CLI::CallForHelp&) {
        out.text(root.help());
        return 0;
    } catch (const CLI::CallForAllHelp&) {
        out.text(root.help("", CLI::AppFormatMode::All));
        return 0;
    } catch (const CLI::CallForVersion& version) {
        out.line(version.what());
        return 0;
    } catch (const CLI::ParseError& error) {
        return usageError(root, error.what(), out);
    }

    const CLI::App* command = chosenCommand(root);
    // Only commands that registered a run are found; a group given alone has none, and the root's
    // help is printed with status 0.
    const CommandLine::Run* run = registry.find(command);
    if (run == nullptr) {
        out.text(root.help());
        return 0;
    }

    int status = 0;
    try {
        status = (*run)(out);
    } catch (const CommandLine::UsageError& error) {
        return usageError(root, error.what(), out);
    } catch (const std::exception& error) {
        out.errorText("Error: " + std::string(error.what()) + "\n");
        return 1;
    }
    // A document that could not be encoded was replaced by an error document; the run failed.
    return out.encodingFailed() ? 1 : status;
}

}  // namespace tidora::cli
