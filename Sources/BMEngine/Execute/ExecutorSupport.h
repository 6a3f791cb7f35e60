#pragma once
// Small file-system steps shared by the executor's sources. Internal to the Execute folder.

#include <string>

#include "BMProtocol/CleanPlan.h"
#include "BMProtocol/Operation.h"

namespace tidora::ExecutorSupport {

// The outcome an item starts from: the plan item's fields, the action, status failed, no message
// and no stored path.
OperationItem startOutcome(const PlanItem& item, ItemAction action);

// Creates the folder and any missing parents (mode 0777 less the umask). Throws
// FileOperationError (BMPlatform/SafeMove.h).
void makeFolders(const std::string& path);

// rmdir: removes the folder only when it is empty; errors are ignored.
void removeIfEmpty(const std::string& path);

}  // namespace tidora::ExecutorSupport
