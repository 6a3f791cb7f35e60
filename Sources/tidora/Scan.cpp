#include "tidora/Scan.h"

#include <algorithm>
#include <cstdio>
#include <iostream>

#include <CLI/CLI.hpp>

#include "BMCoding/ByteCount.h"
#include "tidora/CommandLine.h"
#include "tidora/Format.h"
#include "tidora/LiveScan.h"
#include "tidora/Output.h"
#include "tidora/Terminal.h"

namespace tidora {

namespace {

std::string categoryHelp() {
    std::string help = "Only these categories: ";
    bool first = true;
    for (const CleanCategory category : CleanCategory::allCases()) {
        help += (first ? "" : ", ") + std::string(category.raw());
        first = false;
    }
    return help + ".";
}

// The first `top` items; none for 0 or less.
std::vector<PlanItem> firstItems(const std::vector<PlanItem>& items, std::int64_t top) {
    const auto count = static_cast<std::size_t>(std::clamp<std::int64_t>(top, 0, static_cast<std::int64_t>(items.size())));
    return {items.begin(), items.begin() + static_cast<std::ptrdiff_t>(count)};
}

std::string tableRow(std::string_view label, std::int64_t items, std::int64_t size, std::int64_t selected) {
    return "  " + Format::padRight(label, 18) + Format::padLeft(std::to_string(items), 6) +
           Format::padLeft(ByteCount::format(size), 12) + Format::padLeft(ByteCount::format(selected), 12);
}

}  // namespace

CLI::App* Scan::configure(CLI::App& root, Scan& command) {
    CLI::App* app = root.add_subcommand("scan", "Scan for cleanable items and create a plan. Read-only.");
    app->footer("Prints a plan id. Inspect it with `tidora plan <id>`, clean with `tidora clean --plan <id> --selected`.");
    GlobalOptions::add(*app, command.options);
    CommandLine::addCategories(*app, "--category", command.category, categoryHelp());
    CommandLine::addInteger(*app, "--top", command.top, "Number of items to include in the output (JSON: `topItems`).");
    CommandLine::addOptionalText(*app, "--large-min-size", command.largeMinSize,
                                 "Also find large files at least this big, e.g. 500MB, 2GB (adds the large_files category).");
    CommandLine::addOptionalInteger(*app, "--large-older-than", command.largeOlderThan,
                                    "With --large-min-size: only files not modified for this many days.");
    CommandLine::addOptionalText(*app, "--rescan-plan", command.rescanPlan,
                                 "Rescan only --category in this plan and keep its other items (faster than a full scan after a clean).");
    return app;
}

ScanOptions Scan::scanOptions() const {
    ScanOptions scan;
    if (!category.empty()) scan.categories = category;
    if (largeMinSize) {
        const auto bytes = Format::parseBytes(*largeMinSize);
        if (!bytes) throw CommandLine::UsageError("Cannot read size '" + *largeMinSize + "' (try 500MB or 2GB)");
        // A negative threshold would make every file a large file.
        if (*bytes < 0) throw CommandLine::UsageError("A size cannot be negative: '" + *largeMinSize + "' (try 500MB or 2GB)");
        scan.largeFileMinBytes = *bytes;
        if (!scan.categories) scan.categories = ScanOptions::defaultCategories();
        scan.categories->push_back(CleanCategory::largeFiles);
    }
    if (rescanPlan && !scan.categories) {
        throw CommandLine::UsageError("--rescan-plan needs --category (the categories to scan again)");
    }
    scan.minSizeBytes = 1;
    scan.largeFileMinAgeDays = largeOlderThan;
    scan.basePlanID = rescanPlan;
    return scan;
}

int Scan::run() const {
    const ScanOptions scan = scanOptions();
    const bool json = options.useJSON();

    CleanPlan plan;
    try {
        if (json || !Terminal::standardInputIsTerminal() || !Terminal::standardOutputIsTerminal()) {
            if (!json) std::cout << "Scanning\u2026" << std::endl;
            plan = options.client().scan(scan);
        } else {
            plan = LiveScan::run(scan, options.client());
        }
    } catch (const BMError& error) {
        return Output::fail(error, json);
    }

    if (json) {
        Output::json(Payload::make(plan, top));
    } else {
        printSummary(plan, top);
    }
    return 0;
}

Scan::Payload Scan::Payload::make(const CleanPlan& plan, std::int64_t top) {
    return Payload{plan.id,
                   plan.createdAt,
                   plan.expiresAt,
                   plan.durationSeconds,
                   static_cast<std::int64_t>(plan.items.size()),
                   plan.totalBytes,
                   plan.selectedBytes,
                   plan.summary,
                   firstItems(plan.items, top),
                   plan.skipped,
                   nextCommands(plan.id)};
}

std::vector<std::string> Scan::nextCommands(const std::string& planID) {
    return {"tidora plan " + planID, "tidora clean --plan " + planID + " --selected --dry-run",
            "tidora clean --plan " + planID + " --selected --yes"};
}

void Scan::printSummary(const CleanPlan& plan, std::int64_t top) {
    char duration[64];
    std::snprintf(duration, sizeof duration, "%.1f", plan.durationSeconds);
    Output::writeLine("Plan " + plan.id + " \u00b7 " + std::to_string(plan.items.size()) + " items \u00b7 " + duration +
                      "s \u00b7 expires " + Format::dateTime(plan.expiresAt));
    Output::writeLine("");
    Output::writeLine("  " + Format::padRight("CATEGORY", 18) + Format::padLeft("ITEMS", 6) + Format::padLeft("SIZE", 12) +
                      Format::padLeft("SELECTED", 12));
    for (const CategorySummary& row : plan.summary) {
        Output::writeLine(tableRow(row.category.title(), row.itemCount, row.sizeBytes, row.selectedBytes));
    }
    Output::writeLine(tableRow("Total", static_cast<std::int64_t>(plan.items.size()), plan.totalBytes, plan.selectedBytes));
    Output::writeLine("");

    if (!plan.items.empty()) {
        Output::writeLine("Largest items ([x] = pre-selected):");
        for (const PlanItem& item : firstItems(plan.items, top)) Output::writeLine(Format::itemLine(item));
    }

    const auto needAccess = std::count_if(plan.skipped.begin(), plan.skipped.end(), [](const SkipNote& note) {
        return note.reason.find("Full Disk Access") != std::string::npos;
    });
    if (needAccess > 0) {
        Output::writeLine("");
        Output::writeLine("! " + std::to_string(needAccess) +
                          " location(s) need Full Disk Access \u2014 run `tidora doctor --open-settings`.");
    }

    Output::writeLine("");
    Output::writeLine("Next:");
    for (const auto& command : nextCommands(plan.id)) Output::writeLine("  " + command);
}

}  // namespace tidora
