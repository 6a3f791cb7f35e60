#pragma once
// One recorded decision of the user about an item: cleaned (positive), or kept or restored
// (negative), with how much it counts before it decays. Written and read by the history database,
// weighed by the learner.

#include <string>

#include "BMCoding/Date.h"

namespace tidora {

struct DecisionEvent {
    Date date;
    std::string patternKey;
    std::string ruleID;
    std::string path;
    // True: the user had the item cleaned; false: kept or restored it.
    bool positive = false;
    double weight = 0;
    bool isRestore = false;

    friend bool operator==(const DecisionEvent&, const DecisionEvent&) = default;
};

}  // namespace tidora
