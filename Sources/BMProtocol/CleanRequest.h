#pragma once
// What a client asks to have cleaned: items of one plan and how to treat them. Sent with clean and
// approval requests by the tool, the assistant server and the application; read by the engine
// and the executor.

#include <array>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "BMCoding/Coder.h"
#include "BMCoding/RawEnum.h"
#include "BMProtocol/CleaningEnums.h"

namespace tidora {

struct CleanModeCases {
    // automatic: each item gets its override from the request, else its own default action. The
    // other modes apply one action to every item.
    enum Value : int { automatic, delete_, trash, quarantine, cloud };
    static constexpr std::array<std::string_view, 5> raws{"automatic", "delete", "trash",
                                                          "quarantine", "cloud"};
    static constexpr std::string_view typeName = "CleanMode";
};
using CleanMode = RawEnum<CleanModeCases>;

struct CleanRequest {
    std::string planID;
    std::vector<std::string> itemIDs;
    CleanMode mode;
    // Change nothing; the items come back as would_clean.
    bool dryRun = false;
    // The user has confirmed the items that need confirmation.
    bool userConfirmed = false;
    // Every item the user had in front of them when choosing; the engine learns from it.
    std::optional<std::vector<std::string>> reviewedItemIDs;
    // Keyed by plan item id; used only in the automatic mode.
    std::optional<std::map<std::string, ItemAction>> actionOverrides;

    friend bool operator==(const CleanRequest&, const CleanRequest&) = default;

    static constexpr auto codingFields() {
        return FieldList{field("planID", &CleanRequest::planID),
                         field("itemIDs", &CleanRequest::itemIDs),
                         field("mode", &CleanRequest::mode),
                         field("dryRun", &CleanRequest::dryRun),
                         field("userConfirmed", &CleanRequest::userConfirmed),
                         field("reviewedItemIDs", &CleanRequest::reviewedItemIDs),
                         field("actionOverrides", &CleanRequest::actionOverrides)};
    }
};

// Coded once, in CleanRequest.cpp (see Coder.h).
extern template struct RecordCoder<CleanRequest>;

}  // namespace tidora
