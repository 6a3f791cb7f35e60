#pragma once
// What the client's text tests share: a fixed moment to date records from, and a home under
// /Users/a, so that paths print with "~" the same on every machine.

#include <cstdlib>

#include "BMCoding/Date.h"

namespace tidora::client::clienttest {

inline const Date now = Date::fromSecondsSince1970(1'750'000'000);
inline constexpr double day = 86'400;

// Paths under /Users/a are shown with "~".
inline void homeIsUsersA() { ::setenv("HOME", "/Users/a", 1); }

}  // namespace tidora::client::clienttest
