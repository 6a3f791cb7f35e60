/*
 * Implements the `doctor` command. run optionally opens the system settings pane first. It then
 * asks client::Doctor::check for a report built from the version, this tool's path and its own
 * Full Disk Access state, and prints the report as JSON or lines. exitStatus maps the report to
 * the documented statuses.
 */
#include "tidora/Doctor.h"

#include "BMPlatform/ProcessInfo.h"
#include "BMPlatform/UrlOpener.h"
#include "tidora/CommandLine.h"

namespace tidora::cli {

namespace {

// The path of the running tool, links resolved; the first argument as typed when the system
// cannot tell.
std::string executablePath() {
    // Falls back to the first argument, which may be empty when none was recorded.
    if (const auto path = ProcessInfo::ownExecutablePath()) return path->string();
    return CommandLine::firstArgument();
}

}  // namespace

CommandLine::Node Doctor::configure(CommandLine::Node root, Doctor& command) {
    const CommandLine::Node app =
        root.addSubcommand("doctor", "Diagnose installation, background agent and permissions.");
    app.footer(
        "Exits 0 when healthy, 3 if the agent is unreachable, 4 if Full Disk Access is missing.");
    GlobalOptions::add(app, command.options);
    app.addFlag("--open-settings", command.openSettings,
                "Open System Settings at Privacy & Security \u203a Full Disk Access.");
    return app;
}

int Doctor::run(Output& out) const {
    // Opens the pane before the check and regardless of its outcome.
    if (openSettings) UrlOpener::open(BMConstants::fullDiskAccessSettingsURL);
    const client::Doctor::Report report = client::Doctor::check(
        options.client(),
        {std::string(BMConstants::version), executablePath(), client::Doctor::ownFullDiskAccess()});
    if (options.useJSON()) {
        out.json(report);
    } else {
        out.lines(client::Doctor::lines(report));
    }
    return exitStatus(report);
}

// Order sets precedence. An unreachable agent gives 3 even when access is also denied. A missing
// permissions part skips the 4 case, and everything else falls to ok, which gives 0, or 1.
int Doctor::exitStatus(const client::Doctor::Report& report) {
    if (!report.agent.reachable) return 3;
    if (report.permissions && report.permissions->fullDiskAccess == PermissionState::denied)
        return 4;
    return report.ok ? 0 : 1;
}

}  // namespace tidora::cli
