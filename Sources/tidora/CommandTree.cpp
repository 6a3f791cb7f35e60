/*
 * Lists the root's subcommands as pairs of a name and an attach function, in the order the root
 * help shows them. attachCommands walks the table and lets each entry add its node and register
 * its run. Plain commands use the CommandLine::attach template. Groups and commands with their own
 * wiring (prefs, cloud, mcp, agent, safety) supply their own attach.
 */
#include "tidora/CommandTree.h"

#include <array>
#include <string_view>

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

using Attach = void (*)(CommandLine::Node, CommandLine::Registry&);

// One row of the table; attachCommands reads only `attach`.
struct Subcommand {
    std::string_view name;
    // Adds the command below the given node and registers its run.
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

}  // namespace

// Each command's name on the command line comes from its own configure or attach, not from the
// table's `name`. Reordering the table reorders the root help.
void attachCommands(CommandLine::Node root, CommandLine::Registry& registry) {
    for (const Subcommand& subcommand : subcommands) subcommand.attach(root, registry);
}

}  // namespace tidora::cli
