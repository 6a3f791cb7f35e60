/*
 * Derives what the overview screen shows from a CleanModel and disk capacity. The steps come from
 * scan progress when there is one, otherwise from a fixed route of the default categories. From
 * them it builds the capacity bar segments, route row texts, glyphs and button rules. It also
 * picks which panel shows from the road's phase, plan and last operation.
 */
#include "TidoraAppCore/OverviewPresenter.h"

#include <algorithm>

#include "BMCoding/ByteCount.h"
#include "BMPlatform/HomeFolder.h"
#include "BMProtocol/CleaningRule.h"
#include "TidoraClient/Format.h"

namespace tidora::app::Overview {

const std::vector<Step>& plannedRoute() {
    // Built once, on first use, with one step per default category.
    static const std::vector<Step> route = [] {
        std::vector<Step> steps;
        for (const CleanCategory category : ScanOptions::defaultCategories())
            steps.push_back(Step::make(category));
        return steps;
    }();
    return route;
}

const std::vector<Step>& shownSteps(const CleanModel& model) {
    if (const auto& progress = *model.road().progress()) return progress->steps;
    return plannedRoute();
}

bool hasFindings(const std::vector<Step>& steps) {
    return std::any_of(steps.begin(), steps.end(),
                       [](const Step& step) { return step.foundBytes > 0; });
}

std::vector<CapacitySegment> capacitySegments(const DiskCapacity& capacity,
                                              const std::vector<Step>& steps, double width) {
    // A total below 1 byte is treated as 1, so the division below never divides by zero.
    const double scale = capacity.total < 1 ? 1.0 : static_cast<double>(capacity.total);
    std::vector<CapacitySegment> segments;
    std::int64_t foundTotal = 0;
    for (const Step& step : steps) {
        // Only steps that found something get a segment. Each is at least 2 wide: 1 GB of 500 GB
        // on a 300 bar is 0.6, shown as 2.
        if (step.foundBytes <= 0) continue;
        foundTotal += step.foundBytes;
        segments.push_back(
            {.kind = CapacitySegment::Kind::found,
             .category = step.category,
             .width = std::max(width * static_cast<double>(step.foundBytes) / scale, 2.0),
             .toolTip =
                 std::string(step.category.title()) + ": " + ByteCount::format(step.foundBytes)});
    }
    const std::int64_t used = std::max<std::int64_t>(capacity.total - capacity.available, 0);
    // Both differences are clamped at zero. Total 500 GB with 200 GB available gives used 300 GB;
    // with 40 GB found, other is 260 GB, 156 wide on a 300 bar.
    const std::int64_t other = std::max<std::int64_t>(used - foundTotal, 0);
    segments.push_back({.kind = CapacitySegment::Kind::other,
                        .category = std::nullopt,
                        .width = std::max(width * static_cast<double>(other) / scale, 0.0),
                        .toolTip = "Other data: " + ByteCount::format(other)});
    // The free segment is always last. It carries width 0 here and holds the amount only in its
    // tool tip.
    segments.push_back({.kind = CapacitySegment::Kind::free,
                        .category = std::nullopt,
                        .width = 0,
                        .toolTip = "Free: " + ByteCount::format(capacity.available)});
    return segments;
}

std::string capacityLabel(const DiskCapacity& capacity) {
    const std::int64_t used = std::max<std::int64_t>(capacity.total - capacity.available, 0);
    return ByteCount::format(used) + " used of " + ByteCount::format(capacity.total);
}

std::string freeOn(const DiskCapacity& capacity) {
    return "free on " + capacity.name + ", of " + ByteCount::format(capacity.total);
}

Panel panel(const CleanModel& model) {
    switch (*model.road().phase()) {
    case CleanRoad::Phase::idle: return Panel::idle;
    case CleanRoad::Phase::scanning: return Panel::scanning;
    // Reviewing shows only with a plan, and finished only with a last operation; otherwise no
    // panel.
    case CleanRoad::Phase::reviewing: return *model.road().plan() ? Panel::reviewing : Panel::none;
    case CleanRoad::Phase::cleaning: return Panel::cleaning;
    case CleanRoad::Phase::finished: return *model.lastOperation() ? Panel::finished : Panel::none;
    }
    return Panel::none;
}

std::string foundSoFar(const std::optional<ScanProgress>& progress) {
    // With no progress, or no item found yet, the text stays "Looking…".
    if (!progress || progress->foundItems <= 0) return "Looking\u2026";
    return ByteCount::format(progress->foundBytes) + " found so far in " +
           std::to_string(progress->foundItems) + " items";
}

std::string readyRest(const CleanPlan& plan) {
    const std::int64_t rest = plan.totalBytes - plan.selectedBytes;
    // A rest below 1 byte means the selection covers all that was found.
    if (rest < 1) return "That is everything Tidora found.";
    return "Another " + ByteCount::format(rest) + " is worth a look before you remove it.";
}

std::string routeDetail(const Step& step, std::string_view home) {
    switch (step.status) {
    case ScanProgress::Status::waiting: return std::string(step.category.scanLocation());
    case ScanProgress::Status::running: {
        // The current path is shown relative to home when known; otherwise the category's scan
        // location is used.
        const std::string place = step.currentPath
                                      ? client::Format::shownPath(*step.currentPath, home)
                                      : std::string(step.category.scanLocation());
        // Until a total is known the row says "Looking in …"; then "Measuring 3 of 10: …".
        if (step.totalItems < 1) return "Looking in " + place;
        return "Measuring " + std::to_string(step.measuredItems) + " of " +
               std::to_string(step.totalItems) + ": " + place;
    }
    case ScanProgress::Status::done:
        if (step.foundItems == 0) return "Nothing to clean";
        return std::to_string(step.foundItems) + (step.foundItems == 1 ? " item" : " items");
    }
    return {};
}

// This overload takes the home folder from HomeFolder::path().
std::string routeDetail(const Step& step) { return routeDetail(step, HomeFolder::path()); }

Glyph glyph(const Step& step) {
    switch (step.status) {
    case ScanProgress::Status::waiting: return Glyph::waiting;
    case ScanProgress::Status::running: return Glyph::running;
    case ScanProgress::Status::done:
        // A finished step with no items found gets the nothing-found glyph.
        return step.foundItems < 1 ? Glyph::nothingFound : Glyph::found;
    }
    return Glyph::waiting;
}

RouteRowRules routeRow(const Step& step, std::optional<std::int64_t> selectedBytes) {
    const bool done = step.status == ScanProgress::Status::done;
    RouteRowRules rules;
    // A row opens only when it is done, found bytes and has a selection. It is a button on the
    // first two alone, and shows a chevron whenever it is done with a selection.
    rules.opens = done && step.foundBytes > 0 && selectedBytes.has_value();
    rules.isButton = done && step.foundBytes > 0;
    rules.showsChevron = done && selectedBytes.has_value();
    // The selected text shows only when something was found and more than zero bytes are selected.
    if (step.foundBytes >= 1 && selectedBytes && *selectedBytes > 0) {
        rules.selectedText = ByteCount::format(*selectedBytes) + " selected";
    }
    return rules;
}

// Any report allows a scan from idle, whatever it contains.
bool canScanFromIdle(const std::optional<DoctorReport>& report) { return report.has_value(); }

}  // namespace tidora::app::Overview
