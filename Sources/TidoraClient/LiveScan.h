#pragma once
// A scan followed live: starts a background scan in the agent, reads its progress every 150 ms and
// hands each reading to the client's draw callback (which categories finished since the last one,
// and a frame count for a spinner); when the scan is over it fetches the plan. Also the texts a
// terminal shows for it: one line per finished category and a spinner line for the running one.

#include <chrono>
#include <cstddef>
#include <functional>
#include <string>
#include <vector>

#include "BMProtocol/CleanPlan.h"
#include "BMProtocol/CleaningRule.h"
#include "BMProtocol/ScanProgress.h"
#include "BMXPC/AgentClient.h"

namespace tidora::client::LiveScan {

// What one reading of the scan's progress shows.
struct Update {
    const ScanProgress& progress;
    // The steps that are done and were not done in an earlier update, in the progress's order.
    std::vector<ScanProgress::Step> finished;
    // 0 for the first reading, one more for each later one.
    std::size_t frame = 0;
};

using Draw = std::function<void(const Update& update)>;
// Waits between two readings; blocks the calling thread.
using Pause = std::function<void(std::chrono::milliseconds)>;

inline constexpr std::chrono::milliseconds pollInterval{150};

// Sleeps for the interval.
void sleep(std::chrono::milliseconds interval);

// Starts the scan and draws every reading, the last one (progress.finished) included, with
// `pause(pollInterval)` between two readings. Returns the finished scan's plan. Throws the
// BMError of a failed call unchanged, and internal_error for a scan that ended with an error or
// without a plan. Exceptions of `draw` and `pause` pass through.
CleanPlan run(const AgentClient& client, const ScanOptions& options, const Draw& draw,
              const Pause& pause = sleep);

// "  ✓ <title padded to 22> <n bytes in k items | nothing to clean>".
std::string finishedLine(const ScanProgress::Step& step);
// The spinner line of a running step, cut to width - 1 characters.
std::string statusLine(const ScanProgress& progress, const ScanProgress::Step& step,
                       std::size_t frame, int width);

}  // namespace tidora::client::LiveScan
