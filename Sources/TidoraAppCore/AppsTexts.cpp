/*
 * Turns AppsModel state and InstalledApp fields into the Applications screen's strings, and picks
 * which body the detail pane shows. Templates are filled through fillKey, with the numbers for
 * "%lld" passed as decimal strings.
 */
#include "TidoraAppCore/AppsTexts.h"

#include <vector>

#include "BMCoding/ByteCount.h"
#include "TidoraAppCore/FormatKey.h"
#include "TidoraClient/Format.h"

namespace tidora::app::AppsTexts {

std::string lastUsedText(const InstalledApp& app, Date now) {
    // Running takes precedence over any recorded date.
    if (app.isRunning) return "In use";
    if (!app.lastUsed) return "Last use unknown";
    return "Last used " + client::Format::relative(*app.lastUsed, now);
}

std::string sizeText(const InstalledApp& app) {
    // An em dash stands for an unknown size.
    return app.sizeBytes ? ByteCount::format(*app.sizeBytes) : std::string("\u2014");
}

std::string informationLine(const InstalledApp& app) {
    std::vector<std::string> parts;
    if (app.version) parts.push_back("Version " + *app.version);
    if (app.bundleID) parts.push_back(*app.bundleID);
    if (app.isAppStore) parts.emplace_back("App Store");
    std::string line;
    // Absent parts are skipped and the rest joined with ", ": version 2.1, identifier
    // org.example.app and App Store give "Version 2.1, org.example.app, App Store". With no parts
    // the line is empty.
    for (const std::string& part : parts) {
        if (!line.empty()) line += ", ";
        line += part;
    }
    return line;
}

std::string blockerText(const InstalledApp& app) {
    return app.uninstallBlocker.value_or("This app cannot be uninstalled.");
}

Body body(const AppsModel& model, const InstalledApp& app) {
    // The order matters: a finished operation's result shows even for a blocked application, and
    // blocking is shown before any loading state.
    if (*model.lastOperation()) return Body::result;
    if (!app.canUninstall) return Body::blocked;
    if (*model.isLoadingPlan()) return Body::loading;
    if (*model.plan()) return Body::plan;
    return Body::none;
}

bool canStartUninstall(const AppsModel& model, const InstalledApp& app) {
    // isRunning is the listed flag as last noted, not a live check.
    return !model.selection()->empty() && !app.isRunning && !*model.isUninstalling();
}

std::string planSummary(const CleanPlan& plan) {
    return fillKey("Tidora found %lld item(s), %@ in total.",
                   {std::to_string(plan.items.size()), ByteCount::format(plan.totalBytes)});
}

std::string selectionSummary(const AppsModel& model) {
    // Uses the ticked items' bytes and the number of ticked ids, so the figures change with every
    // toggle.
    return fillKey("%@ in %lld selected items", {ByteCount::format(model.selectedBytes()),
                                                 std::to_string(model.selection()->size())});
}

std::string uninstallAccessibleName(const InstalledApp& app) {
    return fillKey("Uninstall %@", {app.name});
}

std::string confirmationTitle(const InstalledApp& app) {
    return fillKey("Uninstall %@?", {app.name});
}

std::string confirmationMessage(const InstalledApp& app, std::int64_t selectedBytes,
                                std::int64_t quarantineDays) {
    return fillKey(
        "%@ goes to the Trash. Its data (%@ selected in total) is kept in quarantine for %lld "
        "days, so you can undo.",
        {app.name, ByteCount::format(selectedBytes), std::to_string(quarantineDays)});
}

std::string quitTitle(const InstalledApp& app) { return fillKey("Quit %@", {app.name}); }

std::string removedText(const OperationSummary& operation) {
    return fillKey("Removed %lld item(s).", {std::to_string(operation.doneCount)});
}

std::optional<std::string> problemsText(const OperationSummary& operation) {
    // Returns nothing when both counts are zero. 1 skipped and 0 failed give "1 skipped, 0 failed
    // — see History."
    if (operation.skippedCount + operation.failedCount < 1) return std::nullopt;
    return fillKey("%lld skipped, %lld failed \u2014 see History.",
                   {std::to_string(operation.skippedCount), std::to_string(operation.failedCount)});
}

}  // namespace tidora::app::AppsTexts
