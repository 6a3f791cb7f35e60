#include "BMEngine/Execute/ExecutorSupport.h"

#include <unistd.h>

#include "BMPlatform/Directory.h"
#include "BMPlatform/SafeMove.h"

namespace tidora::ExecutorSupport {

OperationItem startOutcome(const PlanItem& item, ItemAction action) {
    return OperationItem{.itemID = item.id,
                         .path = item.path,
                         .ruleID = item.ruleID,
                         .category = item.category,
                         .scope = item.scope,
                         .sizeBytes = item.sizeBytes,
                         .action = action,
                         .status = ItemStatus::failed,
                         .message = std::nullopt,
                         .storedPath = std::nullopt};
}

void makeFolders(const std::string& path) {
    if (const int error = Directory::makeFolders(path)) {
        throw FileOperationError("The folder " + SafeMove::quotedName(path) + " couldn\u2019t be created.", error);
    }
}

void removeIfEmpty(const std::string& path) { ::rmdir(path.c_str()); }

}  // namespace tidora::ExecutorSupport
