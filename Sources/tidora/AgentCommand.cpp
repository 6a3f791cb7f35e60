/*
 * Builds the `agent` group and its three commands, each of which goes through runChecked:
 * bundlePath finds the tool's main bundle, service refuses unless that path ends in ".app" and
 * otherwise makes a SystemdLoginItem for it, and the command's perform then acts on that item.
 * Status only reads the item's state. Enable and Disable first try to register or unregister, turn
 * a LoginItem::Error into the message, and read the state only afterwards, so the document shows
 * where the item ended up. emit writes the same Payload as JSON or as text.
 */
#include "tidora/AgentCommand.h"

#include "BMPlatform/HomeFolder.h"
#include "BMPlatform/ProcessInfo.h"
#include "BMProtocol/BMConstants.h"

namespace tidora::cli {

namespace {

// The status returned when the bundle check fails; service has already written the refusal, so
// nothing else is printed.
constexpr int notInsideBundle = 1;

// The check first, then the command with the bundle's login item.
template <class Command>
int runChecked(const Command& command, Output& out) {
    // Empty when the process cannot find its own executable; an empty path does not end in ".app",
    // so service refuses it and the message shows "()".
    const std::string bundle = AgentCommand::bundlePath();
    const std::unique_ptr<LoginItem> item = AgentCommand::service(bundle, out);
    if (!item) return notInsideBundle;
    return command.perform(*item, bundle, out);
}

}  // namespace

void AgentCommand::attach(CommandLine::Node root, CommandLine::Registry& registry) {
    const CommandLine::Node group =
        root.addSubcommand("agent", "Enable, disable or inspect the Tidora background agent.");
    group.footer("");
    CommandLine::attach<Status>(group, registry);
    CommandLine::attach<Enable>(group, registry);
    CommandLine::attach<Disable>(group, registry);
}

std::string AgentCommand::bundlePath() {
    const auto executable = ProcessInfo::ownExecutablePath();
    return executable ? mainBundlePath(*executable).string() : std::string();
}

std::unique_ptr<LoginItem> AgentCommand::service(const std::string& bundlePath, Output& out) {
    if (!bundlePath.ends_with(".app")) {
        out.errorText("error: this tidora is not inside Tidora.app (" + bundlePath +
                      ").\nUse the tidora shipped in Tidora.app/Contents/MacOS/tidora.\n");
        return nullptr;
    }
    return std::make_unique<SystemdLoginItem>(bundlePath, BMConstants::agentPlistName,
                                              HomeFolder::path());
}

// unknown breaks out to the return after the switch, which also answers for any value the switch
// does not list.
std::string AgentCommand::statusText(LoginItem::Status status) {
    switch (status) {
    case LoginItem::Status::notRegistered: return "not_registered";
    case LoginItem::Status::enabled: return "enabled";
    case LoginItem::Status::requiresApproval: return "requires_approval";
    case LoginItem::Status::notFound: return "not_found";
    case LoginItem::Status::unknown: break;
    }
    return "unknown";
}

void AgentCommand::emit(const Payload& payload, bool json, Output& out) {
    if (json) {
        out.json(payload);
        return;
    }
    out.line("agent: " + payload.status);
    if (payload.message) out.line(*payload.message);
}

CommandLine::Node AgentCommand::Status::configure(CommandLine::Node agent, Status& command) {
    const CommandLine::Node app = agent.addSubcommand("status", "");
    app.footer("");
    GlobalOptions::add(app, command.options);
    return app;
}

int AgentCommand::Status::run(Output& out) const { return runChecked(*this, out); }

int AgentCommand::Status::perform(LoginItem& item, const std::string& bundlePath,
                                  Output& out) const {
    const LoginItem::Status status = item.status();
    std::optional<std::string> message;
    // Only requiresApproval adds a message; the other states show just the status line.
    if (status == LoginItem::Status::requiresApproval) message = std::string(approvalSentence);
    emit(Payload{statusText(status), bundlePath, message}, options.useJSON(), out);
    return 0;
}

CommandLine::Node AgentCommand::Enable::configure(CommandLine::Node agent, Enable& command) {
    const CommandLine::Node app =
        agent.addSubcommand("enable", "Register the background agent with launchd.");
    app.footer("");
    GlobalOptions::add(app, command.options);
    app.addFlag("--open-settings", command.openSettings,
                "Open Login Items in System Settings if approval is required.");
    return app;
}

int AgentCommand::Enable::run(Output& out) const { return runChecked(*this, out); }

int AgentCommand::Enable::perform(LoginItem& item, const std::string& bundlePath,
                                  Output& out) const {
    std::optional<std::string> message;
    try {
        // A failed registration does not stop the command: the state is still read and decides the
        // exit status, so a throw that leaves the item enabled still gives 0, with the failure in
        // the message.
        item.register_();
    } catch (const LoginItem::Error& error) {
        message = "register() failed: " + std::string(error.what()) + " (" + error.domain() + " " +
                  std::to_string(error.code()) + ")";
    }
    const LoginItem::Status status = item.status();
    // The approval sentence replaces any registration failure message, so only one message is ever
    // shown.
    if (status == LoginItem::Status::requiresApproval) {
        message = std::string(approvalSentence);
        if (openSettings) item.openSystemSettingsLoginItems();
    }
    emit(Payload{statusText(status), bundlePath, message}, options.useJSON(), out);
    // requiresApproval, notFound, notRegistered and unknown all give 4.
    return status == LoginItem::Status::enabled ? 0 : 4;
}

CommandLine::Node AgentCommand::Disable::configure(CommandLine::Node agent, Disable& command) {
    const CommandLine::Node app =
        agent.addSubcommand("disable", "Unregister the background agent.");
    app.footer("");
    GlobalOptions::add(app, command.options);
    return app;
}

int AgentCommand::Disable::run(Output& out) const { return runChecked(*this, out); }

int AgentCommand::Disable::perform(LoginItem& item, const std::string& bundlePath,
                                   Output& out) const {
    std::optional<std::string> message;
    try {
        item.unregister();
    } catch (const LoginItem::Error& error) {
        // Unlike Enable, the message carries only the error's text, without its domain and code.
        message = "unregister() failed: " + std::string(error.what());
    }
    // The approval sentence is never added here: the state tells whether the agent is still
    // registered.
    emit(Payload{statusText(item.status()), bundlePath, message}, options.useJSON(), out);
    // A failed unregistration is a failure, whatever the state it left.
    return message ? 1 : 0;
}

}  // namespace tidora::cli
