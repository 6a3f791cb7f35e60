#pragma once
// How much clients other than the application may do on their own (the automation settings), the
// cleans that wait for the user's decision (approval requests), and who is at the other end of a
// connection (the peer identity the listener hands to the request handler).

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "BMCoding/Coder.h"
#include "BMCoding/Date.h"
#include "BMCoding/RawEnum.h"
#include "BMProtocol/BMConstants.h"
#include "BMProtocol/CleaningEnums.h"
#include "BMProtocol/ClientInfo.h"
#include "BMProtocol/Operation.h"

namespace tidora {

// The code-signing identity of a connection's peer, established by the listener, never taken
// from what the client says.
struct PeerIdentity {
    std::int32_t pid = 0;
    // Absent when the listener could not establish it.
    std::optional<std::string> signingIdentifier;
    // Absent when the listener could not establish it or the signature has no team.
    std::optional<std::string> teamID;

    // A peer about which nothing is known.
    static const PeerIdentity unknown;

    // Whether the peer is this product's application: its signing identifier is exactly
    // BMConstants::appBundleIdentifier (letter case included). teamID and pid play no part.
    bool isTidoraApp() const { return signingIdentifier == BMConstants::appBundleIdentifier; }

    friend bool operator==(const PeerIdentity&, const PeerIdentity&) = default;

    static constexpr auto codingFields() {
        return FieldList{field("pid", &PeerIdentity::pid),
                         field("signingIdentifier", &PeerIdentity::signingIdentifier),
                         field("teamID", &PeerIdentity::teamID)};
    }
};

inline const PeerIdentity PeerIdentity::unknown{};

// What a client other than the application may do; the application itself is never limited,
// and a dry run passes at every level.
struct AutomationLevelCases {
    // In the order the settings screen offers them. readOnly: change nothing. safeOnly: clean
    // items that need no confirmation up to the size limit, undo, restore, add rules; no approval
    // requests. withApproval: as safeOnly, and file a larger clean as an approval request.
    enum Value : int { readOnly, safeOnly, withApproval };
    static constexpr std::array<std::string_view, 3> raws{"read_only", "safe_only",
                                                          "with_approval"};
    static constexpr std::string_view typeName = "AutomationLevel";

    // The level's name wherever one is shown or named in a message.
    constexpr std::string_view title() const;
};
using AutomationLevel = RawEnum<AutomationLevelCases>;

constexpr std::string_view AutomationLevelCases::title() const {
    // Every AutomationLevelCases object is the base of an AutomationLevel.
    constexpr std::array<std::string_view, 3> titles{"Read only", "Safe items only",
                                                     "Ask me for everything else"};
    return titles[static_cast<const AutomationLevel&>(*this).index()];
}

struct AutomationSettings {
    AutomationLevel level;
    // The largest total size of one clean's selected items that a client other than the
    // application may run without approval; a clean of exactly this size is within the limit.
    std::int64_t maxBytesWithoutApproval = 0;
    // The application asks for device-owner authentication before it approves a request.
    bool requireAuthentication = false;

    // The settings while none are stored: with approval, 50 GB (decimal), authentication on.
    static const AutomationSettings default_;

    friend bool operator==(const AutomationSettings&, const AutomationSettings&) = default;

    static constexpr auto codingFields() {
        return FieldList{
            field("level", &AutomationSettings::level),
            field("maxBytesWithoutApproval", &AutomationSettings::maxBytesWithoutApproval),
            field("requireAuthentication", &AutomationSettings::requireAuthentication)};
    }
};

inline const AutomationSettings AutomationSettings::default_{AutomationLevel::withApproval,
                                                             50'000'000'000, true};

// A request is filed pending and moves once to one of the four final states.
struct ApprovalStatusCases {
    enum Value : int { pending, denied, expired, completed, failed };
    static constexpr std::array<std::string_view, 5> raws{"pending", "denied", "expired",
                                                          "completed", "failed"};
    static constexpr std::string_view typeName = "ApprovalStatus";
};
using ApprovalStatus = RawEnum<ApprovalStatusCases>;

// One item the requested clean would touch.
struct ApprovalItem {
    // The plan item's id.
    std::string id;
    std::string name;
    std::string path;
    std::int64_t sizeBytes = 0;
    ItemAction action;

    friend bool operator==(const ApprovalItem&, const ApprovalItem&) = default;

    static constexpr auto codingFields() {
        return FieldList{field("id", &ApprovalItem::id), field("name", &ApprovalItem::name),
                         field("path", &ApprovalItem::path),
                         field("sizeBytes", &ApprovalItem::sizeBytes),
                         field("action", &ApprovalItem::action)};
    }
};

// A clean a client filed that waits for the user, identified by id.
struct ApprovalRequest {
    // Given by the agent; what follows "tidora://approvals/" in the address that shows it.
    std::string id;
    Date createdAt;
    // When the request stops being approvable.
    Date expiresAt;
    ClientInfo requester;
    // A short headline shown to the user.
    std::string title;
    // The requester's explanation.
    std::optional<std::string> note;
    std::vector<ApprovalItem> items;
    // Derived by make() from items and stored: decoding keeps the number sent, and changing
    // items afterwards leaves it as it was.
    std::int64_t totalBytes = 0;
    ApprovalStatus status;
    // The operation that ran after approval (completed).
    std::optional<OperationSummary> result;
    // The agent's explanation of a denied, expired or failed request.
    std::optional<std::string> message;

    // Stores the given values; totalBytes is the sum of the items' sizes (0 for none), stopping at
    // the edge of the 64-bit range instead of wrapping.
    static ApprovalRequest make(std::string id, Date createdAt, Date expiresAt,
                                ClientInfo requester, std::string title,
                                std::optional<std::string> note, std::vector<ApprovalItem> items,
                                ApprovalStatus status, std::optional<OperationSummary> result,
                                std::optional<std::string> message);

    friend bool operator==(const ApprovalRequest&, const ApprovalRequest&) = default;

    static constexpr auto codingFields() {
        return FieldList{field("id", &ApprovalRequest::id),
                         field("createdAt", &ApprovalRequest::createdAt),
                         field("expiresAt", &ApprovalRequest::expiresAt),
                         field("requester", &ApprovalRequest::requester),
                         field("title", &ApprovalRequest::title),
                         field("note", &ApprovalRequest::note),
                         field("items", &ApprovalRequest::items),
                         field("totalBytes", &ApprovalRequest::totalBytes),
                         field("status", &ApprovalRequest::status),
                         field("result", &ApprovalRequest::result),
                         field("message", &ApprovalRequest::message)};
    }
};

// Coded once, in Approval.cpp (see Coder.h).
extern template struct RecordCoder<PeerIdentity>;
extern template struct RecordCoder<AutomationSettings>;
extern template struct RecordCoder<ApprovalItem>;
extern template struct RecordCoder<ApprovalRequest>;

}  // namespace tidora
