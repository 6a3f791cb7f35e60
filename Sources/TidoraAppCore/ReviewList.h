#pragma once
// What the Clean up screen shows, worked out from the clean-up model without a toolkit: which of
// its four contents is up, the scanning and rescanning lines, the review list's sections and
// counts, the category menu, the section's selection button, each row's place in a running clean
// and which of a row's actions exist. The Qt screen draws these and calls the model; the
// end-to-end driver makes its clean through the same functions.
//
// Main thread only, like the model. Lists of PlanItem pointers point into the model's plan and
// are valid until the plan next changes.

#include <cstdint>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "BMProtocol/CleanCategory.h"
#include "BMProtocol/CleanPlan.h"
#include "BMProtocol/ScanProgress.h"
#include "TidoraAppCore/CleanModel.h"
#include "TidoraAppCore/ItemRowTexts.h"
#include "TidoraAppCore/MainExecutor.h"

namespace tidora::app {

namespace ReviewList {

// The screen's content, tested in this order: the result of a finished clean, the review list of a
// plan, the scanning view, the empty state.
enum class Content { result, review, scanning, empty };
Content content(const CleanModel& model);

inline constexpr std::string_view emptyTitle = "Nothing scanned yet";
inline constexpr std::string_view emptyDescription =
    "Scan to see caches, build files and leftovers you can remove.";
inline constexpr std::string_view scanButton = "Scan this Mac";
inline constexpr std::string_view noMatches = "No items match these filters.";

// "Scanning app caches…" for the running step's category, else "Scanning…".
std::string scanningText(const std::optional<ScanProgress>& progress);
// The progress's fraction, 0 without one.
double scanFraction(const std::optional<ScanProgress>& progress);
// "Rescanning <names>: <location>…" with the running step's place, else "Rescanning <names>…";
// <names> are the rescanned categories' titles in category order, or "everything".
std::string rescanText(const std::set<CleanCategory>& rescanning,
                       const std::optional<ScanProgress>& progress);

// One category's part of the review list: its visible items in their order and their size.
struct Section {
    CleanCategory category;
    std::vector<const PlanItem*> items;
    std::int64_t sizeBytes = 0;
};
// The categories with visible items, in category order.
std::vector<Section> sections(const std::vector<const PlanItem*>& visible);

// "<visible> left" while cleaning, else "<visible> of <total> items".
std::string countText(const CleanModel& model);

// The category menu: "All categories" (no category), then one entry per category of the plan's
// summary, "<title>, <size of all its items>". `divider` marks the line after the first entry.
struct CategoryEntry {
    std::optional<CleanCategory> category;
    std::string text;
    bool dividerAfter = false;

    friend bool operator==(const CategoryEntry&, const CategoryEntry&) = default;
};
std::vector<CategoryEntry> categoryMenu(const std::optional<CleanPlan>& plan);

// Whether every item of the section is selected (never for an empty selection).
bool fullySelected(const Section& section, const CleanRoad::IDs& selection);
// "Deselect all" for a fully selected section, else "Select all".
std::string_view selectionButton(const Section& section, const CleanRoad::IDs& selection);
// The selection button: removes the section's items when it was fully selected, else adds them.
void toggleSection(const Section& section, CleanModel& model);
// "Scan <title> again; the rest of the list stays as it is".
std::string rescanToolTip(CleanCategory category);

// A row's cleaning state: none unless cleaning; working for the current item; not cleaned when
// its latest finished status is skipped or failed; otherwise waiting.
std::optional<RowCleaning> cleaningState(const CleanModel& model, const PlanItem& item);

// Which of a review row's callbacks exist: a Docker build cache has no action choice, a Docker
// object no exclusion; the rule entries always exist on this screen.
struct RowOffers {
    bool setPreference = true;
    bool setAction = true;
    bool exclude = true;

    friend bool operator==(const RowOffers&, const RowOffers&) = default;
};
RowOffers rowOffers(const PlanItem& item);
// The review row of `item` as the model stands: its selection, action and cleaning state, and
// the callbacks its offers allow, each calling the model (the asynchronous ones as root tasks
// on `executor`). The callbacks hold the model and a copy of the item, never a view.
ItemRowFields rowFields(CleanModel& model, MainExecutor& executor, const PlanItem& item);

}  // namespace ReviewList
}  // namespace tidora::app
