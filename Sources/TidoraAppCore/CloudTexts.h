#pragma once
// The Cloud screen's texts and small rules as pure functions of their inputs: the titles of the
// restore action and the move confirmation, the sign-in code test, an item row's subtitle, the
// quota row, the drive's note and the counts. No state; any thread.

#include <cstdint>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "BMProtocol/Cloud.h"
#include "TidoraAppCore/CloudDrive.h"

namespace tidora::app {

// "Restore to Mac" when every item came from `device` (both absent counts as the same device),
// else "Download"; "Download" for no items.
std::string restoreTitle(const std::vector<CloudItem>& items,
                         const std::optional<std::string>& device);

// "Move “<last component>” to tdDrive?" for one path, else "Move <n> items to tdDrive?".
std::string moveTitle(const std::vector<std::string>& paths);

// Whether a typed sign-in code holds exactly six characters that begin with a number (any
// script's digits, numerals and fractions); everything else in it is ignored.
bool isCompleteCode(std::string_view code);

// The second line of an item row: "Deleted <when>" in Recently Deleted when the item has a
// deletion time, else "From <origin path with ~> on <device>", else "Modified <when>". Times in
// the user's locale; `home` shortens the origin path.
std::string subtitle(const CloudItem& item, bool inTrash, std::string_view home);

// The quota row under the used space: shown only when the used space is known and the quota at
// least 1 byte.
struct QuotaRow {
    // Used over quota, at most 1.
    double fraction = 0;
    // "<free> free of <quota>", the free space floored at 0.
    std::string text;

    friend bool operator==(const QuotaRow&, const QuotaRow&) = default;
};
std::optional<QuotaRow> quotaRow(const CloudStatus& status);

// The caption under the drive buttons: for unavailable and needsEnabling only.
std::optional<std::string> driveNote(CloudDrive::State state);

// "Delete <n> item(s) from tdDrive?", with the number's own plural.
std::string deleteTitle(std::size_t count);
// The action bar's count: "<n> selected" with a selection, else "<n> item(s)" of the list.
std::string countText(std::size_t listed, std::size_t selected, bool anySelected);

// The items of `shown` whose id is in `selection`, in list order.
std::vector<CloudItem> selectedItems(const std::vector<CloudItem>& shown,
                                     const std::set<std::string>& selection);

}  // namespace tidora::app
