#pragma once
// The text conventions every client shares: plan item lines, sizes typed by the user, columns
// counted in user-perceived characters, paths shown with "~" for the home folder, and dates in the
// user's locale. Pure functions of their arguments and the environment; nothing here talks to the
// agent.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "BMCoding/Date.h"
#include "BMCoding/DecimalText.h"
#include "BMProtocol/CleanPlan.h"
#include "BMProtocol/Operation.h"

namespace tidora::client::Format {

// "  [x] <id>  <size column>  <shown path>" and, when there are tags, "  (review, running: X,
// learned)". Nothing is cut or escaped. The home folder is the process's.
std::string itemLine(const PlanItem& item);
std::string itemLine(const PlanItem& item, std::string_view home);

// What became of an operation item in one word: its action ("trash") when it was done or would be,
// else its status ("failed", "restored").
std::string_view itemWord(const OperationItem& item);

// The byte count of a size the user typed ("500MB", "1.5 gb", "2G", "100"): suffixes TB, GB, MB,
// KB, T, G, M, K, B in powers of 1,000, a number in front that may have a fraction, or a bare
// decimal integer. Nothing when the text cannot be read or the size leaves the 64-bit range. A
// negative size is read as such; callers decide whether they take it.
std::optional<std::int64_t> parseBytes(std::string_view text);

// The byte-count text right-aligned in 10 characters (longer texts whole).
std::string sizeColumn(std::int64_t bytes);

// A path that begins with the home folder and "/" is shown with "~" in place of the home folder;
// any other path, the home folder itself included, unchanged. With the process's home folder; an
// empty or unknown home folder leaves every path unchanged.
std::string shownPath(std::string_view path);
std::string shownPath(std::string_view path, std::string_view home);

// Reads a whole decimal integer with an optional sign (BMCoding's reader).
using tidora::decimalInteger;

// Spaces after (padRight) or before (padLeft) the text up to `width` user-perceived characters;
// a text that wide or wider comes back whole.
std::string padRight(std::string_view text, std::size_t width);
std::string padLeft(std::string_view text, std::size_t width);

// At most `width` user-perceived characters of the text, from its start.
std::string cut(std::string_view text, std::size_t width);

// Without white space (Unicode space separators and tab) at either end.
std::string trimmed(std::string_view text);

// The name of the user's locale for dates ("de_DE"): the first of LC_ALL, LC_TIME and LANG that
// is set and not empty, without its encoding and modifier; en_US when that is C or POSIX, names no
// locale, or none is set.
std::string userLocale();

// The integer in the user's locale, with its grouping separators ("1,234,567"; "1.234.567" in de_DE).
std::string integer(std::int64_t value);
std::string integer(std::int64_t value, const std::string& locale);

// The date in the user's locale and time zone, in the abbreviated date style with the short time style ("Jun 1, 2025, 2:00 PM").
std::string dateTime(Date date);
// The same without the time ("Jun 1, 2025").
std::string date(Date date);
// The time alone, in the short style ("2:00 PM").
std::string time(Date date);
// How long ago or ahead `date` lies from `now`, in words ("yesterday", "3 hours ago").
std::string relative(Date date, Date now);

}  // namespace tidora::client::Format
