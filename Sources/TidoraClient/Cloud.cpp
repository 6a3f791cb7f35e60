/*
 * Formats the cloud account's status, transfer progress, item listings and restore and undelete
 * results as text lines. statusLines returns a single line when signed out and otherwise uses
 * percent for a transfer in progress; listing builds on itemLine, and the rest return one line
 * each.
 */
#include "TidoraClient/Cloud.h"

#include <algorithm>

#include "BMCoding/ByteCount.h"
#include "TidoraClient/Format.h"

namespace tidora::client::Cloud {

std::vector<std::string> statusLines(const CloudStatus& status) {
    if (!status.signedIn) return {"Not signed in. Sign in from Tidora.app \u203a Cloud."};
    std::vector<std::string> out{"Signed in as " + status.email.value_or("?") + " on " +
                                 status.deviceName.value_or("this Mac")};
    // The space line needs both quota and usage; with either missing it is left out.
    if (status.quotaBytes && status.usedBytes) {
        out.push_back("Using " + ByteCount::format(*status.usedBytes) + " of " +
                      ByteCount::format(*status.quotaBytes));
    }
    if (status.transfer) {
        const CloudTransfer& transfer = *status.transfer;
        out.push_back(std::string(transfer.direction == CloudTransfer::Direction::upload
                                      ? "Uploading"
                                      : "Downloading") +
                      " " + transfer.name + ": " + std::to_string(percent(transfer)) + "%");
    }
    if (status.lastError) out.push_back("Last problem: " + *status.lastError);
    return out;
}

std::int64_t percent(const CloudTransfer& transfer) {
    // Guards against division by zero and negative progress.
    if (transfer.totalBytes < 1 || transfer.doneBytes < 0) return 0;
    // Example: 750 of 1,000 bytes gives 0.75, then 75; 1,500 of 1,000 is capped at 1.0, giving
    // 100; 999 of 1,000 truncates to 99.
    const double share = std::min(
        static_cast<double>(transfer.doneBytes) / static_cast<double>(transfer.totalBytes), 1.0);
    return static_cast<std::int64_t>(share * 100.0);
}

std::string itemLine(const CloudItem& item) {
    // Folders show the word "folder" instead of a size and get a trailing slash after the name.
    const std::string size = item.isFolder() ? std::string("folder") : ByteCount::format(item.size);
    return "  " + Format::padRight(item.id, 26) + " " + Format::padLeft(size, 10) + "  " +
           item.name + (item.isFolder() ? "/" : "");
}

std::vector<std::string> listing(const std::vector<CloudItem>& items, std::string_view empty) {
    if (items.empty()) return {std::string(empty)};
    std::vector<std::string> lines;
    for (const CloudItem& item : items) lines.push_back(itemLine(item));
    return lines;
}

std::string restoreLine(const CloudRestoreResult& result) {
    // A result with a path counts as restored; otherwise it shows as failed with its name.
    if (result.path) return "  restored  " + Format::shownPath(*result.path);
    return "  failed    " + result.name + ": " + result.error.value_or("unknown error");
}

std::string undeleteLine(const CloudItem& item) { return "  back: " + item.name; }

}  // namespace tidora::client::Cloud
