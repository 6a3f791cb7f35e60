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
// The time alone in the short style ("4:06 PM").
std::string shortTime(Date date, std::string_view locale = {});

// How far `date` lies from `now` in words, in the largest calendar unit that is not zero (years,
// months, weeks, days, hours, minutes, seconds, counted as a calendar in the default time zone
// counts them), with the locale's names where it has them ("yesterday", "in 3 hours", "2 weeks
// ago", "now"), units written out.
std::string relative(Date date, Date now, std::string_view locale = {});

}  // namespace tidora::DateText
