#include "tidora/MCP/MCPCommand.h"

#include <memory>

#include <CLI/CLI.hpp>

#include "tidora/MCP/MCPSession.h"
#include "tidora/MCP/TidoraMCPServer.h"

namespace tidora::mcp {

void MCPCommand::attach(CLI::App& root, cli::CommandLine::Registry& registry) {
    CLI::App* group =
        root.add_subcommand("mcp", "MCP server for Claude, Codex and other AI assistants.");
    group->footer("");
    cli::CommandLine::attach<Serve>(*group, registry);
}

CLI::App* MCPCommand::Serve::configure(CLI::App& group, Serve&) {
    CLI::App* app = group.add_subcommand(
        "serve", "Run the MCP server on stdio (started by the assistant, not by you).");
    app->footer("");
    return app;
}

int MCPCommand::Serve::run(cli::Output&) const {
    TidoraMCPServer(std::make_shared<MCPSession>()).run();
    return 0;
}

}  // namespace tidora::mcp
