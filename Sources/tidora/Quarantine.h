#pragma once
// `tidora quarantine`: the items waiting in the agent's quarantine, largest first, with the day
// each will be deleted for good. Restoring is `tidora undo`; deleting early is done in the app.

#include <string>
#include <vector>

#include "BMProtocol/QuarantineRecords.h"
#include "tidora/GlobalOptions.h"

namespace tidora {

struct Quarantine {
    GlobalOptions options;

    static CLI::App* configure(CLI::App& root, Quarantine& command);
    int run() const;

    // "Quarantine is empty.", or the total line, an empty line and one line per item, largest
    // first (equal sizes in the agent's order).
    static std::vector<std::string> lines(const std::vector<QuarantinedItem>& items);
};

}  // namespace tidora
