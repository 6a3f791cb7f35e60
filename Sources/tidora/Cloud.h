#pragma once
// `tidora cloud`: the cloud drive tdDrive from the terminal: the account and the transfer in
// progress (also the group's default), a cloud folder, the cloud's Recently deleted list,
// downloading items back to this machine and bringing items back from Recently deleted. Each
// subcommand makes one agent call. Signing in and out and deleting cloud copies are done in the
// application.

#include <optional>
#include <string>
#include <vector>

#include "tidora/CommandLine.h"
#include "tidora/GlobalOptions.h"
#include "tidora/Output.h"

namespace tidora::cli {

struct Cloud {
    struct Status {
        GlobalOptions options;

        static CommandLine::Node configure(CommandLine::Node cloud, Status& command);
        int run(Output& out) const;
    };

    struct List {
        GlobalOptions options;
        std::optional<std::string> folderID;

        static CommandLine::Node configure(CommandLine::Node cloud, List& command);
        int run(Output& out) const;
    };

    struct Trash {
        GlobalOptions options;

        static CommandLine::Node configure(CommandLine::Node cloud, Trash& command);
        int run(Output& out) const;
    };

    struct Restore {
        GlobalOptions options;
        std::vector<std::string> itemIDs;
        std::optional<std::string> to;

        static CommandLine::Node configure(CommandLine::Node cloud, Restore& command);
        // Throws CommandLine::UsageError for an empty id list.
        void validate() const;
        // 1 when an item was not restored (after every result is printed), else 0.
        int run(Output& out) const;

        // The folder sent to the agent: --to with a leading "~" expanded; nothing without --to.
        std::optional<std::string> destination() const;
    };

    struct Undelete {
        GlobalOptions options;
        std::vector<std::string> itemIDs;

        static CommandLine::Node configure(CommandLine::Node cloud, Undelete& command);
        int run(Output& out) const;
    };

    // The group; alone (with the global options) it shows the status.
    static void attach(CommandLine::Node root, CommandLine::Registry& registry);
};

}  // namespace tidora::cli
