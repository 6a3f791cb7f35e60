// TidoraAppRoad: the application's models driven against a real agent without a window. Copied
// into a bundle as Contents/MacOS/Tidora, it is the application in the agent's eyes; the drive's
// domain is added and removed through the File Provider manager when the bundle carries the drive
// extension, its host always started detached (this driver never asks the user's systemd). Each
// run does one step and prints what the models then hold, one fact per line:
//   clean <path>...   scan, choose the items at those paths, quarantine them, and clean
//   cleanup <path>... the Clean up screen's road: scan, deselect every section, select the rows
//                     at those paths, quarantine the first through its row menu, confirm, clean
//   undo <operation>  undo the operation
//   free <operation>  free the operation's quarantined items as the result panel does, and follow
//                     the purge to its end
//   approve           approve the oldest pending request (the owner's check says yes)
//   cloud signin <email>          ask for a code and sign in with the development code
//   cloud ls [<folder name>...]   list the drive, going down the named folders
//   cloud delete <name>...        delete an item (down the named folders) to Recently Deleted
//   cloud undelete <name>         put an item of Recently Deleted back
//   cloud move <path>...          move files to the cloud, then refresh the history
//   cloud restore <name>...       bring an item (down the named folders) back where it came from
//   cloud signout                 sign out
//   disk [path]       the disk usage of the folder (the home folder without one): its entries and crumbs
//   large <bytes>     find the large files of at least that size and move them all to the Trash
//   settings <schedule> <folder>...  save the schedule, exclude the folders, read the settings back
//   apps              list the applications
//   quit <bundle>     quit the application, then say whether it still runs
//   uninstall <bundle> fetch its plan, uninstall all of it, then undo
//   history           read the history as the History screen does
//   never <path>      scan and make a "never" rule of the item at the path, as the Clean up screen does
//   rules             read the rules as the Learning screen does
//   unrule <id>       remove the rule
//   restore <path>    restore the quarantined item that was at the path
// The cloud steps print "notice <text>", "revealed <path>", "item <name>", "trash <name>",
// "history <operation>" and "signedIn <true|false>".
// Exit status 0, or 1 with the model's error message on standard error (and as "error <message>"
// on standard output).

#include <algorithm>
#include <cstdio>
#include <iostream>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "BMPlatform/Directory.h"
#include "BMPlatform/HomeFolder.h"
#include "BMPlatform/Logger.h"
#include "BMPlatform/Workspace.h"
#include "BMProtocol/BMConstants.h"
#include "BMProtocol/Operation.h"
#include "FileProvider/Manager.h"
#include "TidoraAppCore/AgentApi.h"
#include "TidoraAppCore/ApprovalModel.h"
#include "TidoraAppCore/AppsModel.h"
#include "TidoraAppCore/Background.h"
#include "TidoraAppCore/CleanConfirmation.h"
#include "TidoraAppCore/CleanModel.h"
#include "TidoraAppCore/CleanResultPanel.h"
#include "TidoraAppCore/CloudDesktop.h"
#include "TidoraAppCore/CloudDrive.h"
#include "TidoraAppCore/CloudModel.h"
#include "TidoraAppCore/CloudScreen.h"
#include "TidoraAppCore/DiskCapacity.h"
#include "TidoraAppCore/DiskUsageModel.h"
#include "TidoraAppCore/FileProviderDomains.h"
#include "TidoraAppCore/History.h"
#include "TidoraAppCore/LearningModel.h"
#include "TidoraAppCore/MainExecutor.h"
#include "TidoraAppCore/PurgeBannerTexts.h"
#include "TidoraAppCore/QuarantineScreenState.h"
#include "TidoraAppCore/ReviewList.h"
#include "TidoraAppCore/SettingsPresenter.h"
#include "TidoraClient/Format.h"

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
    for (const OperationSummary& operation : *writable.history().operations())
        std::cout << "history " << operation.id << "\n";
    for (const QuarantinedItem& item : *model.quarantine().items())
        std::cout << "quarantined " << item.path << "\n";
}

Task<void> cleanPaths(CleanModel& model, std::set<std::string> paths) {
    co_await model.road().scan();
    if (*model.errorMessage() || !*model.road().plan()) co_return;
    CleanRoad::IDs chosen;
    for (const PlanItem& item : model.road().plan()->value().items) {
        if (!paths.contains(item.path)) continue;
        chosen.insert(item.id);
        model.road().setAction(ItemAction::quarantine, item);
    }
    model.road().selection().set(chosen);
    co_await model.road().clean(CleanMode::automatic);
    if (const auto& operation = *model.lastOperation()) printOperation(*operation);
    printLists(model, model);
}

// Chooses `text` in the row's menu, or in its submenu `within`.
bool chooseInMenu(const std::vector<RowMenuEntry>& menu, const std::string& within,
                  const std::string& text) {
    for (const RowMenuEntry& entry : menu) {
        if (entry.kind != RowMenuEntry::Kind::submenu || entry.text != within) continue;
        for (const RowMenuEntry& child : entry.children) {
            if (child.text == text) {
                child.choose();
                return true;
            }
        }
    }
    return false;
}

Task<void> cleanUpScreen(CleanModel& model, MainExecutor& executor,
                         std::vector<std::string> paths) {
    co_await model.road().scan();
    if (*model.errorMessage() || !*model.road().plan()) co_return;
    // Every section's button until nothing is selected: "Select all" first where a section was
    // only partly selected.
    for (const ReviewList::Section& section : ReviewList::sections(model.road().visibleItems())) {
        if (!ReviewList::fullySelected(section, *model.road().selection()))
            ReviewList::toggleSection(section, model);
        ReviewList::toggleSection(section, model);
    }
    bool first = true;
    for (const std::string& path : paths) {
        for (const PlanItem* item : model.road().visibleItems()) {
            if (item->path != path) continue;
            const ItemRowFields row = ReviewList::rowFields(model, executor, *item);
            row.toggle();
            if (first &&
                !chooseInMenu(ItemRowTexts::rowMenu(row, {}), "When Cleaned", "Quarantine")) {
                std::cout << "no quarantine for " << path << "\n";
            }
            first = false;
            break;
        }
    }
    if (!CleanConfirmation::cleanEnabled(model)) {
        std::cout << "clean disabled\n";
        co_return;
    }
    std::cout << "confirm " << CleanConfirmation::title(model) << "\n";
    const std::string message =
        CleanConfirmation::message(model, Date::now(), [](Date) { return std::string("<date>"); });
    for (std::size_t start = 0; start < message.size();) {
        const std::size_t end = std::min(message.find("\n\n", start), message.size());
        std::cout << "says " << message.substr(start, end - start) << "\n";
        start = end + 2;
    }
    co_await model.road().clean(CleanMode::automatic);
    if (const auto& operation = *model.lastOperation()) printOperation(*operation);
    printLists(model, model);
}

Task<void> undo(CleanModel& model, std::string operationID) {
    co_await model.history().undo(operationID);
    printLists(model, model);
}

// The operation as the agent records it now; none, with the message shown, when it cannot be read.
Task<std::optional<OperationSummary>> readOperation(CleanModel& model, std::string operationID) {
    try {
        co_return co_await model.client().call<BMMethod::GetOperation>(operationID);
    } catch (const BMError& error) {
        model.errorMessage().set(error.message);
    }
    co_return std::nullopt;
}

// Prints the banner's line once the purge has ended, and when the banner goes.
Task<void> freeNow(CleanModel& model, std::string operationID) {
    const std::optional<OperationSummary> operation = co_await readOperation(model, operationID);
    if (!operation) co_return;
    const FreeNowDialog dialog = freeNowDialog(*operation);
    std::cout << "confirm " << dialog.title << " " << dialog.confirmLabel << "\n";
    const Subscription banner = model.quarantine().purgeStatus().observe([&model] {
        const auto& status = *model.quarantine().purgeStatus();
        if (!status)
            std::cout << "banner gone\n";
        else if (!status->active)
            std::cout << "banner " << purgeBannerText(*status) << "\n";
    });
    co_await model.quarantine().purge(dialog.references);
    if (*model.errorMessage()) co_return;
    const std::optional<OperationSummary> after = co_await readOperation(model, operationID);
    if (!after) co_return;
    std::cout << cleanResultPanel(*after, model,
                                  [](Date date) { return client::Format::date(date); })
                     .headline
              << "\n";
    printOperation(*after);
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

// Prints what the model asks of the desktop.
class PrintingDesktop final : public CloudDesktop {
public:
    void reveal(const std::vector<std::string>& paths) override {
        for (const std::string& path : paths) std::cout << "revealed " << path << "\n";
    }
    void openURL(const std::string& url) override { std::cout << "opened " << url << "\n"; }
};

void printCloud(const CloudModel& cloud) {
    const auto& status = *cloud.status();
    std::cout << "signedIn " << (status && status->signedIn ? "true" : "false") << "\n";
    if (const auto& notice = *cloud.notice()) std::cout << "notice " << *notice << "\n";
    for (const CloudItem& item : *cloud.items()) std::cout << "item " << item.name << "\n";
    for (const CloudItem& item : *cloud.trash()) std::cout << "trash " << item.name << "\n";
}

std::optional<CloudItem> named(const std::vector<CloudItem>& items, const std::string& name) {
    for (const CloudItem& item : items) {
        if (item.name == name) return item;
    }
    return std::nullopt;
}

// One cloud step after the screen's own refresh and load.
Task<void> cloudStep(CloudModel& cloud, CleanModel& clean, std::vector<std::string> args) {
    co_await cloud.refresh();
    co_await cloud.load();
    const std::string verb = args.at(1);
    const std::string name = args.size() > 2 ? args[2] : std::string();
    if (verb == "signin") {
        co_await cloud.sendCode(name);
        const CloudModel::SignIn step = *cloud.signIn();
        if (step.step != CloudModel::SignIn::Step::code || !step.devCode) co_return;
        co_await cloud.verify(step.email, *step.devCode);
    } else if (verb == "ls" || verb == "delete" || verb == "restore") {
        // Down the named folders; delete and restore act on the last name.
        const std::size_t folders = verb == "ls" ? args.size() : args.size() - 1;
        for (std::size_t i = 2; i < folders; ++i) {
            const std::optional<CloudItem> folder = named(*cloud.items(), args[i]);
            if (!folder) co_return;
            co_await cloud.open(*folder);
        }
        if (verb != "ls") {
            const std::optional<CloudItem> item = named(*cloud.items(), args.back());
            if (!item) co_return;
            std::vector<CloudItem> chosen(1, *item);
            if (verb == "delete") {
                co_await cloud.delete_(std::move(chosen));
            } else {
                co_await cloud.restore(std::move(chosen), std::nullopt);
            }
        }
    } else if (verb == "undelete") {
        const std::optional<CloudItem> item = named(*cloud.trash(), name);
        if (!item) co_return;
        std::vector<CloudItem> chosen(1, *item);
        co_await cloud.undelete(std::move(chosen));
    } else if (verb == "move") {
        const auto screen = std::make_shared<CloudScreen>(cloud, clean);
        std::vector<std::string> paths(args.begin() + 2, args.end());
        co_await CloudScreen::moveToCloud(screen, std::move(paths));
        for (const OperationSummary& operation : *clean.history().operations())
            std::cout << "history " << operation.id << "\n";
    } else if (verb == "signout") {
        co_await cloud.signOut();
    }
    printCloud(cloud);
}

void printUsage(const DiskUsageModel& disk) {
    const DiskUsageModel::Node node = *disk.node();
    if (!node) return;
    std::cout << "node " << node->path << " " << node->sizeBytes << "\n";
    if (node->children) {
        for (const UsageNode& child : *node->children)
            std::cout << "child " << child.name << " " << child.sizeBytes << "\n";
    }
    for (const DiskUsageModel::Crumb& crumb : disk.breadcrumb())
        std::cout << "crumb " << crumb.name << "\n";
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
    if (const auto& operation = *disk.lastOperation())
        std::cout << "moved " << operation->doneCount << "\n";
    if (const auto& left = *disk.largePlan()) std::cout << "left " << left->items.size() << "\n";
}

Task<void> saveSettings(CleanModel& model, CleanSchedule schedule,
                        std::vector<std::string> folders) {
    co_await SettingsPresenter::setSchedule(model, schedule);
    co_await SettingsPresenter::excludeAll(model, std::move(folders));
    // Read back from the agent, not from what the saves answered.
    model.settings().current().set(CleaningSettings::default_);
    co_await model.settings().load();
    std::cout << "schedule " << model.settings().current()->schedule << "\n";
    for (const std::string& folder : model.settings().current()->excludedFolders)
        std::cout << "excluded " << folder << "\n";
}

const char* yesNo(bool value) { return value ? "yes" : "no"; }

bool listed(const AppsModel& model, const std::string& path) {
    for (const InstalledApp& app : *model.apps()) {
        if (app.path == path) return true;
    }
    return false;
}

Task<void> listApps(AppsModel& model) {
    co_await model.load();
    for (const InstalledApp& app : *model.apps()) {
        std::cout << "app " << app.path << " running " << yesNo(app.isRunning) << " removable "
                  << yesNo(app.canUninstall) << "\n";
    }
}

Task<void> quitApp(AppsModel& model, std::string path) {
    co_await model.load();
    // A copy: quitting replaces the list.
    std::optional<InstalledApp> chosen;
    for (const InstalledApp& app : *model.apps()) {
        if (app.path == path) chosen = app;
    }
    if (chosen) co_await model.quit(*chosen);
    for (const InstalledApp& app : *model.apps()) {
        if (app.path == path) std::cout << "running " << yesNo(app.isRunning) << "\n";
    }
}

Task<void> uninstallApp(AppsModel& model, std::string path) {
    co_await model.load();
    // The selection starts the plan's load, as the list's selection does; its outcome is awaited.
    model.selectedPath().set(path);
    while (!*model.plan() && !*model.errorMessage()) {
        const bool slept = co_await sleepFor(std::chrono::milliseconds(20));
        (void)slept;
    }
    if (!*model.plan()) co_return;
    std::cout << "plan " << model.plan()->value().items.size() << "\n";
    for (const PlanItem& item : model.plan()->value().items) {
        if (!model.selection()->contains(item.id)) model.toggle(item);
    }
    co_await model.uninstall();
    if (!*model.lastOperation()) co_return;
    std::cout << "removed " << model.lastOperation()->value().doneCount << "\n";
    std::cout << "listed " << yesNo(listed(model, path)) << "\n";
    co_await model.undo();
    std::cout << "listed " << yesNo(listed(model, path)) << "\n";
}

Task<void> readHistory(CleanModel& model) {
    co_await model.history().load();
    for (const OperationSummary& operation : *model.history().operations()) {
        std::cout << "history " << operation.id << " " << History::historyDetail(operation) << "\n";
    }
}

Task<void> neverClean(CleanModel& model, std::string path) {
    co_await model.road().scan();
    if (!*model.road().plan()) co_return;
    // A copy: the rule takes the item out of the plan.
    std::optional<PlanItem> chosen;
    for (const PlanItem& item : model.road().plan()->value().items) {
        if (item.path == path) chosen = item;
    }
    if (chosen) co_await model.road().setPreference(PreferenceAction::never, *chosen);
}

void printRules(const LearningModel& model) {
    for (const UserPreference& rule : *model.preferences()) {
        std::cout << "rule " << rule.id << " " << rule.action << " " << rule.path << "\n";
    }
}

Task<void> readRules(LearningModel& model) {
    co_await model.load();
    printRules(model);
}

Task<void> removeRule(LearningModel& model, std::string id) {
    co_await model.removePreference(id);
    printRules(model);
}

Task<void> restoreItem(CleanModel& model, std::string path) {
    co_await model.quarantine().load();
    QuarantineScreenState state(model);
    for (const QuarantinedItem& item : *model.quarantine().items()) {
        if (item.path != path) continue;
        co_await state.restore(item.reference());
        break;
    }
    printLists(model, model);
}

}  // namespace
}  // namespace tidora::app

int main(int argc, char** argv) {
    using namespace tidora::app;
    const std::vector<std::string> args(argv + 1, argv + argc);
    if (args.empty()) return 64;
    const std::string& verb = args[0];
    const std::set<std::string> bare{"approve", "apps", "history", "rules"};
    const std::set<std::string> withOne{"undo",  "free",   "quit",    "uninstall",
                                        "never", "unrule", "restore", "large"};
    const bool known =
        verb == "clean" || verb == "cleanup" || (bare.contains(verb) && args.size() == 1) ||
        (withOne.contains(verb) && args.size() == 2) || (verb == "cloud" && args.size() >= 2) ||
        (verb == "disk" && args.size() <= 2) ||
        (verb == "settings" && args.size() >= 2 && tidora::CleanSchedule::fromRaw(args[1]));
    if (!known) return 64;
    RunLoopExecutor executor;
    ThreadBackground background;
    const auto agentApi = [&](double timeout) {
        return std::make_unique<ClientAgentApi>(ClientAgentApi::applicationClient(timeout),
                                                background, executor.mailbox());
    };
    const auto cleanAgent = agentApi(30);
    const auto approvalAgent = agentApi(30);
    const auto appsAgent = agentApi(30);
    const auto learningAgent = agentApi(30);
    const auto diskAgent = agentApi(30);
    const auto cloudAgent = agentApi(CloudModel::agentTimeout);
    CleanModel clean(executor, *cleanAgent, &DiskCapacity::current);
    YesAuth auth;
    ApprovalModel approvals(*approvalAgent, auth, [] {});
    AppsModel apps(executor, *appsAgent, tidora::Workspace::shared(),
                   &tidora::Directory::targetExists);
    LearningModel learning(*learningAgent);
    DiskUsageModel disk(*diskAgent, tidora::HomeFolder::resolvedPath());
    tidora::FileProvider::Manager::Environment driveEnvironment =
        tidora::FileProvider::Manager::Environment::current();
    driveEnvironment.systemctl = "/bin/false";
    FileProviderDomains domains(driveEnvironment);
    CloudDrive drive(domains, background, CloudDrive::ownBundle());
    PrintingDesktop desktop;
    CloudModel cloud(CloudModel::Services{
        .executor = executor,
        .agent = *cloudAgent,
        .drive = drive,
        .desktop = desktop,
        .home = tidora::HomeFolder::path(),
        .log = tidora::Logger(std::string(tidora::BMConstants::logSubsystem), "cloud")});

    const std::string argument = args.size() > 1 ? args[1] : std::string();
    const auto step = [&]() -> Task<void> {
        if (verb == "clean")
            return cleanPaths(clean, std::set<std::string>(args.begin() + 1, args.end()));
        if (verb == "cleanup")
            return cleanUpScreen(clean, executor, {args.begin() + 1, args.end()});
        if (verb == "undo") return undo(clean, argument);
        if (verb == "free") return freeNow(clean, argument);
        if (verb == "approve") return approveOldest(approvals);
        if (verb == "apps") return listApps(apps);
        if (verb == "quit") return quitApp(apps, argument);
        if (verb == "uninstall") return uninstallApp(apps, argument);
        if (verb == "history") return readHistory(clean);
        if (verb == "never") return neverClean(clean, argument);
        if (verb == "rules") return readRules(learning);
        if (verb == "unrule") return removeRule(learning, argument);
        if (verb == "restore") return restoreItem(clean, argument);
        if (verb == "cloud") return cloudStep(cloud, clean, args);
        if (verb == "disk") return showUsage(disk, argument);
        if (verb == "large") return trashLarge(disk, std::stoll(argument));
        return saveSettings(clean, *tidora::CleanSchedule::fromRaw(argument),
                            std::vector<std::string>(args.begin() + 2, args.end()));
    };
    executor.runUntilDone(executor.spawn(step()));
    const auto& error = verb == "approve" ? *approvals.errorMessage()
                        : verb == "apps" || verb == "quit" || verb == "uninstall"
                            ? *apps.errorMessage()
                        : verb == "rules" || verb == "unrule" ? *learning.errorMessage()
                        : verb == "cloud"                     ? *cloud.errorMessage()
                        : verb == "disk" || verb == "large"   ? *disk.errorMessage()
                                                              : *clean.errorMessage();
    if (error) {
        // Also on standard output, which the tests show when a step fails.
        std::cout << "error " << *error << std::endl;
        std::fprintf(stderr, "%s\n", error->c_str());
        return 1;
    }
    return 0;
}
