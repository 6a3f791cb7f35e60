// TidoraAppRoad: the application's models driven against a real agent without a window. Copied
// into a bundle as Contents/MacOS/Tidora, it is the application in the agent's eyes. Each run does
// one step and prints what the models then hold, one fact per line:
//   clean <path>...   scan, choose the items at those paths, quarantine them, and clean
//   undo <operation>  undo the operation
//   approve           approve the oldest pending request (the owner's check says yes)
//   disk [path]       the disk usage of the folder (the home folder without one): its entries and crumbs
//   large <bytes>     find the large files of at least that size and move them all to the Trash
//   settings <schedule> <folder>...  save the schedule, exclude the folders, read the settings back
// Exit status 0, or 1 with the model's error message on standard error.

#include <cstdio>
#include <iostream>
#include <set>
#include <string>
#include <vector>

#include "BMProtocol/Operation.h"
#include "TidoraAppCore/AgentApi.h"
#include "TidoraAppCore/ApprovalModel.h"
#include "TidoraAppCore/Background.h"
#include "TidoraAppCore/CleanModel.h"
#include "BMPlatform/HomeFolder.h"
#include "TidoraAppCore/DiskCapacity.h"
#include "TidoraAppCore/DiskUsageModel.h"
#include "TidoraAppCore/MainExecutor.h"
#include "TidoraAppCore/SettingsPresenter.h"

namespace tidora::app {
namespace {

class YesAuth final : public DeviceOwnerAuth {
public:
    Task<Outcome> evaluate(std::string reason) override {
        std::cout << "asked " << reason << "\n";
        co_return Outcome{.approved = true, .error = std::nullopt};
    }
};

void printOperation(const OperationSummary& operation) {
    std::cout << "operation " << operation.id << "\n";
    for (const OperationItem& item : operation.items) {
        std::cout << "item " << item.path << " " << item.action << " " << item.status << "\n";
    }
}

void printLists(const CleanModel& model, CleanModel& writable) {
    for (const OperationSummary& operation : *writable.history()) std::cout << "history " << operation.id << "\n";
    for (const QuarantinedItem& item : *model.quarantine()) std::cout << "quarantined " << item.path << "\n";
}

Task<void> cleanPaths(CleanModel& model, std::set<std::string> paths) {
    co_await model.scan();
    if (*model.errorMessage() || !*model.plan()) co_return;
    CleanModel::IDs chosen;
    for (const PlanItem& item : model.plan()->value().items) {
        if (!paths.contains(item.path)) continue;
        chosen.insert(item.id);
        model.setAction(ItemAction::quarantine, item);
    }
    model.selection().set(chosen);
    co_await model.clean(CleanMode::automatic);
    if (const auto& operation = *model.lastOperation()) printOperation(*operation);
    printLists(model, model);
}

Task<void> undo(CleanModel& model, std::string operationID) {
    co_await model.undo(operationID);
    printLists(model, model);
}

Task<void> approveOldest(ApprovalModel& approvals) {
    co_await approvals.refresh();
    if (approvals.pending()->empty()) co_return;
    const ApprovalRequest oldest = approvals.pending()->front();
    std::cout << "approving " << oldest.id << "\n";
    co_await approvals.approve(oldest);
    std::cout << "pending " << approvals.pending()->size() << "\n";
}

void printUsage(const DiskUsageModel& disk) {
    const DiskUsageModel::Node node = *disk.node();
    if (!node) return;
    std::cout << "node " << node->path << " " << node->sizeBytes << "\n";
    if (node->children) {
        for (const UsageNode& child : *node->children) std::cout << "child " << child.name << " " << child.sizeBytes << "\n";
    }
    for (const DiskUsageModel::Crumb& crumb : disk.breadcrumb()) std::cout << "crumb " << crumb.name << "\n";
}

Task<void> showUsage(DiskUsageModel& disk, std::string path) {
    co_await disk.load(path.empty() ? disk.home() : path);
    printUsage(disk);
}

Task<void> trashLarge(DiskUsageModel& disk, std::int64_t threshold) {
    co_await disk.load(disk.home());
    disk.largeThreshold().set(threshold);
    co_await disk.findLargeFiles();
    if (!*disk.largePlan()) co_return;
    for (const PlanItem& item : disk.largePlan()->value().items) {
        std::cout << "large " << item.path << "\n";
        disk.toggle(item.id);
    }
    co_await disk.trashSelected();
    if (const auto& operation = *disk.lastOperation()) std::cout << "moved " << operation->doneCount << "\n";
    if (const auto& left = *disk.largePlan()) std::cout << "left " << left->items.size() << "\n";
}

Task<void> saveSettings(CleanModel& model, CleanSchedule schedule, std::vector<std::string> folders) {
    co_await SettingsPresenter::setSchedule(model, schedule);
    co_await SettingsPresenter::excludeAll(model, std::move(folders));
    // Read back from the agent, not from what the saves answered.
    model.cleaningSettings().set(CleaningSettings::default_);
    co_await model.loadCleaningSettings();
    std::cout << "schedule " << model.cleaningSettings()->schedule << "\n";
    for (const std::string& folder : model.cleaningSettings()->excludedFolders) std::cout << "excluded " << folder << "\n";
}

}  // namespace
}  // namespace tidora::app

int main(int argc, char** argv) {
    using namespace tidora::app;
    const std::vector<std::string> args(argv + 1, argv + argc);
    const bool known = !args.empty() && (args[0] == "clean" || (args[0] == "undo" && args.size() == 2) ||
                                         (args[0] == "approve" && args.size() == 1) ||
                                         (args[0] == "disk" && args.size() <= 2) || (args[0] == "large" && args.size() == 2) ||
                                         (args[0] == "settings" && args.size() >= 2 && tidora::CleanSchedule::fromRaw(args[1])));
    if (!known) return 64;
    RunLoopExecutor executor;
    ThreadBackground background;
    ClientAgentApi cleanAgent(ClientAgentApi::applicationClient(30), background, executor.mailbox());
    ClientAgentApi approvalAgent(ClientAgentApi::applicationClient(30), background, executor.mailbox());
    CleanModel clean(executor, cleanAgent, &DiskCapacity::current);
    YesAuth auth;
    ApprovalModel approvals(approvalAgent, auth, [] {});
    ClientAgentApi diskAgent(ClientAgentApi::applicationClient(30), background, executor.mailbox());
    DiskUsageModel disk(diskAgent, tidora::HomeFolder::resolvedPath());

    Task<void> step = args[0] == "clean"     ? cleanPaths(clean, std::set<std::string>(args.begin() + 1, args.end()))
                      : args[0] == "undo"    ? undo(clean, args[1])
                      : args[0] == "disk"    ? showUsage(disk, args.size() == 2 ? args[1] : std::string())
                      : args[0] == "large"   ? trashLarge(disk, std::stoll(args[1]))
                      : args[0] == "settings"
                          ? saveSettings(clean, *tidora::CleanSchedule::fromRaw(args[1]), std::vector<std::string>(args.begin() + 2, args.end()))
                          : approveOldest(approvals);
    executor.runUntilDone(executor.spawn(std::move(step)));
    const bool usesDisk = args[0] == "disk" || args[0] == "large";
    const auto& error = args[0] == "approve" ? *approvals.errorMessage() : usesDisk ? *disk.errorMessage() : *clean.errorMessage();
    if (error) {
        std::fprintf(stderr, "%s\n", error->c_str());
        return 1;
    }
    return 0;
}
