#pragma once
// What the purge banner shows for the agent's purge status: its line and the fill of its bar.
// Pure functions.

#include <string>

#include "BMProtocol/QuarantineRecords.h"

namespace tidora::app {

// While active "Freeing <total>… <removed> done", afterwards "Freed <removed>".
std::string purgeBannerText(const PurgeStatus& status);
// The bar's fill while active, from 0 to 1: 0 with nothing to remove (or a negative count), full
// once as much as planned is gone.
double purgeBannerFraction(const PurgeStatus& status);

}  // namespace tidora::app
