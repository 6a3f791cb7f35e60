/*
 * Builds the approval sheet's strings from a request's fields alone. It fills "%@" templates
 * through fillKey and formats sizes and times with the shared byte and time formatters.
 */
#include "TidoraAppCore/ApprovalTexts.h"

#include "BMCoding/ByteCount.h"
#include "TidoraAppCore/FormatKey.h"
#include "TidoraClient/Format.h"

namespace tidora::app::ApprovalTexts {

std::string requester(const ClientInfo& requester) {
    switch (requester.kind) {
    case ClientKind::cli: return "the tidora command line";
    case ClientKind::mcp: return fillKey("%@ (AI assistant)", {requester.name});
    // Any kind other than the command line or an assistant reads as the application itself.
    default: return "Tidora";
    }
}

std::string_view requesterSymbol(const ClientInfo& requester) {
    return requester.kind == ClientKind::mcp ? "sparkles" : "terminal";
}

std::string_view actionWord(ItemAction action) {
    switch (action) {
    case ItemAction::delete_: return "delete";
    case ItemAction::trash: return "to Trash";
    case ItemAction::quarantine: return "quarantine";
    case ItemAction::cloud: return "to tdDrive";
    }
    // Reached only for a value outside the four cases, which then reads as deletion.
    return "delete";
}

std::string header(const ApprovalRequest& request) {
    return fillKey("%@, requested by %@",
                   {ByteCount::format(request.totalBytes), requester(request.requester)});
}

std::optional<std::string> note(const ApprovalRequest& request) {
    // An empty note is treated like a missing one, so the sheet never shows an empty pair of
    // quotation marks.
    if (!request.note || request.note->empty()) return std::nullopt;
    return "\u201C" + *request.note + "\u201D";
}

std::string expires(const ApprovalRequest& request) {
    return fillKey("Expires %@", {client::Format::time(request.expiresAt)});
}

std::string_view approve(bool requireAuthentication) {
    return requireAuthentication ? "Approve with Touch ID\u2026" : "Approve";
}

std::string itemPath(const ApprovalItem& item, std::string_view home) {
    return client::Format::shownPath(item.path, home);
}

}  // namespace tidora::app::ApprovalTexts
