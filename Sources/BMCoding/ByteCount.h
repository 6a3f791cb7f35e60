#pragma once
// The one byte-count text of every executable, in decimal units:
// "Zero KB", "1 byte", "999 bytes", "12 KB", "1.5 MB", "1.23 GB", "50 GB".

#include <cstdint>
#include <string>

namespace tidora::ByteCount {

// KB without a fraction, MB with one digit, GB, TB and PB with two; rounded half away from zero,
// trailing zeros dropped; a value that rounds to 1,000 of a unit moves to the next unit.
// Only counts of 1,000 PB and more are grouped ("1,234 PB"). Negative counts get a leading "-".
std::string format(std::int64_t bytes);

}  // namespace tidora::ByteCount
