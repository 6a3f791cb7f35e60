#pragma once
// The live display of a scan on an interactive terminal: starts a background scan, polls its
// progress every 150 ms, prints one line per finished category and redraws one status line with a
// spinner in place; when the scan is over it fetches the plan.

#include <cstddef>
#include <set>
#include <string>

#include "BMProtocol/CleanPlan.h"
#include "BMProtocol/CleaningRule.h"
#include "BMProtocol/ScanProgress.h"
#include "BMXPC/AgentClient.h"

namespace tidora::LiveScan {

// Carriage return and "erase the whole line".
inline constexpr std::string_view eraseLine = "\r\x1b[2K";

// Writes to standard output only. Returns the finished scan's plan; throws the BMError of a
// failed call unchanged, and internal_error for a scan that ended with an error or without a plan.
CleanPlan run(const ScanOptions& options, const AgentClient& client);

// "  ✓ <title padded to 22> <n bytes in k items | nothing to clean>".
std::string finishedLine(const ScanProgress::Step& step);
// The spinner line of a running step, cut to width - 1 characters.
std::string statusLine(const ScanProgress& progress, const ScanProgress::Step& step, std::size_t frame, int width);

}  // namespace tidora::LiveScan
