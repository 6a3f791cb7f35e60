/*
 * Pairs each of 25 error codes with a snake_case string by position, and wraps a code and a
 * message in BMError, an exception whose what() and errorDescription() both return that message.
 * BMErrorCode is a RawEnum over the case list. The record coder reads and writes the two fields
 * under the labels code and message, and is compiled only in BMError.cpp.
 */
#pragma once
// The only error that crosses the agent boundary: a code for programs and a sentence for people,
// shown unchanged. Thrown inside a process where an operation fails; crosses processes as JSON.

#include <array>
#include <exception>
#include <string>
#include <string_view>

#include "BMCoding/Coder.h"
#include "BMCoding/RawEnum.h"

namespace tidora {

// The raws array is matched to these cases by position, so a new code goes at the same place in
// both lists and the array's size of 25 rises with it.
struct BMErrorCodeCases {
    enum Value : int {
        invalidRequest,
        invalidResponse,
        unsupportedProtocolVersion,
        agentUnavailable,
        timeout,
        permissionDenied,
        internalError,
        planNotFound,
        planExpired,
        itemNotInPlan,
        confirmationRequired,
        operationNotFound,
        nothingToRestore,
        storageUnavailable,
        appNotFound,
        ambiguousApp,
        cannotUninstall,
        preferenceNotFound,
        notPermitted,
        approvalNotFound,
        cloudSignedOut,
        cloudUnavailable,
        cloudInvalidCode,
        cloudQuotaExceeded,
        cloudItemNotFound,
    };
    static constexpr std::array<std::string_view, 25> raws{
        "invalid_request",
        "invalid_response",
        "unsupported_protocol_version",
        "agent_unavailable",
        "timeout",
        "permission_denied",
        "internal_error",
        "plan_not_found",
        "plan_expired",
        "item_not_in_plan",
        "confirmation_required",
        "operation_not_found",
        "nothing_to_restore",
        "storage_unavailable",
        "app_not_found",
        "ambiguous_app",
        "cannot_uninstall",
        "preference_not_found",
        "not_permitted",
        "approval_not_found",
        "cloud_signed_out",
        "cloud_unavailable",
        "cloud_invalid_code",
        "cloud_quota_exceeded",
        "cloud_item_not_found",
    };
    static constexpr std::string_view typeName = "BMErrorCode";
};
using BMErrorCode = RawEnum<BMErrorCodeCases>;

// Deriving from std::exception lets a handler that catches std::exception also catch a thrown
// BMError and read its message through what().
class BMError : public std::exception {
public:
    BMErrorCode code;
    std::string message;

    BMError() = default;
    BMError(BMErrorCode code, std::string message) : code(code), message(std::move(message)) {}

    // The message, word for word.
    const std::string& errorDescription() const { return message; }
    // The pointer belongs to message, so it is valid only while this error lives and its message
    // is left unchanged.
    const char* what() const noexcept override { return message.c_str(); }

    // Both fields count, so the same code with different wording compares unequal.
    friend bool operator==(const BMError& a, const BMError& b) {
        return a.code == b.code && a.message == b.message;
    }

    static constexpr auto codingFields() {
        return FieldList{field("code", &BMError::code), field("message", &BMError::message)};
    }
};

// Coded once, in BMError.cpp (see Coder.h).
extern template struct RecordCoder<BMError>;

}  // namespace tidora
