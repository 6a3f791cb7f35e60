/*
 * Maps each request method type to the result case that answers it, resolved at compile time. Each
 * entry is an explicit specialization of ResultOf that inherits its type from Answered, and
 * ResultCase and ResultValue read the case and its payload type through it. A fold over
 * BMMethod::Value's alternatives checks the table against the method list.
 */
#pragma once
// The kind of result each method is answered with when it succeeds. A caller that sends a method
// reads the answer as ResultCase<Method> and treats any other kind as an invalid response; the
// agent's handler answers each method with this kind.
//
// Every method of BMMethod has an entry: a method added without one does not compile.

#include <variant>

#include "BMProtocol/BMMethod.h"
#include "BMProtocol/BMResult.h"

namespace tidora {

// The primary template is declared but never defined, so ResultOf of an unmapped method is an
// incomplete type and ResultCase of it fails to compile.
template <class Method>
struct ResultOf;

// The result case a method is answered with, and the value that case carries.
template <class Method>
using ResultCase = typename ResultOf<Method>::type;
// The declared type of the case's value member; for Scan it is the type of BMResult::Plan::value.
template <class Method>
using ResultValue = decltype(ResultCase<Method>::value);

// Supplies the type alias, so each specialization below is a single line of inheritance.
template <class Result>
struct Answered {
    using type = Result;
};

template <>
struct ResultOf<BMMethod::Ping> : Answered<BMResult::Pong> {};
template <>
struct ResultOf<BMMethod::Doctor> : Answered<BMResult::Doctor> {};
template <>
struct ResultOf<BMMethod::EvaluatePath> : Answered<BMResult::PathVerdict> {};
template <>
struct ResultOf<BMMethod::ListRules> : Answered<BMResult::Rules> {};
// Scan and GetPlan share the Plan case, as do UninstallPlan and CloudOffloadPlan below; the
// mapping is many-to-one.
template <>
struct ResultOf<BMMethod::Scan> : Answered<BMResult::Plan> {};
template <>
struct ResultOf<BMMethod::GetPlan> : Answered<BMResult::Plan> {};
template <>
struct ResultOf<BMMethod::Clean> : Answered<BMResult::Operation> {};
template <>
struct ResultOf<BMMethod::History> : Answered<BMResult::History> {};
template <>
struct ResultOf<BMMethod::GetOperation> : Answered<BMResult::Operation> {};
template <>
struct ResultOf<BMMethod::Undo> : Answered<BMResult::Operation> {};
template <>
struct ResultOf<BMMethod::ListApps> : Answered<BMResult::Apps> {};
template <>
struct ResultOf<BMMethod::UninstallPlan> : Answered<BMResult::Plan> {};
template <>
struct ResultOf<BMMethod::ListPreferences> : Answered<BMResult::Preferences> {};
template <>
struct ResultOf<BMMethod::SetPreference> : Answered<BMResult::Preference> {};
// Answers with the whole Preferences list, unlike SetPreference, which answers with the single
// Preference.
template <>
struct ResultOf<BMMethod::RemovePreference> : Answered<BMResult::Preferences> {};
template <>
struct ResultOf<BMMethod::LearnedPatterns> : Answered<BMResult::Learning> {};
template <>
struct ResultOf<BMMethod::ForgetPattern> : Answered<BMResult::Learning> {};
template <>
struct ResultOf<BMMethod::GetAutomationSettings> : Answered<BMResult::AutomationSettings> {};
template <>
struct ResultOf<BMMethod::SetAutomationSettings> : Answered<BMResult::AutomationSettings> {};
template <>
struct ResultOf<BMMethod::RequestApproval> : Answered<BMResult::Approval> {};
template <>
struct ResultOf<BMMethod::GetApproval> : Answered<BMResult::Approval> {};
template <>
struct ResultOf<BMMethod::PendingApprovals> : Answered<BMResult::Approvals> {};
template <>
struct ResultOf<BMMethod::ResolveApproval> : Answered<BMResult::Approval> {};
template <>
struct ResultOf<BMMethod::DiskUsage> : Answered<BMResult::Usage> {};
// StartScan and the ScanProgress poll share the ScanProgress case.
template <>
struct ResultOf<BMMethod::StartScan> : Answered<BMResult::ScanProgress> {};
template <>
struct ResultOf<BMMethod::ScanProgress> : Answered<BMResult::ScanProgress> {};
template <>
struct ResultOf<BMMethod::ListQuarantine> : Answered<BMResult::Quarantine> {};
template <>
struct ResultOf<BMMethod::RestoreQuarantined> : Answered<BMResult::Quarantine> {};
template <>
struct ResultOf<BMMethod::PurgeQuarantined> : Answered<BMResult::Quarantine> {};
template <>
struct ResultOf<BMMethod::PurgeStatus> : Answered<BMResult::PurgeStatus> {};
template <>
struct ResultOf<BMMethod::CleanProgress> : Answered<BMResult::CleanProgress> {};
template <>
struct ResultOf<BMMethod::GetCleaningSettings> : Answered<BMResult::CleaningSettings> {};
template <>
struct ResultOf<BMMethod::SetCleaningSettings> : Answered<BMResult::CleaningSettings> {};
template <>
struct ResultOf<BMMethod::ScheduleStatus> : Answered<BMResult::ScheduleStatus> {};
template <>
struct ResultOf<BMMethod::RunScheduledClean> : Answered<BMResult::ScheduleStatus> {};
template <>
struct ResultOf<BMMethod::CloudStatus> : Answered<BMResult::CloudStatus> {};
template <>
struct ResultOf<BMMethod::CloudStartSignIn> : Answered<BMResult::CloudSignInStarted> {};
template <>
struct ResultOf<BMMethod::CloudVerifySignIn> : Answered<BMResult::CloudStatus> {};
template <>
struct ResultOf<BMMethod::CloudSignOut> : Answered<BMResult::CloudStatus> {};
template <>
struct ResultOf<BMMethod::CloudList> : Answered<BMResult::CloudItems> {};
template <>
struct ResultOf<BMMethod::CloudTrash> : Answered<BMResult::CloudItems> {};
template <>
struct ResultOf<BMMethod::CloudRestore> : Answered<BMResult::CloudRestored> {};
template <>
struct ResultOf<BMMethod::CloudDelete> : Answered<BMResult::CloudItems> {};
template <>
struct ResultOf<BMMethod::CloudUndelete> : Answered<BMResult::CloudItems> {};
template <>
struct ResultOf<BMMethod::CloudOffloadPlan> : Answered<BMResult::Plan> {};
template <>
struct ResultOf<BMMethod::CloudSession> : Answered<BMResult::CloudSession> {};

namespace detail {
// False for anything that is not a std::variant, so the check below fails if BMMethod::Value stops
// being one.
template <class Methods>
inline constexpr bool everyMethodAnswered = false;
// The requires-expression is true for a method only when its ResultOf specialization names a type;
// the fold ands these over every alternative of the variant.
template <class... Methods>
inline constexpr bool everyMethodAnswered<std::variant<Methods...>> = (requires {
    typename ResultOf<Methods>::type;
} && ...);
}  // namespace detail

// The assertion comes after all the specializations, because a specialization declared after it
// would not be seen by the requires-expression.
static_assert(detail::everyMethodAnswered<BMMethod::Value>,
              "every method names the result it is answered with");

}  // namespace tidora
