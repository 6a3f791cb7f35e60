/*
 * Turns learned rules and patterns into what the Learning screen shows. ruleBadge picks a badge
 * text and colour, detail builds a pattern's count line with a relative last-decision time, and
 * confidenceBar maps a confidence to a fill width, colour and spoken name.
 */
#include "TidoraAppCore/LearningTexts.h"

#include <algorithm>
#include <cmath>

#include "TidoraClient/Format.h"
#include "TidoraClient/Learning.h"

namespace tidora::app::LearningTexts {

RuleBadge ruleBadge(PreferenceAction action) {
    // Any action other than always gets the gray "Never" badge.
    if (action == PreferenceAction::always) return {"Always", systemPurple};
    return {"Never", systemGray};
}

std::string detail(const LearnedPattern& pattern, Date now) {
    std::string line = "cleaned " + std::to_string(pattern.cleanedCount) + ", kept " +
                       std::to_string(pattern.keptCount);
    // The restored part appears only for a positive count, so a pattern never restored reads
    // "cleaned 4, kept 1, last …".
    if (pattern.restoredCount > 0) line += ", restored " + std::to_string(pattern.restoredCount);
    return line + ", last " + client::Format::relative(pattern.lastDecision, now);
}

ConfidenceBar confidenceBar(double value) {
    // NaN is tested first because std::clamp passes a NaN through unchanged. Then 1.4 becomes 1.0
    // and -0.2 becomes 0.0.
    const double v = std::isnan(value) ? 0.0 : std::clamp(value, 0.0, 1.0);
    // The 0.05 floor keeps a sliver showing: v = 0 gives 36 × 0.05 = 1.8, and v = 0.73 gives 26.28
    // in blue.
    return ConfidenceBar{
        .fillWidth = ConfidenceBar::width * std::max(v, 0.05),
        .fill = v >= 0.5 ? systemBlue : systemGray,
        .accessibleName = "Wants cleaned: " + client::Learning::percent(v) + " percent"};
}

}  // namespace tidora::app::LearningTexts
