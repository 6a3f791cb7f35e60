#include "tidora/Doctor.h"

#include <stdexcept>

#include <CLI/CLI.hpp>

#include "BMPlatform/HomeFolder.h"
#include "BMPlatform/PermissionInspector.h"
#include "BMPlatform/ProcessInfo.h"
#include "BMPlatform/UrlOpener.h"
#include "tidora/CommandLine.h"
#include "tidora/Output.h"

namespace tidora {

namespace {

// The path of the running tool, links resolved; the first argument as typed when the system
// cannot tell.
std::string executablePath() {
    if (const auto path = ProcessInfo::ownExecutablePath()) return path->string();
    return CommandLine::firstArgument();
}

PermissionState ownFullDiskAccess() {
    try {
        return PermissionInspector(HomeFolder::path()).fullDiskAccess().fullDiskAccess;
    } catch (const std::runtime_error&) {
        // Without a home folder there is nothing of it to probe.
        return PermissionState::unknown;
    }
}

std::string_view mark(bool good) { return good ? "\u2713" : "\u2717"; }

}  // namespace

DoctorIssue Doctor::agentUnreachableIssue() {
    return DoctorIssue{"agent_unreachable", DoctorIssue::Severity::error,
                       "The Tidora background agent is not running or not registered.",
                       "Open Tidora.app and enable the background agent (Setup \u203a Background agent). If it says "
                       "'requires approval', allow Tidora in System Settings \u203a General \u203a Login Items.",
                       "open -a Tidora"};
}

CLI::App* Doctor::configure(CLI::App& root, Doctor& command) {
    CLI::App* app = root.add_subcommand("doctor", "Diagnose installation, background agent and permissions.");
    app->footer("Exits 0 when healthy, 3 if the agent is unreachable, 4 if Full Disk Access is missing.");
    GlobalOptions::add(*app, command.options);
    app->add_flag("--open-settings", command.openSettings,
                  "Open System Settings at Privacy & Security \u203a Full Disk Access.");
    return app;
}

int Doctor::run() const {
    if (openSettings) UrlOpener::open(BMConstants::fullDiskAccessSettingsURL);

    Payload payload;
    payload.cli = {std::string(BMConstants::version), executablePath(), ownFullDiskAccess()};
    try {
        DoctorReport report = options.client().doctor();
        payload.ok = report.healthy;
        payload.agent = {true, std::move(report.agent), std::nullopt};
        payload.permissions = std::move(report.permissions);
        payload.system = std::move(report.system);
        payload.issues = std::move(report.issues);
    } catch (const BMError& error) {
        // An agent that cannot answer the health check is a finding of the check, not a failure.
        payload.ok = false;
        payload.agent = {false, std::nullopt, error};
        payload.issues = {agentUnreachableIssue()};
    }

    if (options.useJSON()) {
        Output::json(payload);
    } else {
        printHuman(payload);
    }
    return exitStatus(payload);
}

int Doctor::exitStatus(const Payload& payload) {
    if (!payload.agent.reachable) return 3;
    if (payload.permissions && payload.permissions->fullDiskAccess == PermissionState::denied) return 4;
    return payload.ok ? 0 : 1;
}

void Doctor::printHuman(const Payload& payload) {
    Output::writeLine("Tidora doctor");
    if (const auto& info = payload.agent.info) {
        const std::string signing = info->teamIdentifier ? "team " + *info->teamIdentifier : "ad-hoc signed";
        Output::writeLine("  \u2713 Agent       v" + info->version + " \u00b7 pid " + std::to_string(info->pid) +
                          " \u00b7 " + signing);
    } else {
        Output::writeLine("  \u2717 Agent       unreachable");
    }
    if (const auto& permissions = payload.permissions) {
        Output::writeLine("  " + std::string(mark(permissions->fullDiskAccess == PermissionState::granted)) +
                          " Full Disk   " + std::string(permissions->fullDiskAccess.raw()));
    }
    for (const DoctorIssue& issue : payload.issues) {
        const std::string issueMark = issue.severity == DoctorIssue::Severity::error ? "\u2717" : "!";
        Output::writeLine("  " + issueMark + " " + issue.message);
        if (issue.fix) Output::writeLine("      fix: " + *issue.fix);
        if (issue.command) Output::writeLine("      run: " + *issue.command);
    }
    Output::writeLine("");
    Output::writeLine(payload.ok ? "All good." : "Action needed.");
}

}  // namespace tidora
