#pragma once
// What the start screen shows, worked out from the clean-up model without any toolkit: the steps
// of the scan route, the segments of the capacity bar, which status panel the phase calls for,
// and the texts and rules of the scan route's rows.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "BMProtocol/CleanCategory.h"
#include "BMProtocol/CleanPlan.h"
#include "BMProtocol/Health.h"
#include "BMProtocol/ScanProgress.h"
#include "TidoraAppCore/CleanModel.h"
#include "TidoraAppCore/DiskCapacity.h"

namespace tidora::app::Overview {

using Step = ScanProgress::Step;

// The eight default categories, each waiting with nothing counted: the route before any scan.
const std::vector<Step>& plannedRoute();
// The running or last scan's steps, else the planned route.
const std::vector<Step>& shownSteps(const CleanModel& model);
// Whether any shown step found bytes.
bool hasFindings(const std::vector<Step>& steps);

struct CapacitySegment {
    enum class Kind { found, other, free };
    Kind kind = Kind::found;
    // The category of a found segment.
    std::optional<CleanCategory> category{};
    // In points; the free segment takes what remains of the bar and has none.
    double width = 0;
    std::string toolTip{};

    friend bool operator==(const CapacitySegment&, const CapacitySegment&) = default;
};
// One segment per step that found bytes (at least 2 points wide), the used space the scan did not
// find (never below 0), and the free space, for a bar `width` points wide.
std::vector<CapacitySegment> capacitySegments(const DiskCapacity& capacity,
                                              const std::vector<Step>& steps, double width);
// "<used> used of <total>".
std::string capacityLabel(const DiskCapacity& capacity);
// "free on <name>, of <total>".
std::string freeOn(const DiskCapacity& capacity);

enum class Panel { none, idle, scanning, reviewing, cleaning, finished };
// The status panel of the phase; none for reviewing without a plan and finished without an
// operation.
Panel panel(const CleanModel& model);

// "<bytes> found so far in <n> items" once items were found, else "Looking…".
std::string foundSoFar(const std::optional<ScanProgress>& progress);
// What the plan holds beyond the selection.
std::string readyRest(const CleanPlan& plan);

// The detail line of a route row; paths under `home` are shown with "~".
std::string routeDetail(const Step& step, std::string_view home);
std::string routeDetail(const Step& step);

enum class Glyph { waiting, running, nothingFound, found };
Glyph glyph(const Step& step);

// The rules of a route row; `selectedBytes` is absent without a plan.
struct RouteRowRules {
    // A click opens the clean-up screen for the category.
    bool opens = false;
    // Assistive tools see a button.
    bool isButton = false;
    bool showsChevron = false;
    // "<bytes> selected", when a plan selects some of the category.
    std::optional<std::string> selectedText{};

    friend bool operator==(const RouteRowRules&, const RouteRowRules&) = default;
};
RouteRowRules routeRow(const Step& step, std::optional<std::int64_t> selectedBytes);

// The scan of "Scan this Mac" and "Scan again" can start from the idle panel only once the agent
// has answered a health check.
bool canScanFromIdle(const std::optional<DoctorReport>& report);

}  // namespace tidora::app::Overview
