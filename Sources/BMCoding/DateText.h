#pragma once
// Dates as people read them, in a locale's own words ("Jun 1, 2025", "Jun 1, 2025, 4:06 PM"),
// through ICU. The agent's notes use the process's default locale; the tool passes the user's.

#include <string>
#include <string_view>

#include "BMCoding/Date.h"

namespace tidora::DateText {

// The medium date style without a time, in the default time zone. An empty locale name means the
// process's default locale. Safe from any thread.
std::string mediumDate(Date date, std::string_view locale = {});
// The medium date style with the short time style.
std::string mediumDateShortTime(Date date, std::string_view locale = {});

}  // namespace tidora::DateText
