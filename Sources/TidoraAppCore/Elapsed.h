#pragma once
// Elapsed time as minutes and seconds ("2:05"), the clock of a running scan or clean. Minutes are
// never folded into hours: 3,725 s read "62:05".

#include <string>

#include "BMCoding/Date.h"

namespace tidora::app {

// Whole seconds, truncated toward zero; a negative or not-a-number interval reads "0:00", and one
// too long for a 64-bit count stops at its edge.
std::string elapsed(double seconds);
// From `from` to `to`.
std::string elapsed(Date from, Date to);

}  // namespace tidora::app
