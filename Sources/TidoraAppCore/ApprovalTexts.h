#pragma once
// The texts of the approval sheet, made from the request alone: who asked, what each item's action
// is called, the header line, the note, the expiry, the buttons.

#include <optional>
#include <string>
#include <string_view>

#include "BMProtocol/Approval.h"

namespace tidora::app::ApprovalTexts {

inline constexpr std::string_view notice =
    "Deleted items cannot be restored. Items moved to quarantine or the Trash can be restored from "
    "History.";
inline constexpr std::string_view deny = "Deny";

// "the tidora command line", "<name> (AI assistant)", or "Tidora".
std::string requester(const ClientInfo& requester);
// "sparkles" for an assistant, else "terminal".
std::string_view requesterSymbol(const ClientInfo& requester);
// "delete", "to Trash", "quarantine", "to tdDrive".
std::string_view actionWord(ItemAction action);
// "<total size>, requested by <requester>".
std::string header(const ApprovalRequest& request);
// The note between typographic quotation marks; nothing for an absent or empty note.
std::optional<std::string> note(const ApprovalRequest& request);
// "Expires <time>" in the user's locale.
std::string expires(const ApprovalRequest& request);
// "Approve with Touch ID…" when approving asks for the owner's check, else "Approve".
std::string_view approve(bool requireAuthentication);
// The item's path with "~" for the home folder.
std::string itemPath(const ApprovalItem& item, std::string_view home);

}  // namespace tidora::app::ApprovalTexts
