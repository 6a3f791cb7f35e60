#pragma once
// The text form in which the history database keeps dates, "yyyy-MM-dd HH:mm:ss.SSS" in UTC, for
// stored columns and bound parameters alike, so that stored dates compare as text in time order.

#include <optional>
#include <string>
#include <string_view>

#include "BMCoding/Date.h"
#include "BMEngine/Store/Sqlite.h"

namespace tidora::StoredDate {

// The fraction below a millisecond is dropped (rounded down). Dates outside the years 0000 to 9999
// are written as the nearest end of that range, so that their text still sorts in time order.
std::string text(Date date);

// Reads exactly the form above; nothing else (no other separators, no missing milliseconds, no
// impossible day or time).
std::optional<Date> fromText(std::string_view text);

// The date in a result column; throws SqliteError for NULL or a text not in the stored form.
Date read(const SqliteStatement& statement, int column);

}  // namespace tidora::StoredDate
