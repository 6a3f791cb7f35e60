/*
 * Derives what the review screen shows from the clean model: which body the phase calls for, the
 * scanning and rescan texts, the per-category sections of the visible plan items, the item count,
 * the category menu, and each row's state and callbacks. Most functions only read the model.
 * toggleSection writes the road's selection, and the closures that rowFields builds call back into
 * the road, spawning the asynchronous ones on the executor passed in.
 */
#include "TidoraAppCore/ReviewList.h"

#include <array>

#include "BMCoding/ByteCount.h"
#include "BMCoding/Unicode.h"
#include "BMProtocol/ByteSum.h"

namespace tidora::app::ReviewList {

Content content(const CleanModel& model) {
    const CleanRoad::Phase phase = *model.road().phase();
    // Order matters: a finished phase with a recorded operation shows the result even while a plan
    // is still held, and a plan shows the review in any other phase, scanning included.
    if (phase == CleanRoad::Phase::finished && *model.lastOperation()) return Content::result;
    if (*model.road().plan()) return Content::review;
    if (phase == CleanRoad::Phase::scanning) return Content::scanning;
    return Content::empty;
}

std::string scanningText(const std::optional<ScanProgress>& progress) {
    if (progress) {
        // A progress without a current step falls back to the plain text.
        if (const auto step = progress->current()) {
            return "Scanning " + Unicode::lowercased(step->category.title()) + "\u2026";
        }
    }
    return "Scanning\u2026";
}

double scanFraction(const std::optional<ScanProgress>& progress) {
    return progress ? progress->fractionComplete : 0.0;
}

std::string rescanText(const std::set<CleanCategory>& rescanning,
                       const std::optional<ScanProgress>& progress) {
    std::string names;
    // Names follow allCases order whatever the set holds, and an empty set reads as "everything".
    for (const CleanCategory category : CleanCategory::allCases()) {
        if (!rescanning.contains(category)) continue;
        if (!names.empty()) names += ", ";
        names += category.title();
    }
    if (names.empty()) names = "everything";
    if (progress) {
        if (const auto step = progress->current()) {
            return "Rescanning " + names + ": " +
                   Unicode::lowercased(step->category.scanLocation()) + "\u2026";
        }
    }
    return "Rescanning " + names + "\u2026";
}

std::vector<Section> sections(const std::vector<const PlanItem*>& visible) {
    // Counting first lets each section reserve its exact size and lets empty categories be
    // skipped; visible items in categories with index 3, 0 and 3 give a section for 0 and then one
    // for 3 holding two items.
    std::array<std::size_t, CleanCategory::caseCount> counts{};
    for (const PlanItem* item : visible) ++counts[item->category.index()];
    // Each category's place in the result, so that one pass fills every section.
    std::array<std::size_t, CleanCategory::caseCount> place{};
    std::vector<Section> found;
    for (const CleanCategory category : CleanCategory::allCases()) {
        if (counts[category.index()] == 0) continue;
        // Entries of categories without items stay 0, but they are never read, since no visible
        // item belongs to such a category.
        place[category.index()] = found.size();
        found.push_back(Section{.category = category, .items = {}, .sizeBytes = 0});
        found.back().items.reserve(counts[category.index()]);
    }
    for (const PlanItem* item : visible) {
        Section& section = found[place[item->category.index()]];
        section.items.push_back(item);
        section.sizeBytes = addBytes(section.sizeBytes, item->sizeBytes);
    }
    return found;
}

std::string countText(const CleanModel& model) {
    const std::string visible = std::to_string(model.road().visibleItems().size());
    // While cleaning, only the visible count is shown as what is left; otherwise 12 visible items
    // out of 40 planned read "12 of 40 items".
    if (*model.road().phase() == CleanRoad::Phase::cleaning) return visible + " left";
    // Without a plan the total is 0.
    const std::size_t total = *model.road().plan() ? model.road().plan()->value().items.size() : 0;
    return visible + " of " + std::to_string(total) + " items";
}

std::vector<CategoryEntry> categoryMenu(const std::optional<CleanPlan>& plan) {
    std::vector<CategoryEntry> entries{
        {.category = std::nullopt, .text = "All categories", .dividerAfter = true}};
    if (!plan) return entries;
    for (const CategorySummary& summary : plan->summary) {
        entries.push_back({.category = summary.category,
                           .text = std::string(summary.category.title()) + ", " +
                                   ByteCount::format(summary.sizeBytes),
                           .dividerAfter = false});
    }
    return entries;
}

bool fullySelected(const Section& section, const CleanRoad::IDs& selection) {
    // A section without items counts as fully selected whenever anything at all is selected.
    if (selection.empty()) return false;
    for (const PlanItem* item : section.items) {
        if (!selection.contains(item->id)) return false;
    }
    return true;
}

std::string_view selectionButton(const Section& section, const CleanRoad::IDs& selection) {
    return fullySelected(section, selection) ? "Deselect all" : "Select all";
}

void toggleSection(const Section& section, CleanModel& model) {
    // As on the quarantine screen, the choice is made once, so a partly selected section is filled
    // rather than flipped.
    const bool deselect = fullySelected(section, *model.road().selection());
    model.road().selection().update([&](CleanRoad::IDs& selection) {
        for (const PlanItem* item : section.items) {
            if (deselect)
                selection.erase(item->id);
            else
                selection.insert(item->id);
        }
    });
}

std::string rescanToolTip(CleanCategory category) {
    return "Scan " + std::string(category.title()) + " again; the rest of the list stays as it is";
}

std::optional<RowCleaning> cleaningState(const CleanModel& model, const PlanItem& item) {
    // Outside the cleaning phase a row has no cleaning state. Within it, the item in progress is
    // working, a skipped or failed item is notCleaned, and every other item, a done one included,
    // is waiting.
    if (*model.road().phase() != CleanRoad::Phase::cleaning) return std::nullopt;
    if (const auto& progress = *model.road().cleanProgress();
        progress && progress->currentItemID == item.id) {
        return RowCleaning::working;
    }
    if (const auto status = model.road().cleanStatus(item.id)) {
        if (*status == ItemStatus::skipped || *status == ItemStatus::failed)
            return RowCleaning::notCleaned;
    }
    return RowCleaning::waiting;
}

RowOffers rowOffers(const PlanItem& item) {
    // Build-cache Docker items are offered no change of action, and no Docker item can be
    // excluded; a preference can always be set.
    const bool buildCache = item.docker && item.docker->kind == DockerItem::Kind::buildCache;
    return {.setPreference = true, .setAction = !buildCache, .exclude = !item.docker};
}

ItemRowFields rowFields(CleanModel& model, MainExecutor& executor, const PlanItem& item) {
    const RowOffers offers = rowOffers(item);
    // The closures capture the item by value and the model by reference, so the model must outlive
    // the fields.
    ItemRowFields fields{.item = item,
                         .isSelected = model.road().selection()->contains(item.id),
                         .toggle = [&model, item] { model.road().toggle(item); },
                         .action = model.road().action(item),
                         .cleaning = cleaningState(model, item)};
    if (offers.setPreference) {
        // setPreference and exclude are asynchronous, so their closures spawn the road's task on
        // executor, which must also outlive the fields; setAction runs directly.
        fields.setPreference = [&model, &executor, item](PreferenceAction action) {
            executor.spawn(model.road().setPreference(action, item));
        };
    }
    if (offers.setAction)
        fields.setAction = [&model, item](ItemAction action) {
            model.road().setAction(action, item);
        };
    if (offers.exclude) {
        // Only the path is captured, because exclude takes nothing else from the item.
        fields.exclude = [&model, &executor, path = item.path] {
            executor.spawn(model.road().exclude(path));
        };
    }
    return fields;
}

}  // namespace tidora::app::ReviewList
