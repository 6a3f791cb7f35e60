/*
 * Registers the scan subcommand, turns its flags into ScanOptions, asks the agent for a plan and
 * prints the report. scanOptions validates the flags first and throws usage errors before any
 * agent call is made. When both standard streams are terminals and JSON is off, run follows the
 * scan through client::LiveScan and draw redraws a status line on each update. Otherwise it prints
 * a notice and makes one blocking Scan call. Either way the plan is summarised through
 * client::ScanReport and limited by --top.
 */
#include "tidora/Scan.h"

#include "TidoraClient/Format.h"
#include "TidoraClient/LiveScan.h"
#include "TidoraClient/ScanReport.h"
#include "tidora/CommandLine.h"
#include "tidora/Terminal.h"

namespace tidora::cli {

namespace {

// Carriage return and "erase the whole line".
constexpr std::string_view eraseLine = "\r\x1b[2K";

// Builds the --category help from the raw name of each CleanCategory, comma-separated; with
// categories a and b it yields "Only these categories: a, b."
std::string categoryHelp() {
    std::string help = "Only these categories: ";
    bool first = true;
    for (const CleanCategory category : CleanCategory::allCases()) {
        help += (first ? "" : ", ") + std::string(category.raw());
        first = false;
    }
    return help + ".";
}

// Draws one reading of a live scan: a line per finished category, then the spinner line of the
// running one redrawn in place, or an empty line once the scan is over.
void draw(const client::LiveScan::Update& update, Output& out) {
    // Each finished step first erases the spinner line, then becomes a permanent line, so the
    // spinner is always redrawn below it.
    for (const ScanProgress::Step& step : update.finished) {
        out.text(std::string(eraseLine) + client::LiveScan::finishedLine(step) + "\n");
    }
    // On the final update the spinner line is erased, and the newline leaves the cursor on a fresh
    // line for the report.
    if (update.progress.finished) {
        out.text(std::string(eraseLine) + "\n");
        out.flush();
    } else if (const auto running = update.progress.current()) {
        out.text(std::string(eraseLine) + client::LiveScan::statusLine(update.progress, *running,
                                                                       update.frame,
                                                                       Terminal::columns()));
        out.flush();
    }
}

}  // namespace

CommandLine::Node Scan::configure(CommandLine::Node root, Scan& command) {
    const CommandLine::Node app =
        root.addSubcommand("scan", "Scan for cleanable items and create a plan. Read-only.");
    app.footer(
        "Prints a plan id. Inspect it with `tidora plan <id>`, clean with `tidora clean --plan "
        "<id> --selected`.");
    GlobalOptions::add(app, command.options);
    CommandLine::addCategories(app, "--category", command.category, categoryHelp());
    CommandLine::addInteger(app, "--top", command.top,
                            "Number of items to include in the output (JSON: `topItems`).");
    CommandLine::addOptionalText(app, "--large-min-size", command.largeMinSize,
                                 "Also find large files at least this big, e.g. 500MB, 2GB (adds "
                                 "the large_files category).");
    CommandLine::addOptionalInteger(
        app, "--large-older-than", command.largeOlderThan,
        "With --large-min-size: only files not modified for this many days.");
    CommandLine::addOptionalText(app, "--rescan-plan", command.rescanPlan,
                                 "Rescan only --category in this plan and keep its other items "
                                 "(faster than a full scan after a clean).");
    return app;
}

ScanOptions Scan::scanOptions() const {
    ScanOptions scan;
    // An empty --category leaves categories unset, and the checks below treat that as no
    // categories asked for.
    if (!category.empty()) scan.categories = category;
    if (largeMinSize) {
        const auto bytes = client::Format::parseBytes(*largeMinSize);
        if (!bytes)
            throw CommandLine::UsageError("Cannot read size '" + *largeMinSize +
                                          "' (try 500MB or 2GB)");
        // A negative threshold would make every file a large file.
        if (*bytes < 0)
            throw CommandLine::UsageError("A size cannot be negative: '" + *largeMinSize +
                                          "' (try 500MB or 2GB)");
        scan.largeFileMinBytes = *bytes;
        // Adding large files to an unset list starts from the default categories, so
        // --large-min-size alone scans those plus large_files rather than large files only.
        if (!scan.categories) scan.categories = ScanOptions::defaultCategories();
        scan.categories->push_back(CleanCategory::largeFiles);
    }
    // This check runs after the large-size step, so --large-min-size alone also satisfies
    // --rescan-plan.
    if (rescanPlan && !scan.categories) {
        throw CommandLine::UsageError(
            "--rescan-plan needs --category (the categories to scan again)");
    }
    scan.minSizeBytes = 1;
    scan.largeFileMinAgeDays = largeOlderThan;
    scan.basePlanID = rescanPlan;
    return scan;
}

int Scan::run(Output& out) const {
    const ScanOptions scan = scanOptions();
    const bool json = options.useJSON();

    CleanPlan plan;
    try {
        // JSON output, or either stream not being a terminal, takes the blocking path, so no
        // redraw sequences reach a pipe or a JSON document.
        if (json || !Terminal::standardInputIsTerminal() || !Terminal::standardOutputIsTerminal()) {
            // The notice is printed only for text output; in JSON mode standard output must hold
            // the document alone.
            if (!json) {
                out.line("Scanning\u2026");
                out.flush();
            }
            plan = options.client().call(BMMethod::Scan{scan});
        } else {
            plan = client::LiveScan::run(
                options.client(), scan,
                [&out](const client::LiveScan::Update& update) { draw(update, out); });
        }
    } catch (const BMError& error) {
        return out.fail(error, json);
    }

    if (json) {
        out.json(client::ScanReport::make(plan, top));
    } else {
        out.lines(client::ScanReport::lines(plan, top));
    }
    return 0;
}

}  // namespace tidora::cli
