#pragma once
// `tidora scan`: asks the agent for a scan and prints the plan it made: a summary per category,
// the largest items and the commands to go on with, or one JSON document. On an interactive
// terminal it follows a background scan live (LiveScan); otherwise it makes one blocking call.

#include <cstdint>
#include <optional>
#include <string>
#include <tuple>
#include <vector>

#include "BMCoding/Coder.h"
#include "BMCoding/Date.h"
#include "BMProtocol/CleanPlan.h"
#include "BMProtocol/CleaningRule.h"
#include "tidora/GlobalOptions.h"

namespace tidora {

struct Scan {
    GlobalOptions options;
    std::vector<CleanCategory> category;
    std::int64_t top = 20;
    std::optional<std::string> largeMinSize;
    std::optional<std::int64_t> largeOlderThan;
    std::optional<std::string> rescanPlan;

    // The JSON document of a scan; only ever written.
    struct Payload {
        std::string planID;
        Date createdAt;
        Date expiresAt;
        double durationSeconds = 0;
        std::int64_t itemCount = 0;
        std::int64_t totalBytes = 0;
        std::int64_t selectedBytes = 0;
        std::vector<CategorySummary> summary;
        // The first `--top` items in plan order.
        std::vector<PlanItem> topItems;
        std::vector<SkipNote> skipped;
        // The follow-up command lines.
        std::vector<std::string> next;

        static Payload make(const CleanPlan& plan, std::int64_t top);

        static constexpr auto codingFields() {
            return std::tuple{field("planID", &Payload::planID),
                              field("createdAt", &Payload::createdAt),
                              field("expiresAt", &Payload::expiresAt),
                              field("durationSeconds", &Payload::durationSeconds),
                              field("itemCount", &Payload::itemCount),
                              field("totalBytes", &Payload::totalBytes),
                              field("selectedBytes", &Payload::selectedBytes),
                              field("summary", &Payload::summary),
                              field("topItems", &Payload::topItems),
                              field("skipped", &Payload::skipped),
                              field("next", &Payload::next)};
        }
    };

    static CLI::App* configure(CLI::App& root, Scan& command);

    // The scan options the command line asks for. Throws CommandLine::UsageError for a size it
    // cannot read, a negative size, and --rescan-plan without categories.
    ScanOptions scanOptions() const;

    int run() const;

    // "tidora plan <id>", then the dry-run and the real clean of the pre-selected items.
    static std::vector<std::string> nextCommands(const std::string& planID);
    // The text summary of a plan.
    static void printSummary(const CleanPlan& plan, std::int64_t top);
};

}  // namespace tidora
