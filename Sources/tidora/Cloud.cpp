/*
 * Implements the `cloud` command group. attach declares the group and its five subcommands and
 * registers a run for each one. Status is shared by the group node and the `status` subcommand, so
 * the group alone behaves like `status`. Each run makes one agent call through options.client().
 * It turns a BMError into out.fail's status, and otherwise prints the result as JSON or as text
 * lines built by client::Cloud. Restore alone shapes its request, expanding a "~" in --to, and
 * alone sets its status from the results.
 */
#include "tidora/Cloud.h"

#include <algorithm>
#include <memory>

#include "BMCoding/PathText.h"
#include "BMPlatform/HomeFolder.h"
#include "TidoraClient/Cloud.h"

namespace tidora::cli {

namespace {

// A listing of cloud items, or `empty` alone when there are none; always 0.
int printListing(Output& out, bool json, const std::vector<CloudItem>& items,
                 std::string_view empty) {
    // Shared by `ls` and `trash`, which differ only in the agent call and in the text shown for an
    // empty list.
    if (json) {
        out.json(items);
    } else {
        out.lines(client::Cloud::listing(items, empty));
    }
    return 0;
}

}  // namespace

void Cloud::attach(CommandLine::Node root, CommandLine::Registry& registry) {
    const CommandLine::Node group =
        root.addSubcommand("cloud", "tdDrive: files moved off this Mac, kept in the cloud.");
    group.footer(
        "Move scan items there with `tidora clean --plan <id> --items \u2026 --mode cloud`. Sign "
        "in, sign out and "
        "deleting cloud copies are done in Tidora.app.");
    // A single Status record is held by both registered runs. Each copy of runStatus keeps it
    // alive for as long as the registry keeps the entry.
    auto status = std::make_shared<Status>();
    // The group runs its default subcommand, status, with the same options, wherever they are given.
    GlobalOptions::add(group, status->options);
    const auto runStatus = [status](Output& out) { return status->run(out); };
    // Registering the group node makes it run status. A group without an entry would show its help
    // instead.
    registry.add(group, runStatus);
    registry.add(Status::configure(group, *status), runStatus);

    // Each of these gets its own record through the template. The template runs Restore::validate
    // before Restore::run, because only Restore declares validate.
    CommandLine::attach<List>(group, registry);
    CommandLine::attach<Trash>(group, registry);
    CommandLine::attach<Restore>(group, registry);
    CommandLine::attach<Undelete>(group, registry);
}

CommandLine::Node Cloud::Status::configure(CommandLine::Node cloud, Status& command) {
    const CommandLine::Node app =
        cloud.addSubcommand("status", "Account, space used, transfer in progress.");
    app.footer("");
    GlobalOptions::add(app, command.options);
    return app;
}

int Cloud::Status::run(Output& out) const {
    const bool json = options.useJSON();
    CloudStatus status;
    try {
        status = options.client().call(BMMethod::CloudStatus{});
    } catch (const BMError& error) {
        return out.fail(error, json);
    }
    if (json) {
        out.json(status);
    } else {
        out.lines(client::Cloud::statusLines(status));
    }
    return 0;
}

CommandLine::Node Cloud::List::configure(CommandLine::Node cloud, List& command) {
    const CommandLine::Node app =
        cloud.addSubcommand("ls", "List a cloud folder (default: the top level).");
    app.footer(
        "Files moved off this Mac keep their folders relative to home: ~/Desktop/Quince/a.docx is "
        "Desktop/Quince/a.docx.");
    GlobalOptions::add(app, command.options);
    // A name without a leading "-" declares a positional argument. The function sets folderID only
    // when a value is given; otherwise it stays empty and the call carries no folder.
    app.addOptionFunction(
           "folderID", [&command](const std::string& id) { command.folderID = id; },
           "Folder id (from a previous listing).")
        .typeName("TEXT");
    return app;
}

int Cloud::List::run(Output& out) const {
    const bool json = options.useJSON();
    std::vector<CloudItem> items;
    try {
        // The call's result replaces the empty vector only when it succeeds; a BMError returns
        // before anything is printed.
        items = options.client().call(BMMethod::CloudList{folderID});
    } catch (const BMError& error) {
        return out.fail(error, json);
    }
    return printListing(out, json, items, "Empty.");
}

CommandLine::Node Cloud::Trash::configure(CommandLine::Node cloud, Trash& command) {
    const CommandLine::Node app =
        cloud.addSubcommand("trash", "Items in the cloud's Recently deleted (kept 30 days).");
    app.footer("");
    GlobalOptions::add(app, command.options);
    return app;
}

int Cloud::Trash::run(Output& out) const {
    const bool json = options.useJSON();
    std::vector<CloudItem> items;
    try {
        items = options.client().call(BMMethod::CloudTrash{});
    } catch (const BMError& error) {
        return out.fail(error, json);
    }
    return printListing(out, json, items, "Recently deleted is empty.");
}

CommandLine::Node Cloud::Restore::configure(CommandLine::Node cloud, Restore& command) {
    const CommandLine::Node app =
        cloud.addSubcommand("restore",
                            "Download cloud items back to this Mac. Never overwrites: "
                            "a taken name gets \" (restored)\".");
    app.footer(
        "Without --to, items go back where they were moved from (this Mac), else to ~/Downloads.");
    GlobalOptions::add(app, command.options);
    // Positional and required; being a list, it takes every remaining value.
    app.addOption("itemIDs", command.itemIDs, "Item ids (from `tidora cloud ls`).")
        .required()
        .typeName("TEXT");
    CommandLine::addOptionalText(app, "--to", command.to, "Folder to put them in.");
    return app;
}

// Runs before run, through CommandLine::attach.
void Cloud::Restore::validate() const {
    if (itemIDs.empty()) throw CommandLine::UsageError("Give at least one item id.");
}

// Traced: with --to "~/Music" and home folder H, the result is H/Music. With no --to the result is
// empty, and the agent chooses the folder.
std::optional<std::string> Cloud::Restore::destination() const {
    if (!to) return std::nullopt;
    // A "~" form that cannot be expanded (no home folder, no such user) is sent as typed.
    std::optional<std::string> home;
    try {
        home = HomeFolder::path();
    } catch (const std::runtime_error&) {
        // Only a failed home lookup is handled here. A bare "~" or a "~/" path is then returned as
        // typed, while a form such as "~name/x" still goes on to the per-user lookup below.
        if (*to == "~" || to->starts_with("~/")) return *to;
    }
    // An empty home is used only when the lookup failed. When expandingTilde gives nothing, the
    // text is sent as typed.
    return PathText::expandingTilde(*to, home.value_or(""), HomeFolder::ofUser).value_or(*to);
}

int Cloud::Restore::run(Output& out) const {
    const bool json = options.useJSON();
    std::vector<CloudRestoreResult> results;
    try {
        results = options.client().call(
            BMMethod::CloudRestore{.itemIDs = itemIDs, .destination = destination()});
    } catch (const BMError& error) {
        return out.fail(error, json);
    }
    if (json) {
        out.json(results);
    } else {
        // One line per result, printed before the exit status is worked out, so failed items are
        // listed too.
        for (const CloudRestoreResult& result : results)
            out.line(client::Cloud::restoreLine(result));
    }
    // A result without a path counts as not restored. For example, three results with one pathless
    // give status 1.
    const bool anyFailed =
        std::any_of(results.begin(), results.end(),
                    [](const CloudRestoreResult& result) { return !result.path; });
    return anyFailed ? 1 : 0;
}

CommandLine::Node Cloud::Undelete::configure(CommandLine::Node cloud, Undelete& command) {
    const CommandLine::Node app =
        cloud.addSubcommand("undelete", "Bring items back from the cloud's Recently deleted.");
    app.footer("");
    GlobalOptions::add(app, command.options);
    app.addOption("itemIDs", command.itemIDs, "Item ids (from `tidora cloud trash`).")
        .required()
        .typeName("TEXT");
    return app;
}

int Cloud::Undelete::run(Output& out) const {
    const bool json = options.useJSON();
    std::vector<CloudItem> items;
    try {
        items = options.client().call(BMMethod::CloudUndelete{itemIDs});
    } catch (const BMError& error) {
        return out.fail(error, json);
    }
    if (json) {
        out.json(items);
    } else {
        // Exits 0 whenever the call succeeds, whatever the items hold.
        for (const CloudItem& item : items) out.line(client::Cloud::undeleteLine(item));
    }
    return 0;
}

}  // namespace tidora::cli
