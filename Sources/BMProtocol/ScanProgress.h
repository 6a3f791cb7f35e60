#pragma once
// The live state of a background scan: one step per category with its counts and the path being
// looked at. The scanner's tracker makes a fresh value whenever it is asked; the application and
// the tool poll it for their progress displays.

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "BMCoding/Coder.h"
#include "BMCoding/Date.h"
#include "BMCoding/RawEnum.h"
#include "BMProtocol/CleanCategory.h"

namespace tidora {

// Everything but Step::id() and current() is filled by the tracker: the totals are the sums over
// the steps, and fractionComplete stays at or below 0.99 until finished.
struct ScanProgress {
    struct StatusCases {
        enum Value : int { waiting, running, done };
        static constexpr std::array<std::string_view, 3> raws{"waiting", "running", "done"};
        static constexpr std::string_view typeName = "Status";
    };
    using Status = RawEnum<StatusCases>;

    struct Step {
        CleanCategory category;
        Status status;
        // Candidate items listed for measuring in this category.
        std::int64_t totalItems = 0;
        std::int64_t measuredItems = 0;
        // Plan items found so far, and their total sizeBytes.
        std::int64_t foundItems = 0;
        std::int64_t foundBytes = 0;
        // The path being searched or measured now.
        std::optional<std::string> currentPath;
        std::optional<Date> startedAt;
        std::optional<Date> finishedAt;

        // A waiting step with nothing counted yet.
        static Step make(CleanCategory category) {
            Step step;
            step.category = category;
            return step;
        }

        // The category's raw value ("app_caches"); lists of steps are identified by it.
        std::string_view id() const { return category.raw(); }

        friend bool operator==(const Step&, const Step&) = default;

        static constexpr auto codingFields() {
            return FieldList{field("category", &Step::category),
                             field("status", &Step::status),
                             field("totalItems", &Step::totalItems),
                             field("measuredItems", &Step::measuredItems),
                             field("foundItems", &Step::foundItems),
                             field("foundBytes", &Step::foundBytes),
                             field("currentPath", &Step::currentPath),
                             field("startedAt", &Step::startedAt),
                             field("finishedAt", &Step::finishedAt)};
        }
    };

    // The argument of the scanProgress method.
    std::string scanID;
    Date startedAt;
    // When this value was made.
    Date updatedAt;
    // One per category of the scan, in the scan's category order.
    std::vector<Step> steps;
    // 0 to 1.
    double fractionComplete = 0;
    std::int64_t foundBytes = 0;
    std::int64_t foundItems = 0;
    // The scan has ended, with a plan or with an error.
    bool finished = false;
    // Present once the scan has produced its plan.
    std::optional<std::string> planID;
    // Why the scan failed.
    std::optional<std::string> error;

    // A scan that has just started: updatedAt is startedAt, nothing found, not finished.
    static ScanProgress make(std::string scanID, Date startedAt, std::vector<Step> steps) {
        ScanProgress progress;
        progress.scanID = std::move(scanID);
        progress.startedAt = startedAt;
        progress.updatedAt = startedAt;
        progress.steps = std::move(steps);
        return progress;
    }

    // The first running step in steps order; absent when none runs.
    std::optional<Step> current() const {
        for (const Step& step : steps) {
            if (step.status == Status::running) return step;
        }
        return std::nullopt;
    }

    friend bool operator==(const ScanProgress&, const ScanProgress&) = default;

    static constexpr auto codingFields() {
        return FieldList{field("scanID", &ScanProgress::scanID),
                         field("startedAt", &ScanProgress::startedAt),
                         field("updatedAt", &ScanProgress::updatedAt),
                         field("steps", &ScanProgress::steps),
                         field("fractionComplete", &ScanProgress::fractionComplete),
                         field("foundBytes", &ScanProgress::foundBytes),
                         field("foundItems", &ScanProgress::foundItems),
                         field("finished", &ScanProgress::finished),
                         field("planID", &ScanProgress::planID),
                         field("error", &ScanProgress::error)};
    }
};

// Coded once, in ScanProgress.cpp (see Coder.h).
extern template struct RecordCoder<ScanProgress>;

}  // namespace tidora
