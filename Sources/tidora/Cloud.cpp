#include "tidora/Cloud.h"

#include <algorithm>
#include <memory>

#include <CLI/CLI.hpp>

#include "BMCoding/ByteCount.h"
#include "BMCoding/PathText.h"
#include "BMPlatform/HomeFolder.h"
#include "tidora/Format.h"
#include "tidora/Output.h"

namespace tidora {

namespace {

template <class Items>
int printItems(const GlobalOptions& options, const Items& items, std::string_view empty) {
    if (options.useJSON()) {
        Output::json(items);
    } else if (items.empty()) {
        Output::writeLine(std::string(empty));
    } else {
        for (const CloudItem& item : items) Output::writeLine(Cloud::itemLine(item));
    }
    return 0;
}

}  // namespace

void Cloud::attach(CLI::App& root, CommandLine::Registry& registry) {
    CLI::App* group = root.add_subcommand("cloud", "tdDrive: files moved off this Mac, kept in the cloud.");
    group->footer(
        "Move scan items there with `tidora clean --plan <id> --items \u2026 --mode cloud`. Sign in, sign out and "
        "deleting cloud copies are done in Tidora.app.");
    auto status = std::make_shared<Status>();
    // The group runs its default subcommand, status, with the same options, wherever they are given.
    GlobalOptions::add(*group, status->options);
    const auto runStatus = [status] { return status->run(); };
    registry.add(group, runStatus);
    registry.add(Status::configure(*group, *status), runStatus);

    CommandLine::attach<List>(*group, registry);
    CommandLine::attach<Trash>(*group, registry);
    CommandLine::attach<Restore>(*group, registry);
    CommandLine::attach<Undelete>(*group, registry);
}

std::string Cloud::itemLine(const CloudItem& item) {
    const std::string size = item.isFolder() ? std::string("folder") : ByteCount::format(item.size);
    return "  " + Format::padRight(item.id, 26) + " " + Format::padLeft(size, 10) + "  " + item.name +
           (item.isFolder() ? "/" : "");
}

CLI::App* Cloud::Status::configure(CLI::App& cloud, Status& command) {
    CLI::App* app = cloud.add_subcommand("status", "Account, space used, transfer in progress.");
    app->footer("");
    GlobalOptions::add(*app, command.options);
    return app;
}

int Cloud::Status::run() const {
    CloudStatus status;
    try {
        status = options.client().cloudStatus();
    } catch (const BMError& error) {
        return Output::fail(error, options.useJSON());
    }
    if (options.useJSON()) {
        Output::json(status);
    } else {
        for (const std::string& text : lines(status)) Output::writeLine(text);
    }
    return 0;
}

std::vector<std::string> Cloud::Status::lines(const CloudStatus& status) {
    if (!status.signedIn) return {"Not signed in. Sign in from Tidora.app \u203a Cloud."};
    std::vector<std::string> out{"Signed in as " + status.email.value_or("?") + " on " +
                                 status.deviceName.value_or("this Mac")};
    if (status.quotaBytes && status.usedBytes) {
        out.push_back("Using " + ByteCount::format(*status.usedBytes) + " of " + ByteCount::format(*status.quotaBytes));
    }
    if (status.transfer) {
        const CloudTransfer& transfer = *status.transfer;
        out.push_back(std::string(transfer.direction == CloudTransfer::Direction::upload ? "Uploading" : "Downloading") +
                      " " + transfer.name + ": " + std::to_string(percent(transfer)) + "%");
    }
    if (status.lastError) out.push_back("Last problem: " + *status.lastError);
    return out;
}

std::int64_t Cloud::Status::percent(const CloudTransfer& transfer) {
    if (transfer.totalBytes < 1 || transfer.doneBytes < 0) return 0;
    const double share =
        std::min(static_cast<double>(transfer.doneBytes) / static_cast<double>(transfer.totalBytes), 1.0);
    return static_cast<std::int64_t>(share * 100.0);
}

CLI::App* Cloud::List::configure(CLI::App& cloud, List& command) {
    CLI::App* app = cloud.add_subcommand("ls", "List a cloud folder (default: the top level).");
    app->footer(
        "Files moved off this Mac keep their folders relative to home: ~/Desktop/Quince/a.docx is "
        "Desktop/Quince/a.docx.");
    GlobalOptions::add(*app, command.options);
    app->add_option_function<std::string>(
           "folderID", [&command](const std::string& id) { command.folderID = id; },
           "Folder id (from a previous listing).")
        ->type_name("TEXT");
    return app;
}

int Cloud::List::run() const {
    std::vector<CloudItem> items;
    try {
        items = options.client().cloudList(folderID);
    } catch (const BMError& error) {
        return Output::fail(error, options.useJSON());
    }
    return printItems(options, items, "Empty.");
}

CLI::App* Cloud::Trash::configure(CLI::App& cloud, Trash& command) {
    CLI::App* app = cloud.add_subcommand("trash", "Items in the cloud's Recently deleted (kept 30 days).");
    app->footer("");
    GlobalOptions::add(*app, command.options);
    return app;
}

int Cloud::Trash::run() const {
    std::vector<CloudItem> items;
    try {
        items = options.client().cloudTrash();
    } catch (const BMError& error) {
        return Output::fail(error, options.useJSON());
    }
    return printItems(options, items, "Recently deleted is empty.");
}

CLI::App* Cloud::Restore::configure(CLI::App& cloud, Restore& command) {
    CLI::App* app = cloud.add_subcommand(
        "restore", "Download cloud items back to this Mac. Never overwrites: a taken name gets \" (restored)\".");
    app->footer("Without --to, items go back where they were moved from (this Mac), else to ~/Downloads.");
    GlobalOptions::add(*app, command.options);
    app->add_option("itemIDs", command.itemIDs, "Item ids (from `tidora cloud ls`).")->required()->type_name("TEXT");
    CommandLine::addOptionalText(*app, "--to", command.to, "Folder to put them in.");
    return app;
}

void Cloud::Restore::validate() const {
    if (itemIDs.empty()) throw CommandLine::UsageError("Give at least one item id.");
}

std::optional<std::string> Cloud::Restore::destination() const {
    if (!to) return std::nullopt;
    // A "~" form that cannot be expanded (no home folder, no such user) is sent as typed.
    std::optional<std::string> home;
    try {
        home = HomeFolder::path();
    } catch (const std::runtime_error&) {
        if (*to == "~" || to->starts_with("~/")) return *to;
    }
    return PathText::expandingTilde(*to, home.value_or(""), HomeFolder::ofUser).value_or(*to);
}

int Cloud::Restore::run() const {
    std::vector<CloudRestoreResult> results;
    try {
        results = options.client().cloudRestore(itemIDs, destination());
    } catch (const BMError& error) {
        return Output::fail(error, options.useJSON());
    }
    if (options.useJSON()) {
        Output::json(results);
    } else {
        for (const CloudRestoreResult& result : results) Output::writeLine(line(result));
    }
    const bool anyFailed =
        std::any_of(results.begin(), results.end(), [](const CloudRestoreResult& result) { return !result.path; });
    return anyFailed ? 1 : 0;
}

std::string Cloud::Restore::line(const CloudRestoreResult& result) {
    if (result.path) return "  restored  " + Format::shownPath(*result.path);
    return "  failed    " + result.name + ": " + result.error.value_or("unknown error");
}

CLI::App* Cloud::Undelete::configure(CLI::App& cloud, Undelete& command) {
    CLI::App* app = cloud.add_subcommand("undelete", "Bring items back from the cloud's Recently deleted.");
    app->footer("");
    GlobalOptions::add(*app, command.options);
    app->add_option("itemIDs", command.itemIDs, "Item ids (from `tidora cloud trash`).")->required()->type_name("TEXT");
    return app;
}

int Cloud::Undelete::run() const {
    std::vector<CloudItem> items;
    try {
        items = options.client().cloudUndelete(itemIDs);
    } catch (const BMError& error) {
        return Output::fail(error, options.useJSON());
    }
    if (options.useJSON()) {
        Output::json(items);
    } else {
        for (const CloudItem& item : items) Output::writeLine("  back: " + item.name);
    }
    return 0;
}

}  // namespace tidora
