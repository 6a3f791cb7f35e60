#include "TidoraClient/Undo.h"

#include "TidoraClient/Format.h"

namespace tidora::client::Undo {

std::vector<std::string> lines(const OperationSummary& summary) {
    std::vector<std::string> restored;
    for (const OperationItem& item : summary.items) {
        if (item.status == ItemStatus::restored) restored.push_back("  " + Format::shownPath(item.path));
    }
    std::vector<std::string> out{"Restored " + std::to_string(restored.size()) + " item(s):"};
    out.insert(out.end(), restored.begin(), restored.end());
    for (const OperationItem& item : summary.items) {
        if (item.isRestorable() && item.message) {
            out.push_back("  ! " + Format::shownPath(item.path) + ": " + *item.message);
        }
    }
    return out;
}

}  // namespace tidora::client::Undo
