#include "tidora/BM.h"

#include <array>
#include <exception>
#include <string_view>

#include <CLI/CLI.hpp>

#include "BMProtocol/BMConstants.h"
#include "tidora/AgentCommand.h"
#include "tidora/Approval.h"
#include "tidora/Apps.h"
#include "tidora/Automation.h"
#include "tidora/Clean.h"
#include "tidora/Cloud.h"
#include "tidora/CommandLine.h"
#include "tidora/Doctor.h"
#include "tidora/History.h"
#include "tidora/Learning.h"
#include "tidora/MCP/MCPCommand.h"
#include "tidora/Output.h"
#include "tidora/Ping.h"
#include "tidora/Plan.h"
#include "tidora/Prefs.h"
#include "tidora/Quarantine.h"
#include "tidora/Rules.h"
#include "tidora/Safety.h"
#include "tidora/Scan.h"
#include "tidora/Undo.h"
#include "tidora/Uninstall.h"
#include "tidora/Usage.h"
#include "tidora/Version.h"

namespace tidora::cli {

namespace {

constexpr int usageStatus = 64;

using Attach = void (*)(CommandLine::Node, CommandLine::Registry&);

struct Subcommand {
    std::string_view name;
    Attach attach;
};

// The root's subcommands, in the order of the root help.
constexpr std::array<Subcommand, 21> subcommands{{
    {"scan", &CommandLine::attach<Scan>},
    {"usage", &CommandLine::attach<Usage>},
    {"plan", &CommandLine::attach<Plan>},
    {"clean", &CommandLine::attach<Clean>},
    {"history", &CommandLine::attach<History>},
    {"undo", &CommandLine::attach<Undo>},
    {"quarantine", &CommandLine::attach<Quarantine>},
    {"apps", &CommandLine::attach<Apps>},
    {"uninstall", &CommandLine::attach<Uninstall>},
    {"prefs", &Prefs::attach},
    {"learning", &CommandLine::attach<Learning>},
    {"approval", &CommandLine::attach<Approval>},
    {"automation", &CommandLine::attach<Automation>},
    {"cloud", &Cloud::attach},
    {"mcp", &mcp::MCPCommand::attach},
    {"rules", &CommandLine::attach<Rules>},
    {"doctor", &CommandLine::attach<Doctor>},
    {"agent", &AgentCommand::attach},
    {"ping", &CommandLine::attach<Ping>},
    {"safety", &Safety::attach},
    {"version", &CommandLine::attach<Version>},
}};

// The deepest command the parse chose (the root when none).
const CLI::App* chosenCommand(const CLI::App& root) {
    const CLI::App* command = &root;
    while (!command->get_subcommands().empty()) command = command->get_subcommands().front();
    return command;
}

std::string commandPath(const CLI::App* command) {
    std::string path = command->get_name();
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
    CommandLine::setFirstArgument(argc > 0 ? argv[0] : "");

    CLI::App root("Tidora command line. AI-friendly: JSON output when piped, stable exit codes.",
                  "tidora");
    root.set_version_flag("--version", std::string(BMConstants::version));
    CommandLine::Registry registry;
    for (const Subcommand& subcommand : subcommands) {
        subcommand.attach(CommandLine::Node(root), registry);
    }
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
