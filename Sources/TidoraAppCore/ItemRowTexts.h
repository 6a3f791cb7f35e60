#pragma once
// What an item row says and offers, without a toolkit: the fields a row is built from, its path
// line, its learned mark, the actions its "When Cleaned" menu offers, its context menu as data,
// the action label's title, symbol and help, and the entries of the scan-again menu. The Qt rows
// (the review list's delegate and the widget form other screens use) draw these.

#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "BMProtocol/CleanCategory.h"
#include "BMProtocol/CleanPlan.h"
#include "BMProtocol/Learning.h"

namespace tidora::app {

// A row's place in a running clean; none when no clean runs for the list.
enum class RowCleaning { waiting, working, notCleaned };

// One row of a list of plan items. An empty callback is an absent one: the row then offers the
// entries that need it no more.
struct ItemRowFields {
    PlanItem item;
    bool isSelected = false;
    std::function<void()> toggle;
    std::function<void(PreferenceAction)> setPreference{};
    // The action the clean will apply; none shows no action label and no "When Cleaned" menu.
    std::optional<ItemAction> action{};
    std::function<void(ItemAction)> setAction{};
    std::function<void()> exclude{};
    std::optional<RowCleaning> cleaning{};
};

// One entry of a row's context menu, in menu order. A separator has no text; a submenu holds its
// entries in `children`; the reason is a plain entry that does nothing.
struct RowMenuEntry {
    enum class Kind { command, separator, submenu, text };
    Kind kind = Kind::command;
    std::string text{};
    bool checked = false;
    std::function<void()> choose{};
    std::vector<RowMenuEntry> children{};
};

// One entry of the scan-again menu: a full scan (no category), a separator, or a one-category
// rescan.
struct ScanAgainEntry {
    std::string text;
    std::optional<CleanCategory> category;
    bool separator = false;

    friend bool operator==(const ScanAgainEntry&, const ScanAgainEntry&) = default;
};

namespace ItemRowTexts {

// A Docker object's fixed line by its kind; else the path, "~" for the home folder `home`.
std::string displayPath(const PlanItem& item, std::string_view home);
// The same with the process's home folder.
std::string displayPath(const PlanItem& item);
// The item carries a note learned from the user's choices: the row shows the brain mark.
bool learned(const PlanItem& item);
inline constexpr std::string_view learnedLabel = "Learned from your choices";
// The row is drawn at this opacity while waiting in a clean, else fully.
double opacity(const std::optional<RowCleaning>& cleaning);
// A click or the check box toggles only outside a clean; the menu is offered only then.
inline bool takesClicks(const std::optional<RowCleaning>& cleaning) { return !cleaning; }
// What assistive technology reads for a row's marks, drawn without text.
inline constexpr std::string_view workingLabel = "Cleaning";
inline constexpr std::string_view notCleanedLabel = "Not cleaned";
// The row's accessible text: `name`, then the learned mark's and the cleaning mark's labels.
std::string accessibleText(std::string_view name, const PlanItem& item,
                           const std::optional<RowCleaning>& cleaning);

// Delete and quarantine for a Docker object; else delete, trash, quarantine, and cloud when the
// item may move there.
std::vector<ItemAction> offeredActions(const PlanItem& item);
// "Delete", "Move to Trash", "Quarantine", "Move to Cloud" (both the menu's and the label's).
std::string_view actionTitle(ItemAction action);
// "xmark.bin", "trash", "tray.full", "icloud.and.arrow.up".
std::string_view actionSymbol(ItemAction action);
// What a clean does to an item with `action`, with the quarantine period `days`.
std::string explanation(ItemAction action, std::int64_t days);
// The action label's help: a Docker object in quarantine has a text of its own.
std::string actionHelp(ItemAction action, bool docker, std::int64_t days);

// The context menu of a row outside a clean, in order: "Show in Finder" (not for Docker objects;
// calls `reveal` with the path), "When Cleaned", the rule entries, "Exclude from Scans", the
// reason. Empty while the row has a cleaning state.
std::vector<RowMenuEntry> rowMenu(const ItemRowFields& row,
                                  const std::function<void(const std::string&)>& reveal);

// "Scan Everything", a separator, then "Rescan <title>" for each default scan category.
std::vector<ScanAgainEntry> scanAgainEntries();
inline constexpr std::string_view scanAgainTitle = "Scan again";
inline constexpr std::string_view scanAgainHelp =
    "Scan everything again, or pick one category from the menu";

}  // namespace ItemRowTexts
}  // namespace tidora::app
