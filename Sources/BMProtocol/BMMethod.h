/*
 * Declares BMMethod, a wrapper around one std::variant whose alternatives are the request cases,
 * each a nested struct with a caseName and a codingFields list or an alias built from a name
 * string. The caseName is the JSON key, and caseNameOf reads it back from whichever alternative is
 * held; codingFields gives the argument labels in order. The special members and equality are only
 * declared here, so files that include this header do not build the costly variant code
 * themselves. The extern coder declaration likewise leaves encoding and decoding to their own
 * files.
 */
#pragma once
// The 46 operations a request can ask of the agent, each with its arguments. A method travels as
// {"<case name>":{<arguments by label>}}; the two settings setters carry their record under "_0".

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <variant>
#include <vector>

#include "BMCoding/CaseCoding.h"
#include "BMProtocol/Approval.h"
#include "BMProtocol/CleanRequest.h"
#include "BMProtocol/CleaningRule.h"
#include "BMProtocol/CleaningSettings.h"
#include "BMProtocol/InstalledApp.h"
#include "BMProtocol/Learning.h"
#include "BMProtocol/QuarantineRecords.h"

namespace tidora {

// This is a struct around Value rather than an alias of it, so its special members can be declared
// here and defined out of line; a new case needs a nested type and an entry in Value.
struct BMMethod {
    using Ping = NoValues<"ping">;
    using Doctor = NoValues<"doctor">;
    struct EvaluatePath {
        // Every caseName must differ from all the others, since the wire form names the case by
        // this string alone.
        static constexpr std::string_view caseName = "evaluatePath";
        // The {} initializers value-initialize each argument, so a case built without arguments
        // holds empty strings, zero numbers and false flags.
        std::string path{};
        // Defaulted, comparing fields in declaration order; BMMethod's own equality needs every
        // case to have one.
        friend bool operator==(const EvaluatePath&, const EvaluatePath&) = default;
        static constexpr auto codingFields() {
            // The label is the argument's JSON key, so renaming it changes the wire form the other
            // process must read.
            return FieldList{field("path", &EvaluatePath::path)};
        }
    };
    using ListRules = NoValues<"listRules">;
    // Scan and StartScan carry the same ScanOptions; only their types and case names tell them
    // apart.
    struct Scan {
        static constexpr std::string_view caseName = "scan";
        ScanOptions options{};
        friend bool operator==(const Scan&, const Scan&) = default;
        static constexpr auto codingFields() { return FieldList{field("options", &Scan::options)}; }
    };
    struct GetPlan {
        static constexpr std::string_view caseName = "getPlan";
        std::string planID{};
        friend bool operator==(const GetPlan&, const GetPlan&) = default;
        static constexpr auto codingFields() {
            return FieldList{field("planID", &GetPlan::planID)};
        }
    };
    // Clean and RequestApproval carry the same CleanRequest type; RequestApproval adds an optional
    // title and note.
    struct Clean {
        static constexpr std::string_view caseName = "clean";
        CleanRequest request{};
        friend bool operator==(const Clean&, const Clean&) = default;
        static constexpr auto codingFields() {
            return FieldList{field("request", &Clean::request)};
        }
    };
    struct History {
        static constexpr std::string_view caseName = "history";
        // The limit is stored as given, with no range check here, so zero or negative values reach
        // the code that handles the case.
        std::int64_t limit{};
        friend bool operator==(const History&, const History&) = default;
        static constexpr auto codingFields() { return FieldList{field("limit", &History::limit)}; }
    };
    // GetOperation and Undo have the same single operationID field, so only the type or the case
    // name distinguishes them.
    struct GetOperation {
        static constexpr std::string_view caseName = "getOperation";
        std::string operationID{};
        friend bool operator==(const GetOperation&, const GetOperation&) = default;
        static constexpr auto codingFields() {
            return FieldList{field("operationID", &GetOperation::operationID)};
        }
    };
    struct Undo {
        static constexpr std::string_view caseName = "undo";
        std::string operationID{};
        friend bool operator==(const Undo&, const Undo&) = default;
        static constexpr auto codingFields() {
            return FieldList{field("operationID", &Undo::operationID)};
        }
    };
    struct ListApps {
        static constexpr std::string_view caseName = "listApps";
        AppListOptions options{};
        friend bool operator==(const ListApps&, const ListApps&) = default;
        static constexpr auto codingFields() {
            return FieldList{field("options", &ListApps::options)};
        }
    };
    // The app is a plain string, with no format checked here.
    struct UninstallPlan {
        static constexpr std::string_view caseName = "uninstallPlan";
        std::string app{};
        friend bool operator==(const UninstallPlan&, const UninstallPlan&) = default;
        static constexpr auto codingFields() {
            return FieldList{field("app", &UninstallPlan::app)};
        }
    };
    using ListPreferences = NoValues<"listPreferences">;
    // An absent note and an empty note are different values, so the two compare unequal.
    struct SetPreference {
        static constexpr std::string_view caseName = "setPreference";
        std::string path{};
        PreferenceAction action{};
        std::optional<std::string> note{};
        friend bool operator==(const SetPreference&, const SetPreference&) = default;
        static constexpr auto codingFields() {
            return FieldList{field("path", &SetPreference::path),
                             field("action", &SetPreference::action),
                             field("note", &SetPreference::note)};
        }
    };
    struct RemovePreference {
        static constexpr std::string_view caseName = "removePreference";
        std::string id{};
        friend bool operator==(const RemovePreference&, const RemovePreference&) = default;
        static constexpr auto codingFields() {
            return FieldList{field("id", &RemovePreference::id)};
        }
    };
    struct LearnedPatterns {
        static constexpr std::string_view caseName = "learnedPatterns";
        // The limit defaults to 0, like History's, and is not checked here.
        std::int64_t limit{};
        friend bool operator==(const LearnedPatterns&, const LearnedPatterns&) = default;
        static constexpr auto codingFields() {
            return FieldList{field("limit", &LearnedPatterns::limit)};
        }
    };
    struct ForgetPattern {
        static constexpr std::string_view caseName = "forgetPattern";
        std::string key{};
        friend bool operator==(const ForgetPattern&, const ForgetPattern&) = default;
        static constexpr auto codingFields() {
            return FieldList{field("key", &ForgetPattern::key)};
        }
    };
    using GetAutomationSettings = NoValues<"getAutomationSettings">;
    using SetAutomationSettings = UnlabelledCase<"setAutomationSettings", AutomationSettings>;
    struct RequestApproval {
        static constexpr std::string_view caseName = "requestApproval";
        CleanRequest request{};
        // Absent and empty titles differ, both in comparison and in what is written.
        std::optional<std::string> title{};
        std::optional<std::string> note{};
        friend bool operator==(const RequestApproval&, const RequestApproval&) = default;
        static constexpr auto codingFields() {
            return FieldList{field("request", &RequestApproval::request),
                             field("title", &RequestApproval::title),
                             field("note", &RequestApproval::note)};
        }
    };
    struct GetApproval {
        static constexpr std::string_view caseName = "getApproval";
        std::string id{};
        // waitSeconds defaults to 0 when the case is built in C++ without it.
        std::int64_t waitSeconds{};
        friend bool operator==(const GetApproval&, const GetApproval&) = default;
        static constexpr auto codingFields() {
            return FieldList{field("id", &GetApproval::id),
                             field("waitSeconds", &GetApproval::waitSeconds)};
        }
    };
    using PendingApprovals = NoValues<"pendingApprovals">;
    struct ResolveApproval {
        static constexpr std::string_view caseName = "resolveApproval";
        std::string id{};
        // approve defaults to false, so a ResolveApproval built with only an id holds false.
        bool approve{};
        friend bool operator==(const ResolveApproval&, const ResolveApproval&) = default;
        static constexpr auto codingFields() {
            return FieldList{field("id", &ResolveApproval::id),
                             field("approve", &ResolveApproval::approve)};
        }
    };
    struct DiskUsage {
        static constexpr std::string_view caseName = "diskUsage";
        std::string path{};
        friend bool operator==(const DiskUsage&, const DiskUsage&) = default;
        static constexpr auto codingFields() { return FieldList{field("path", &DiskUsage::path)}; }
    };
    struct StartScan {
        static constexpr std::string_view caseName = "startScan";
        ScanOptions options{};
        friend bool operator==(const StartScan&, const StartScan&) = default;
        static constexpr auto codingFields() {
            return FieldList{field("options", &StartScan::options)};
        }
    };
    // Inside BMMethod, the name ScanProgress refers to this nested case, not to any type of that
    // name in the enclosing namespace.
    struct ScanProgress {
        static constexpr std::string_view caseName = "scanProgress";
        std::string scanID{};
        friend bool operator==(const ScanProgress&, const ScanProgress&) = default;
        static constexpr auto codingFields() {
            return FieldList{field("scanID", &ScanProgress::scanID)};
        }
    };
    using ListQuarantine = NoValues<"listQuarantine">;
    // RestoreQuarantined and PurgeQuarantined share the same layout; their type and case name
    // alone decide which one is meant.
    struct RestoreQuarantined {
        static constexpr std::string_view caseName = "restoreQuarantined";
        std::vector<QuarantineReference> items{};
        friend bool operator==(const RestoreQuarantined&, const RestoreQuarantined&) = default;
        static constexpr auto codingFields() {
            return FieldList{field("items", &RestoreQuarantined::items)};
        }
    };
    struct PurgeQuarantined {
        static constexpr std::string_view caseName = "purgeQuarantined";
        std::vector<QuarantineReference> items{};
        friend bool operator==(const PurgeQuarantined&, const PurgeQuarantined&) = default;
        static constexpr auto codingFields() {
            return FieldList{field("items", &PurgeQuarantined::items)};
        }
    };
    using PurgeStatus = NoValues<"purgeStatus">;
    struct CleanProgress {
        static constexpr std::string_view caseName = "cleanProgress";
        std::string planID{};
        friend bool operator==(const CleanProgress&, const CleanProgress&) = default;
        static constexpr auto codingFields() {
            return FieldList{field("planID", &CleanProgress::planID)};
        }
    };
    using GetCleaningSettings = NoValues<"getCleaningSettings">;
    using SetCleaningSettings = UnlabelledCase<"setCleaningSettings", CleaningSettings>;
    using ScheduleStatus = NoValues<"scheduleStatus">;
    using RunScheduledClean = NoValues<"runScheduledClean">;
    using CloudStatus = NoValues<"cloudStatus">;
    struct CloudStartSignIn {
        static constexpr std::string_view caseName = "cloudStartSignIn";
        std::string email{};
        friend bool operator==(const CloudStartSignIn&, const CloudStartSignIn&) = default;
        static constexpr auto codingFields() {
            return FieldList{field("email", &CloudStartSignIn::email)};
        }
    };
    // The email is sent again alongside the code, so this case is self-contained.
    struct CloudVerifySignIn {
        static constexpr std::string_view caseName = "cloudVerifySignIn";
        std::string email{};
        std::string code{};
        friend bool operator==(const CloudVerifySignIn&, const CloudVerifySignIn&) = default;
        static constexpr auto codingFields() {
            return FieldList{field("email", &CloudVerifySignIn::email),
                             field("code", &CloudVerifySignIn::code)};
        }
    };
    using CloudSignOut = NoValues<"cloudSignOut">;
    struct CloudList {
        static constexpr std::string_view caseName = "cloudList";
        // parentID is optional; an absent parentID is a different value from an empty string.
        std::optional<std::string> parentID{};
        friend bool operator==(const CloudList&, const CloudList&) = default;
        static constexpr auto codingFields() {
            return FieldList{field("parentID", &CloudList::parentID)};
        }
    };
    using CloudTrash = NoValues<"cloudTrash">;
    struct CloudRestore {
        static constexpr std::string_view caseName = "cloudRestore";
        std::vector<std::string> itemIDs{};
        // destination is optional, and an absent one compares unequal to an empty string.
        std::optional<std::string> destination{};
        friend bool operator==(const CloudRestore&, const CloudRestore&) = default;
        static constexpr auto codingFields() {
            return FieldList{field("itemIDs", &CloudRestore::itemIDs),
                             field("destination", &CloudRestore::destination)};
        }
    };
    // CloudDelete and CloudUndelete share the same layout; the type and case name alone tell them
    // apart.
    struct CloudDelete {
        static constexpr std::string_view caseName = "cloudDelete";
        std::vector<std::string> itemIDs{};
        friend bool operator==(const CloudDelete&, const CloudDelete&) = default;
        static constexpr auto codingFields() {
            return FieldList{field("itemIDs", &CloudDelete::itemIDs)};
        }
    };
    struct CloudUndelete {
        static constexpr std::string_view caseName = "cloudUndelete";
        std::vector<std::string> itemIDs{};
        friend bool operator==(const CloudUndelete&, const CloudUndelete&) = default;
        static constexpr auto codingFields() {
            return FieldList{field("itemIDs", &CloudUndelete::itemIDs)};
        }
    };
    struct CloudOffloadPlan {
        static constexpr std::string_view caseName = "cloudOffloadPlan";
        std::vector<std::string> paths{};
        friend bool operator==(const CloudOffloadPlan&, const CloudOffloadPlan&) = default;
        static constexpr auto codingFields() {
            return FieldList{field("paths", &CloudOffloadPlan::paths)};
        }
    };
    using CloudSession = NoValues<"cloudSession">;

    using Value = std::variant<
        Ping, Doctor, EvaluatePath, ListRules, Scan, GetPlan, Clean, History, GetOperation, Undo,
        ListApps, UninstallPlan, ListPreferences, SetPreference, RemovePreference, LearnedPatterns,
        ForgetPattern, GetAutomationSettings, SetAutomationSettings, RequestApproval, GetApproval,
        PendingApprovals, ResolveApproval, DiskUsage, StartScan, ScanProgress, ListQuarantine,
        RestoreQuarantined, PurgeQuarantined, PurgeStatus, CleanProgress, GetCleaningSettings,
        SetCleaningSettings, ScheduleStatus, RunScheduledClean, CloudStatus, CloudStartSignIn,
        CloudVerifySignIn, CloudSignOut, CloudList, CloudTrash, CloudRestore, CloudDelete,
        CloudUndelete, CloudOffloadPlan, CloudSession>;

    // The order of alternatives fixes each case's variant index, and a default-built BMMethod
    // holds Ping, the first one.
    Value value;

    BMMethod() = default;
    // Accepts only a type listed in Value and builds exactly that alternative in place, so a case
    // never turns into another alternative; BMMethod(Scan{}) holds a Scan.
    template <class Case>
    requires isCaseOf<Case, Value> BMMethod(Case chosen)
        : value(std::in_place_type<Case>, std::move(chosen)) {}
    // Copying, moving, destroying and comparing are defined once for every alternative, in
    // BMMethod.cpp, BMMethodCopy.cpp and BMMethodEquality.cpp.
    BMMethod(const BMMethod&);
    // Declaring the move noexcept lets containers such as std::vector move BMMethods rather than
    // copy them when they grow.
    BMMethod(BMMethod&&) noexcept;
    BMMethod& operator=(const BMMethod&);
    BMMethod& operator=(BMMethod&&) noexcept;
    ~BMMethod();

    static constexpr std::string_view typeName = "BMMethod";

    // The case name, as written in JSON ("getPlan").
    std::string_view caseName() const { return caseNameOf(value); }

    template <class Case>
    const Case* get() const {
        // Returns the held case when it is a Case, and nullptr otherwise. The pointer stays valid
        // only while this method lives and keeps that case. Case must appear exactly once in
        // Value, or this does not compile.
        return std::get_if<Case>(&value);
    }

    // Two methods are equal only when they hold the same alternative with equal fields, so a Scan
    // never equals a StartScan, even with the same options.
    friend bool operator==(const BMMethod&, const BMMethod&);
};

// Coded once, in BMMethodEncode.cpp and BMMethodDecode.cpp (see Coder.h).
extern template struct EnumerationCoder<BMMethod>;

}  // namespace tidora
