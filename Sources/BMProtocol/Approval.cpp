/*
 * Builds an ApprovalRequest with its total computed from the items, and compiles the coders for
 * the four approval records once, here, to match the extern declarations in Approval.h.
 */
#include "BMProtocol/Approval.h"

#include <utility>

#include "BMProtocol/ByteSum.h"

namespace tidora {

ApprovalRequest ApprovalRequest::make(std::string id, Date createdAt, Date expiresAt,
                                      ClientInfo requester, std::string title,
                                      std::optional<std::string> note,
                                      std::vector<ApprovalItem> items, ApprovalStatus status,
                                      std::optional<OperationSummary> result,
                                      std::optional<std::string> message) {
    // With no items the loop never runs and the total stays 0.
    std::int64_t totalBytes = 0;
    // The sum is read before the list below moves items into the request; summing afterwards would
    // read a moved-from vector.
    for (const ApprovalItem& item : items) totalBytes = addBytes(totalBytes, item.sizeBytes);
    // The braced values follow member order, so totalBytes must sit between items and status, as
    // in the struct.
    return ApprovalRequest{std::move(id),        createdAt,         expiresAt,
                           std::move(requester), std::move(title),  std::move(note),
                           std::move(items),     totalBytes,        status,
                           std::move(result),    std::move(message)};
}

template struct RecordCoder<PeerIdentity>;
template struct RecordCoder<AutomationSettings>;
template struct RecordCoder<ApprovalItem>;
template struct RecordCoder<ApprovalRequest>;

}  // namespace tidora
