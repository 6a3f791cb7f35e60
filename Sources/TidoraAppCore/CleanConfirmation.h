#pragma once
// The Clean up screen's action bar and the dialog that guards every clean from it, without a
// toolkit: the selected size and count, the Clean button's label and when it may be pressed, and
// the dialog's title and message, which tell what each action will do before anything is removed.
//
// Main thread only; everything is read from the clean-up model when asked.

#include <cstdint>
#include <functional>
#include <string>

#include "BMCoding/Date.h"
#include "TidoraAppCore/CleanModel.h"

namespace tidora::app::CleanConfirmation {

// "<count> selected".
std::string selectedText(const CleanModel& model);
// "Clean <selected size>": the button's label and the dialog's destructive button.
std::string cleanLabel(const CleanModel& model);
inline constexpr std::string_view cleanAccessibility = "Clean selected items";
inline constexpr std::string_view cancel = "Cancel";
// Clean needs a selection and no clean under way; a scan running over the shown plan does not
// stop it (the agent refuses what it must).
bool cleanEnabled(const CleanModel& model);

// "Clean <count> items, <size>?".
std::string title(const CleanModel& model);

// Writes a date in the abbreviated style without a time ("Jan 8, 2027").
using DateText = std::function<std::string(Date)>;
// The message's lines, joined by an empty line, in the order delete, Docker objects kept in
// Docker, quarantine (its end is `now` plus the quarantine days), Trash, cloud, running
// applications; empty when none applies. The delete line promises rebuilding only when every
// selected item deleted is one that apps and tools rebuild.
std::string message(const CleanModel& model, Date now, const DateText& dateText);

}  // namespace tidora::app::CleanConfirmation
