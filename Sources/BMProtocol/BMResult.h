/*
 * Holds one successful method answer as a std::variant over 26 case types, each an UnlabelledCase
 * pairing its JSON case name with the carried type. A result is built from one chosen case and
 * read back with caseName() and get<Case>(). EnumerationCoder<BMResult> turns it to and from JSON
 * through the per-case RecordCoders, all declared extern here so that each is compiled in a single
 * source file. Copying, moving and destruction are declared here and defined out of line.
 */
#pragma once
// The 26 kinds of answer to a method that succeeded, each carrying one value under "_0":
// {"<case name>":{"_0":<value>}}. A caller expects the kind its method gives and treats any other
// as an invalid response.

#include <string_view>
#include <type_traits>
#include <variant>
#include <vector>

#include "BMCoding/CaseCoding.h"
#include "BMProtocol/Approval.h"
#include "BMProtocol/CleanPlan.h"
#include "BMProtocol/CleaningRule.h"
#include "BMProtocol/CleaningSettings.h"
#include "BMProtocol/Cloud.h"
#include "BMProtocol/Health.h"
#include "BMProtocol/InstalledApp.h"
#include "BMProtocol/Learning.h"
#include "BMProtocol/Operation.h"
#include "BMProtocol/QuarantineRecords.h"
#include "BMProtocol/ScanProgress.h"
#include "BMProtocol/UsageNode.h"
#include "SafetyGuard/PathVerdict.h"

namespace tidora {

// Inside this struct, aliases such as PathVerdict, ScanProgress, CleaningSettings and
// AutomationSettings hide the namespace types of the same name. That is why each carried type is
// written with ::tidora::, since an unqualified name here would mean the case alias.
struct BMResult {
    using Pong = UnlabelledCase<"pong", ::tidora::AgentInfo>;
    using Doctor = UnlabelledCase<"doctor", ::tidora::DoctorReport>;
    using PathVerdict = UnlabelledCase<"pathVerdict", ::tidora::PathVerdict>;
    using Rules = UnlabelledCase<"rules", std::vector<::tidora::CleaningRule>>;
    using Plan = UnlabelledCase<"plan", ::tidora::CleanPlan>;
    using Operation = UnlabelledCase<"operation", ::tidora::OperationSummary>;
    using History = UnlabelledCase<"history", std::vector<::tidora::OperationSummary>>;
    using Apps = UnlabelledCase<"apps", std::vector<::tidora::InstalledApp>>;
    using Preferences = UnlabelledCase<"preferences", std::vector<::tidora::UserPreference>>;
    using Preference = UnlabelledCase<"preference", ::tidora::UserPreference>;
    using Learning = UnlabelledCase<"learning", std::vector<::tidora::LearnedPattern>>;
    using AutomationSettings = UnlabelledCase<"automationSettings", ::tidora::AutomationSettings>;
    using Approval = UnlabelledCase<"approval", ::tidora::ApprovalRequest>;
    using Approvals = UnlabelledCase<"approvals", std::vector<::tidora::ApprovalRequest>>;
    using Usage = UnlabelledCase<"usage", ::tidora::UsageNode>;
    using ScanProgress = UnlabelledCase<"scanProgress", ::tidora::ScanProgress>;
    using Quarantine = UnlabelledCase<"quarantine", std::vector<::tidora::QuarantinedItem>>;
    using PurgeStatus = UnlabelledCase<"purgeStatus", ::tidora::PurgeStatus>;
    using CleanProgress = UnlabelledCase<"cleanProgress", ::tidora::CleanProgress>;
    using CleaningSettings = UnlabelledCase<"cleaningSettings", ::tidora::CleaningSettings>;
    using ScheduleStatus = UnlabelledCase<"scheduleStatus", ::tidora::ScheduleStatus>;
    using CloudStatus = UnlabelledCase<"cloudStatus", ::tidora::CloudStatus>;
    using CloudSignInStarted = UnlabelledCase<"cloudSignInStarted", ::tidora::CloudSignInStarted>;
    using CloudItems = UnlabelledCase<"cloudItems", std::vector<::tidora::CloudItem>>;
    using CloudRestored =
        UnlabelledCase<"cloudRestored", std::vector<::tidora::CloudRestoreResult>>;
    using CloudSession = UnlabelledCase<"cloudSession", ::tidora::CloudSession>;

    using Value = std::variant<Pong, Doctor, PathVerdict, Rules, Plan, Operation, History, Apps,
                               Preferences, Preference, Learning, AutomationSettings, Approval,
                               Approvals, Usage, ScanProgress, Quarantine, PurgeStatus,
                               CleanProgress, CleaningSettings, ScheduleStatus, CloudStatus,
                               CloudSignInStarted, CloudItems, CloudRestored, CloudSession>;

    // The order of the alternatives fixes the variant's indices and makes Pong the default, while
    // the JSON form is keyed by the case name that caseName() returns.
    Value value;

    // Holds a Pong carrying a default-made AgentInfo, because std::variant starts on its first
    // alternative.
    BMResult() = default;
    // Not explicit, so a case converts straight into a result. std::in_place_type compiles only
    // for a type that occurs exactly once in Value, and the case is moved into place.
    template <class Case>
    requires isCaseOf<Case, Value> BMResult(Case chosen)
        : value(std::in_place_type<Case>, std::move(chosen)) {}
    // Copying, moving and destroying are defined once for every alternative, in BMResult.cpp and
    // BMResultCopy.cpp.
    BMResult(const BMResult&);
    // Defaulted in BMResult.cpp; the move assignment there goes through moveInPlace, not the
    // variant's own assignment.
    BMResult(BMResult&&) noexcept;
    // Defined in BMResultCopy.cpp by copying into a temporary and move-assigning that temporary.
    BMResult& operator=(const BMResult&);
    BMResult& operator=(BMResult&&) noexcept;
    ~BMResult();

    static constexpr std::string_view typeName = "BMResult";

    // The case name, as written in JSON ("plan").
    std::string_view caseName() const { return caseNameOf(value); }

    // The carried value when this is the given case, else nullptr.
    template <class Case>
    const decltype(Case::value)* get() const {
        // get_if yields null for any other alternative, so get<Rules>() on a result holding Plan
        // returns nullptr instead of throwing. The pointer is valid only while value keeps that
        // case.
        const Case* chosen = std::get_if<Case>(&value);
        return chosen ? &chosen->value : nullptr;
    }
};

// Coded once (see Coder.h): the catalogue in BMResultEncode.cpp and BMResultDecode.cpp, its cases
// in BMResultCasesCleaning.cpp and BMResultCasesService.cpp, so that no one file compiles them all.
extern template struct EnumerationCoder<BMResult>;
// Each case listed here needs exactly one explicit instantiation, in BMResultCasesCleaning.cpp or
// BMResultCasesService.cpp. A new alternative therefore needs an entry in Value, a line here and
// one in a case file.
extern template struct RecordCoder<BMResult::Pong>;
extern template struct RecordCoder<BMResult::Doctor>;
extern template struct RecordCoder<BMResult::PathVerdict>;
extern template struct RecordCoder<BMResult::Rules>;
extern template struct RecordCoder<BMResult::Plan>;
extern template struct RecordCoder<BMResult::Operation>;
extern template struct RecordCoder<BMResult::History>;
extern template struct RecordCoder<BMResult::Apps>;
extern template struct RecordCoder<BMResult::Preferences>;
extern template struct RecordCoder<BMResult::Preference>;
extern template struct RecordCoder<BMResult::Learning>;
extern template struct RecordCoder<BMResult::AutomationSettings>;
extern template struct RecordCoder<BMResult::Approval>;
extern template struct RecordCoder<BMResult::Approvals>;
extern template struct RecordCoder<BMResult::Usage>;
extern template struct RecordCoder<BMResult::ScanProgress>;
extern template struct RecordCoder<BMResult::Quarantine>;
extern template struct RecordCoder<BMResult::PurgeStatus>;
extern template struct RecordCoder<BMResult::CleanProgress>;
extern template struct RecordCoder<BMResult::CleaningSettings>;
extern template struct RecordCoder<BMResult::ScheduleStatus>;
extern template struct RecordCoder<BMResult::CloudStatus>;
extern template struct RecordCoder<BMResult::CloudSignInStarted>;
extern template struct RecordCoder<BMResult::CloudItems>;
extern template struct RecordCoder<BMResult::CloudRestored>;
extern template struct RecordCoder<BMResult::CloudSession>;

}  // namespace tidora
