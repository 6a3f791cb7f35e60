/*
 * Wires the `mcp` group and its four commands into the command line, and runs them. Install and
 * Uninstall both go through report(), which runs one configurator operation, turns its Failure
 * into an internal_error and otherwise prints the message as a line or as a {client, message}
 * document. Status prints the configurator's rows, and Serve blocks in a server built around a new
 * session. Every run builds its configurator afresh from the process environment and the home
 * folder, so nothing is shared between commands.
 */
#include "tidora/MCP/MCPCommand.h"

#include <memory>
#include <string>

#include "BMPlatform/HomeFolder.h"
#include "BMProtocol/BMError.h"
#include "tidora/MCP/MCPSession.h"
#include "tidora/MCP/TidoraMCPServer.h"

namespace tidora::mcp {

namespace {

using Client = AssistantConfigurator::Client;

// The document of install and uninstall.
struct Done {
    std::string client;
    std::string message;

    // These field names are the JSON keys "client" and "message" that install and uninstall print
    // in JSON mode.
    static constexpr auto codingFields() {
        return FieldList{field("client", &Done::client), field("message", &Done::message)};
    }
};

// The configurator's message, or its failure reported as an internal_error.
template <class Operation>
int report(const cli::GlobalOptions& options, Client client, Operation operation,
           cli::Output& out) {
    // The output mode is read once, so the failure and the success are both shown in the same
    // mode.
    const bool json = options.useJSON();
    std::string message;
    try {
        message = operation();
    } catch (const AssistantConfigurator::Failure& failure) {
        // The failure's text becomes the error message, and the value out.fail returns is the
        // command's exit status.
        return out.fail(BMError(BMErrorCode::internalError, failure.what()), json);
    }
    if (json) {
        // The client is shown by its raw value, the same spelling that --client takes.
        out.json(Done{std::string(client.raw()), message});
    } else {
        out.line(message);
    }
    return 0;
}

// The option is required, and its help text lists the three accepted client names.
cli::CommandLine::Option addClient(cli::CommandLine::Node app, Client& client) {
    return cli::CommandLine::addRawValue(app, "--client", client,
                                         "claude-code | claude-desktop | codex")
        .required();
}

}  // namespace

void MCPCommand::attach(cli::CommandLine::Node root, cli::CommandLine::Registry& registry) {
    const cli::CommandLine::Node group =
        root.addSubcommand("mcp", "MCP server for Claude, Codex and other AI assistants.");
    group.footer("");
    cli::CommandLine::attach<Serve>(group, registry);
    cli::CommandLine::attach<Install>(group, registry);
    cli::CommandLine::attach<Uninstall>(group, registry);
    cli::CommandLine::attach<Status>(group, registry);
}

AssistantConfigurator MCPCommand::configurator() {
    return AssistantConfigurator{.environment = AssistantConfigurator::processEnvironment(),
                                 .home = HomeFolder::path()};
}

cli::CommandLine::Node MCPCommand::Install::configure(cli::CommandLine::Node group,
                                                      Install& command) {
    const cli::CommandLine::Node app =
        group.addSubcommand("install", "Register Tidora with an assistant.");
    app.footer(
        "claude-code: runs `claude mcp add --scope user tidora -- <tidora> mcp serve`.\n"
        "claude-desktop: edits ~/Library/Application Support/Claude/claude_desktop_config.json.\n"
        "codex: edits $CODEX_HOME/config.toml (default ~/.codex). A backup is written first.");
    cli::GlobalOptions::add(app, command.options);
    addClient(app, command.client);
    app.addFlag("--print", command.print, "Print the configuration instead of writing it.");
    return app;
}

int MCPCommand::Install::run(cli::Output& out) const {
    const AssistantConfigurator assistants = configurator();
    // With --print the snippet is written as a plain line, even in JSON mode, and no bundle
    // warning or configuration write follows.
    if (print) {
        out.line(assistants.snippet(client));
        return 0;
    }
    // The warning is written as error text before the install runs, so it is shown whether the
    // install then succeeds or fails.
    if (const auto warning = AssistantConfigurator::bundleWarning()) out.errorText(*warning);
    // The lambda captures `assistants` by reference, which holds only because report calls it
    // before returning.
    return report(
        options, client, [&] { return assistants.install(client); }, out);
}

cli::CommandLine::Node MCPCommand::Uninstall::configure(cli::CommandLine::Node group,
                                                        Uninstall& command) {
    const cli::CommandLine::Node app =
        group.addSubcommand("uninstall", "Remove Tidora from an assistant's configuration.");
    app.footer("");
    cli::GlobalOptions::add(app, command.options);
    addClient(app, command.client);
    return app;
}

int MCPCommand::Uninstall::run(cli::Output& out) const {
    const AssistantConfigurator assistants = configurator();
    return report(
        options, client, [&] { return assistants.uninstall(client); }, out);
}

cli::CommandLine::Node MCPCommand::Status::configure(cli::CommandLine::Node group,
                                                     Status& command) {
    const cli::CommandLine::Node app =
        group.addSubcommand("status", "Which assistants have Tidora configured.");
    app.footer("");
    cli::GlobalOptions::add(app, command.options);
    return app;
}

int MCPCommand::Status::run(cli::Output& out) const {
    // The rows come straight from the configurator; nothing in this method turns a row into a
    // failure, so the exit status is 0.
    const std::vector<AssistantConfigurator::StatusRow> rows = configurator().status();
    if (options.useJSON()) {
        out.json(rows);
        return 0;
    }
    for (const auto& row : rows) {
        std::string client = row.client;
        // Client names shorter than 16 characters are padded so that the state words line up, for
        // example "codex" plus 11 spaces; longer names are printed whole.
        if (client.size() < 16) client.resize(16, ' ');
        out.line(client + " " + (row.configured ? "configured" : "not configured") + "  " +
                 row.location);
    }
    return 0;
}

cli::CommandLine::Node MCPCommand::Serve::configure(cli::CommandLine::Node group, Serve&) {
    const cli::CommandLine::Node app = group.addSubcommand(
        "serve", "Run the MCP server on stdio (started by the assistant, not by you).");
    app.footer("");
    return app;
}

int MCPCommand::Serve::run(cli::Output&) const {
    // `out` is unused because the server writes protocol messages to standard output itself; the
    // session's default factory aims the agent client at the agent's own service.
    TidoraMCPServer(std::make_shared<MCPSession>()).run();
    return 0;
}

}  // namespace tidora::mcp
