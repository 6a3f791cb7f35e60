/*
 * Turns the agent's purge status into the banner's text and bar fill, reading nothing but the
 * status it is given.
 */
#include "TidoraAppCore/PurgeBannerTexts.h"

#include <algorithm>

#include "BMCoding/ByteCount.h"
#include "TidoraAppCore/FormatKey.h"

namespace tidora::app {

std::string purgeBannerText(const PurgeStatus& status) {
    if (!status.active) return fillKey("Freed %@", {ByteCount::format(status.removedBytes)});
    return fillKey("Freeing %@\u2026 %@ done",
                   {ByteCount::format(status.totalBytes), ByteCount::format(status.removedBytes)});
}

double purgeBannerFraction(const PurgeStatus& status) {
    // Checking both counts first keeps the division away from zero and negatives; 300 removed of
    // 200 total gives 1.5, which is clamped to 1.
    if (status.totalBytes < 1 || status.removedBytes < 1) return 0;
    return std::min(
        static_cast<double>(status.removedBytes) / static_cast<double>(status.totalBytes), 1.0);
}

}  // namespace tidora::app
