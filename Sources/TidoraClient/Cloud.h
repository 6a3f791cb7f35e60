#pragma once
// What a client shows of the cloud drive tdDrive: the account and the transfer in progress, a
// listing of cloud items, and what came of a restore or an undelete.

#include <cstdint>
#include <string>
#include <vector>

#include "BMProtocol/Cloud.h"

namespace tidora::client::Cloud {

// "Not signed in. …", or up to four lines: account, space, transfer, last problem.
std::vector<std::string> statusLines(const CloudStatus& status);
// The transfer's share done as a whole percentage, truncated: 0 when totalBytes is below 1 or
// doneBytes below 0, at most 100.
std::int64_t percent(const CloudTransfer& transfer);

// One row of a listing: "  <id padded to 26> <size or folder, right in 10>  <name>[/]".
std::string itemLine(const CloudItem& item);
// The rows, or `empty` alone when there are none.
std::vector<std::string> listing(const std::vector<CloudItem>& items, std::string_view empty);

// "  restored  <path>" or "  failed    <name>: <error>".
std::string restoreLine(const CloudRestoreResult& result);
// "  back: <name>" of an item brought back from Recently deleted.
std::string undeleteLine(const CloudItem& item);

}  // namespace tidora::client::Cloud
