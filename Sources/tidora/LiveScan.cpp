/*
 * Drives the live scan view. run starts the scan, then loops: it prints a finished line once for
 * each category that reaches done and redraws a single spinner line in place. It polls the agent
 * every 150 ms until the progress reports finished, then turns the final progress into a plan. The
 * set of categories already reported is the only state kept from one poll to the next;
 * finishedLine and statusLine build the two kinds of line.
 */
#include "tidora/LiveScan.h"

#include <algorithm>
#include <array>
#include <chrono>
#include <cmath>
#include <iostream>
#include <thread>

#include "BMCoding/ByteCount.h"
#include "tidora/Format.h"
#include "tidora/Terminal.h"

namespace tidora::LiveScan {

namespace {

// Four frames, picked by frame modulo 4, so the spinner turns one step per poll.
constexpr std::array<std::string_view, 4> spinner{"\u25d0", "\u25d3", "\u25d1", "\u25d2"};

// The agent reports 0 to 1; anything else is shown at the nearest end.
long percent(double fraction) {
    // NaN and infinities show as 0% and never reach lround.
    if (!std::isfinite(fraction)) return 0;
    // Example: 0.456 becomes 45.6 and rounds to 46; 1.3 is clamped to 1 and shows 100.
    return std::lround(std::clamp(fraction, 0.0, 1.0) * 100.0);
}

}  // namespace

std::string finishedLine(const ScanProgress::Step& step) {
    std::string detail = "nothing to clean";
    if (step.foundItems > 0) {
        detail = ByteCount::format(step.foundBytes) + " in " + std::to_string(step.foundItems) + " item" +
                 (step.foundItems == 1 ? "" : "s");
    }
    return "  \u2713 " + Format::padRight(step.category.title(), 22) + " " + detail;
}

std::string statusLine(const ScanProgress& progress, const ScanProgress::Step& step, std::size_t frame, int width) {
    std::string line = "  " + std::string(spinner[frame % spinner.size()]) + " " +
                       Format::padRight(step.category.title(), 22) + " " +
                       Format::padLeft(std::to_string(percent(progress.fractionComplete)) + "%", 4);
    // The count appears only once the step knows a total; 12 of 40 items shows as 12/40.
    if (step.totalItems >= 1) line += " " + std::to_string(step.measuredItems) + "/" + std::to_string(step.totalItems);
    line += "  " + (step.currentPath ? Format::shownPath(*step.currentPath) : std::string(step.category.scanLocation()));
    // The line is cut one column short of the terminal width; a width of 1 or less cuts it to
    // nothing.
    return Format::cut(line, static_cast<std::size_t>(std::max(width, 1) - 1));
}

CleanPlan run(const ScanOptions& options, const AgentClient& client) {
    ScanProgress progress = client.startScan(options);
    std::set<CleanCategory> reported;
    std::size_t frame = 0;
    for (;;) {
        for (const ScanProgress::Step& step : progress.steps) {
            // insert yields false for a category printed at an earlier poll, so each done category
            // prints once.
            if (step.status != ScanProgress::Status::done || !reported.insert(step.category).second) continue;
            std::cout << eraseLine << finishedLine(step) << '\n';
        }
        if (progress.finished) {
            // Clears the spinner line and ends output with a line feed before the plan is fetched.
            std::cout << eraseLine << '\n' << std::flush;
            break;
        }
        if (const auto running = progress.current()) {
            std::cout << eraseLine << statusLine(progress, *running, frame, Terminal::columns()) << std::flush;
        }
        ++frame;
        std::this_thread::sleep_for(std::chrono::milliseconds(150));
        // Uses the scan id from the latest progress; a failing call throws straight out of run.
        progress = client.scanProgress(progress.scanID);
    }

    // An error is checked before the plan id, so it wins even when both are set.
    if (progress.error) throw BMError(BMErrorCode::internalError, *progress.error);
    if (progress.planID) return client.plan(*progress.planID);
    throw BMError(BMErrorCode::internalError, "The scan finished without a plan");
}

}  // namespace tidora::LiveScan
