#pragma once
// What a client shows of the items waiting in the agent's quarantine.

#include <string>
#include <vector>

#include "BMProtocol/QuarantineRecords.h"

namespace tidora::client::Quarantine {

// "Quarantine is empty.", or the total line, an empty line and one line per item, largest first
// (equal sizes in the agent's order), with the day each will be deleted for good.
std::vector<std::string> lines(const std::vector<QuarantinedItem>& items);

}  // namespace tidora::client::Quarantine
