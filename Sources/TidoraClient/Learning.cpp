/*
 * Lays out the agent's learned patterns as a table of clean, keep and undo counts, confidence and
 * key. A notice about a forgotten key comes before the table or before the empty-state message.
 */
#include "TidoraClient/Learning.h"

#include <cmath>

#include "TidoraClient/Format.h"

namespace tidora::client::Learning {

std::vector<std::string> lines(const std::vector<LearnedPattern>& patterns,
                               const std::optional<std::string>& forgotten) {
    std::vector<std::string> out;
    // The forgotten notice and its blank line come first, even when no patterns remain.
    if (forgotten) {
        out.push_back("Forgot " + *forgotten + ".");
        out.emplace_back();
    }
    if (patterns.empty()) {
        out.emplace_back(
            "Nothing learned yet \u2014 Tidora learns from what you clean, keep and restore.");
        return out;
    }
    // The header widths 6, 6, 6 and 7 match the row padding below, so numbers sit under their
    // headings; a wider value pushes later columns right.
    out.push_back("  " + Format::padRight("CLEAN", 6) + Format::padRight("KEEP", 6) +
                  Format::padRight("UNDO", 6) + Format::padRight("WANTS", 7) + "PATTERN");
    for (const LearnedPattern& pattern : patterns) {
        out.push_back("  " + Format::padRight(std::to_string(pattern.cleanedCount), 6) +
                      Format::padRight(std::to_string(pattern.keptCount), 6) +
                      Format::padRight(std::to_string(pattern.restoredCount), 6) +
                      Format::padRight(percent(pattern.confidence) + "%", 7) + pattern.key);
    }
    return out;
}

// 0.125 × 100 = 12.5, and std::round takes halves away from zero to give 13. The range check comes
// before the cast because converting an out-of-range double is undefined.
std::string percent(double confidence) {
    const double rounded = std::round(confidence * 100.0);
    // 2^63 is the first value out of the 64-bit range; every double below it converts exactly.
    if (!std::isfinite(rounded) || rounded >= 9223372036854775808.0 ||
        rounded < -9223372036854775808.0)
        return "?";
    return std::to_string(static_cast<std::int64_t>(rounded));
}

}  // namespace tidora::client::Learning
