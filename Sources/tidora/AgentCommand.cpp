#include "tidora/AgentCommand.h"

#include <iostream>

#include <CLI/CLI.hpp>

#include "BMPlatform/HomeFolder.h"
#include "BMPlatform/ProcessInfo.h"
#include "BMProtocol/BMConstants.h"
#include "tidora/Output.h"

namespace tidora {

namespace {

constexpr int notInsideBundle = 1;

// The check first, then the command with the bundle's login item.
template <class Command>
int runChecked(const Command& command) {
    const std::string bundle = AgentCommand::bundlePath();
    const std::unique_ptr<LoginItem> item = AgentCommand::service(bundle);
    if (!item) return notInsideBundle;
    return command.perform(*item, bundle);
}

}  // namespace

void AgentCommand::attach(CLI::App& root, CommandLine::Registry& registry) {
    CLI::App* group = root.add_subcommand("agent", "Enable, disable or inspect the Tidora background agent.");
    group->footer("");
    CommandLine::attach<Status>(*group, registry);
    CommandLine::attach<Enable>(*group, registry);
    CommandLine::attach<Disable>(*group, registry);
}

std::string AgentCommand::bundlePath() {
    const auto executable = ProcessInfo::ownExecutablePath();
    return executable ? mainBundlePath(*executable).string() : std::string();
}

std::unique_ptr<LoginItem> AgentCommand::service(const std::string& bundlePath) {
    if (!bundlePath.ends_with(".app")) {
        std::cout.flush();
        std::cerr << "error: this tidora is not inside Tidora.app (" << bundlePath << ").\n"
                  << "Use the tidora shipped in Tidora.app/Contents/MacOS/tidora.\n";
        return nullptr;
    }
    return std::make_unique<SystemdLoginItem>(bundlePath, BMConstants::agentPlistName, HomeFolder::path());
}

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

void AgentCommand::emit(const Payload& payload, bool json) {
    if (json) {
        Output::json(payload);
        return;
    }
    Output::writeLine("agent: " + payload.status);
    if (payload.message) Output::writeLine(*payload.message);
}

CLI::App* AgentCommand::Status::configure(CLI::App& agent, Status& command) {
    CLI::App* app = agent.add_subcommand("status", "");
    app->footer("");
    GlobalOptions::add(*app, command.options);
    return app;
}

int AgentCommand::Status::run() const { return runChecked(*this); }

int AgentCommand::Status::perform(LoginItem& item, const std::string& bundlePath) const {
    const LoginItem::Status status = item.status();
    std::optional<std::string> message;
    if (status == LoginItem::Status::requiresApproval) message = std::string(approvalSentence);
    emit(Payload{statusText(status), bundlePath, message}, options.useJSON());
    return 0;
}

CLI::App* AgentCommand::Enable::configure(CLI::App& agent, Enable& command) {
    CLI::App* app = agent.add_subcommand("enable", "Register the background agent with launchd.");
    app->footer("");
    GlobalOptions::add(*app, command.options);
    app->add_flag("--open-settings", command.openSettings, "Open Login Items in System Settings if approval is required.");
    return app;
}

int AgentCommand::Enable::run() const { return runChecked(*this); }

int AgentCommand::Enable::perform(LoginItem& item, const std::string& bundlePath) const {
    std::optional<std::string> message;
    try {
        item.register_();
    } catch (const LoginItem::Error& error) {
        message = "register() failed: " + std::string(error.what()) + " (" + error.domain() + " " +
                  std::to_string(error.code()) + ")";
    }
    const LoginItem::Status status = item.status();
    if (status == LoginItem::Status::requiresApproval) {
        message = std::string(approvalSentence);
        if (openSettings) item.openSystemSettingsLoginItems();
    }
    emit(Payload{statusText(status), bundlePath, message}, options.useJSON());
    return status == LoginItem::Status::enabled ? 0 : 4;
}

CLI::App* AgentCommand::Disable::configure(CLI::App& agent, Disable& command) {
    CLI::App* app = agent.add_subcommand("disable", "Unregister the background agent.");
    app->footer("");
    GlobalOptions::add(*app, command.options);
    return app;
}

int AgentCommand::Disable::run() const { return runChecked(*this); }

int AgentCommand::Disable::perform(LoginItem& item, const std::string& bundlePath) const {
    std::optional<std::string> message;
    try {
        item.unregister();
    } catch (const LoginItem::Error& error) {
        message = "unregister() failed: " + std::string(error.what());
    }
    // The approval sentence is never added here: the state tells whether the agent is still
    // registered.
    emit(Payload{statusText(item.status()), bundlePath, message}, options.useJSON());
    // A failed unregistration is a failure, whatever the state it left.
    return message ? 1 : 0;
}

}  // namespace tidora
