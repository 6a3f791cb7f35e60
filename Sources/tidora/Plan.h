#pragma once
// `tidora plan <plan-id>`: the items of a plan the agent holds, filtered by category and
// pre-selection and shown one page at a time, grouped by category in text.

#include <cstdint>
#include <string>
#include <tuple>
#include <vector>

#include "BMCoding/Coder.h"
#include "BMCoding/Date.h"
#include "BMProtocol/CleanPlan.h"
#include "tidora/GlobalOptions.h"

namespace tidora {

struct Plan {
    GlobalOptions options;
    std::string planID;
    std::vector<CleanCategory> category;
    bool selected = false;
    std::int64_t limit = 200;
    std::int64_t offset = 0;

    // The JSON document; only ever written.
    struct Payload {
        std::string planID;
        Date expiresAt;
        // Items that pass the filters, before paging.
        std::int64_t total = 0;
        // Where the page starts (a negative --offset counts as 0).
        std::int64_t offset = 0;
        std::vector<PlanItem> items;

        static constexpr auto codingFields() {
            return std::tuple{field("planID", &Payload::planID), field("expiresAt", &Payload::expiresAt),
                              field("total", &Payload::total), field("offset", &Payload::offset),
                              field("items", &Payload::items)};
        }
    };

    static CLI::App* configure(CLI::App& root, Plan& command);
    int run() const;

    // The filtered items of the plan and the page of them that the options ask for.
    Payload page(const CleanPlan& plan) const;
    // The text form of a page: one group per category in category order, then the remainder line.
    static void printPage(const Payload& payload);
};

}  // namespace tidora
