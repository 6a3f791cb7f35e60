/*
 * Drives a scan from start to plan. run polls the agent, turns each reading into an Update and
 * hands it to the draw callback, then fetches the plan once the scan finishes. finishedLine and
 * statusLine render the lines a terminal shows for finished and running steps.
 */
#include "TidoraClient/LiveScan.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <set>
#include <thread>

#include "BMCoding/ByteCount.h"
#include "TidoraClient/Format.h"

namespace tidora::client::LiveScan {

namespace {

// A frame number picks its glyph by frame % 4, so the spinner cycles every four readings.
constexpr std::array<std::string_view, 4> spinner{"\u25d0", "\u25d3", "\u25d1", "\u25d2"};

// The agent reports 0 to 1; anything else is shown at the nearest end.
long percent(double fraction) {
    // A fraction that is not finite shows as 0. Others are clamped and rounded: 1.2 gives 100 and
    // 0.456 gives 46.
    if (!std::isfinite(fraction)) return 0;
    return std::lround(std::clamp(fraction, 0.0, 1.0) * 100.0);
}

}  // namespace

void sleep(std::chrono::milliseconds interval) { std::this_thread::sleep_for(interval); }

CleanPlan run(const AgentClient& client, const ScanOptions& options, const Draw& draw,
              const Pause& pause) {
    // The first reading comes from the StartScan reply itself, with no wait.
    ScanProgress progress = client.call(BMMethod::StartScan{options});
    // Categories already reported are remembered, so a step that stays done in later readings
    // appears in finished only once.
    std::set<CleanCategory> reported;
    for (std::size_t frame = 0;; ++frame) {
        Update update{progress, {}, frame};
        for (const ScanProgress::Step& step : progress.steps) {
            if (step.status == ScanProgress::Status::done &&
                reported.insert(step.category).second) {
                update.finished.push_back(step);
            }
        }
        draw(update);
        // The final reading is drawn before the loop ends, and no pause follows it.
        if (progress.finished) break;
        pause(pollInterval);
        progress = client.call(BMMethod::ScanProgress{progress.scanID});
    }

    // A reported error takes precedence over a plan ID.
    if (progress.error) throw BMError(BMErrorCode::internalError, *progress.error);
    if (progress.planID) return client.call(BMMethod::GetPlan{*progress.planID});
    throw BMError(BMErrorCode::internalError, "The scan finished without a plan");
}

std::string finishedLine(const ScanProgress::Step& step) {
    std::string detail = "nothing to clean";
    // A step with zero items reads "nothing to clean"; otherwise "item" is plural except for
    // exactly one.
    if (step.foundItems > 0) {
        detail = ByteCount::format(step.foundBytes) + " in " + std::to_string(step.foundItems) +
                 " item" + (step.foundItems == 1 ? "" : "s");
    }
    return "  \u2713 " + Format::padRight(step.category.title(), 22) + " " + detail;
}

std::string statusLine(const ScanProgress& progress, const ScanProgress::Step& step,
                       std::size_t frame, int width) {
    std::string line = "  " + std::string(spinner[frame % spinner.size()]) + " " +
                       Format::padRight(step.category.title(), 22) + " " +
                       Format::padLeft(std::to_string(percent(progress.fractionComplete)) + "%", 4);
    // The measured/total count appears only when the total item count is at least 1.
    if (step.totalItems >= 1)
        line += " " + std::to_string(step.measuredItems) + "/" + std::to_string(step.totalItems);
    line += "  " + (step.currentPath ? Format::shownPath(*step.currentPath)
                                     : std::string(step.category.scanLocation()));
    // A width of 1 or less gives a cut to 0, an empty line; at width 80 the line keeps at most 79
    // grapheme clusters.
    return Format::cut(line, static_cast<std::size_t>(std::max(width, 1) - 1));
}

}  // namespace tidora::client::LiveScan
