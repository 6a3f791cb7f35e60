#pragma once
// `tidora scan`: asks the agent for a scan and prints the plan it made (client::ScanReport): a
// summary per category, the largest items and the commands to go on with, or one JSON document.
// On an interactive terminal it follows a background scan live (client::LiveScan), redrawing one
// status line in place; otherwise it makes one blocking call.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "BMProtocol/CleaningRule.h"
#include "tidora/GlobalOptions.h"
#include "tidora/Output.h"

namespace tidora::cli {

struct Scan {
    GlobalOptions options;
    std::vector<CleanCategory> category;
    std::int64_t top = 20;
    std::optional<std::string> largeMinSize;
    std::optional<std::int64_t> largeOlderThan;
    std::optional<std::string> rescanPlan;

    static CommandLine::Node configure(CommandLine::Node root, Scan& command);

    // The scan options the command line asks for. Throws CommandLine::UsageError for a size it
    // cannot read, a negative size, and --rescan-plan without categories.
    ScanOptions scanOptions() const;

    int run(Output& out) const;
};

}  // namespace tidora::cli
