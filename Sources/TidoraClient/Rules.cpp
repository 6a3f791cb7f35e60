/*
 * Turns one cleaning rule into the three-line text a client shows, using Format's padding helpers
 * for the first line.
 */
#include "TidoraClient/Rules.h"

#include "TidoraClient/Format.h"

namespace tidora::client::Rules {

std::string text(const CleaningRule& rule) {
    // Any tier other than review is shown as "safe".
    const std::string tier = rule.tier == CleanTier::review ? "review" : "safe";
    std::string paths;
    for (std::size_t i = 0; i < rule.paths.size(); ++i)
        paths += (i == 0 ? "" : ", ") + rule.paths[i];
    return Format::padRight(rule.id, 24) + " " + Format::padRight(tier, 7) + " " + rule.title +
           "\n  " + rule.description + "\n  " + paths;
}

}  // namespace tidora::client::Rules
