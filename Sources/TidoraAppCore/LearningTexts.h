#pragma once
// What the Learning screen shows of a rule and a pattern: the rule's badge, a pattern's second
// line, and the confidence bar's fill width, colour and accessible name. Pure functions.

#include <string>
#include <string_view>

#include "BMCoding/Date.h"
#include "BMProtocol/Learning.h"
#include "TidoraAppCore/Theme.h"

namespace tidora::app::LearningTexts {

// The system's blue and gray, for the confidence fill and the "Never" badge.
inline constexpr DynamicColor systemBlue{0x007AFF, 0x0A84FF};
inline constexpr DynamicColor systemGray{0x8E8E93, 0x98989D};
inline constexpr DynamicColor systemPurple{0xAF52DE, 0xBF5AF2};

// "Always" in purple, "Never" in gray.
struct RuleBadge {
    std::string_view text;
    DynamicColor color;
    friend constexpr bool operator==(const RuleBadge&, const RuleBadge&) = default;
};
RuleBadge ruleBadge(PreferenceAction action);

// "cleaned 4, kept 1, restored 2, last yesterday": restored only when there were restores; the
// last decision relative to `now`.
std::string detail(const LearnedPattern& pattern, Date now);

// The bar drawn for a confidence: a 36 × 6 track, a fill 36 × max(v, 0.05) wide (so never under
// 1.8), blue from 0.5 up and gray below, and "Wants cleaned: 73 percent". The value is clamped to
// 0…1 first; a value that is not a number counts as 0, so it never stops the screen.
struct ConfidenceBar {
    static constexpr double width = 36;
    static constexpr double height = 6;
    double fillWidth = 0;
    DynamicColor fill;
    std::string accessibleName;
};
ConfidenceBar confidenceBar(double value);

}  // namespace tidora::app::LearningTexts
