#pragma once
// `tidora cloud`: the cloud drive tdDrive from the terminal: the account and the transfer in
// progress (also the group's default), a cloud folder, the cloud's Recently deleted list,
// downloading items back to this machine and bringing items back from Recently deleted. Each
// subcommand makes one agent call. Signing in and out and deleting cloud copies are done in the
// application.

#include <optional>
#include <string>
#include <vector>

#include "BMProtocol/Cloud.h"
#include "tidora/CommandLine.h"
#include "tidora/GlobalOptions.h"

namespace tidora {

struct Cloud {
    struct Status {
        GlobalOptions options;

        static CLI::App* configure(CLI::App& cloud, Status& command);
        int run() const;

        // "Not signed in. …", or up to four lines: account, space, transfer, last problem.
        static std::vector<std::string> lines(const CloudStatus& status);
        // The transfer's share done as a whole percentage, truncated: 0 when totalBytes is below 1
        // or doneBytes below 0, at most 100.
        static std::int64_t percent(const CloudTransfer& transfer);
    };

    struct List {
        GlobalOptions options;
        std::optional<std::string> folderID;

        static CLI::App* configure(CLI::App& cloud, List& command);
        int run() const;
    };

    struct Trash {
        GlobalOptions options;

        static CLI::App* configure(CLI::App& cloud, Trash& command);
        int run() const;
    };

    struct Restore {
        GlobalOptions options;
        std::vector<std::string> itemIDs;
        std::optional<std::string> to;

        static CLI::App* configure(CLI::App& cloud, Restore& command);
        // Throws CommandLine::UsageError for an empty id list.
        void validate() const;
        // 1 when an item was not restored (after every result is printed), else 0.
        int run() const;

        // The folder sent to the agent: --to with a leading "~" expanded; nothing without --to.
        std::optional<std::string> destination() const;
        // "  restored  <path>" or "  failed    <name>: <error>".
        static std::string line(const CloudRestoreResult& result);
    };

    struct Undelete {
        GlobalOptions options;
        std::vector<std::string> itemIDs;

        static CLI::App* configure(CLI::App& cloud, Undelete& command);
        int run() const;
    };

    // One row of a listing: "  <id padded to 26> <size or folder, right in 10>  <name>[/]".
    static std::string itemLine(const CloudItem& item);

    // The group; alone (with the global options) it shows the status.
    static void attach(CLI::App& root, CommandLine::Registry& registry);
};

}  // namespace tidora
