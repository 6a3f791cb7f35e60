#include "BMEngine/Execute/ExecutorSupport.h"

#include <unistd.h>

#include "BMPlatform/Directory.h"
#include "BMPlatform/SafeMove.h"

namespace tidora::ExecutorSupport {

OperationItem startOutcome(const PlanItem& item, ItemAction action) {
    return OperationItem{item.id,        item.path, item.ruleID,        item.category, item.scope,
                         item.sizeBytes, action,    ItemStatus::failed, std::nullopt,  std::nullopt};
}

void makeFolders(const std::string& path) {
    if (const int error = Directory::makeFolders(path)) {
        throw FileOperationError("The folder " + SafeMove::quotedName(path) + " couldn\u2019t be created.", error);
    }
}

void removeIfEmpty(const std::string& path) { ::rmdir(path.c_str()); }

}  // namespace tidora::ExecutorSupport
