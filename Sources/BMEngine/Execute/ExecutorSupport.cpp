#include "BMEngine/Execute/ExecutorSupport.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "BMPlatform/SafeMove.h"

namespace tidora::ExecutorSupport {

OperationItem startOutcome(const PlanItem& item, ItemAction action) {
    return OperationItem{item.id,        item.path, item.ruleID,        item.category, item.scope,
                         item.sizeBytes, action,    ItemStatus::failed, std::nullopt,  std::nullopt};
}

std::string lastComponent(std::string path) {
    while (path.size() > 1 && path.back() == '/') path.pop_back();
    const auto slash = path.rfind('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

std::string parentOf(std::string path) {
    while (path.size() > 1 && path.back() == '/') path.pop_back();
    const auto slash = path.rfind('/');
    if (slash == std::string::npos) return ".";
    return slash == 0 ? "/" : path.substr(0, slash);
}

void makeFolders(const std::string& path) {
    // The parents usually exist already: one mkdir is the common cost.
    if (::mkdir(path.c_str(), 0777) == 0) return;
    int error = errno;
    if (error == ENOENT) {
        const std::string parent = parentOf(path);
        if (parent != path && parent != "." && parent != "/") {
            makeFolders(parent);
            if (::mkdir(path.c_str(), 0777) == 0) return;
            error = errno;
        }
    }
    struct stat status {};
    if (error == EEXIST && ::stat(path.c_str(), &status) == 0 && S_ISDIR(status.st_mode)) return;
    throw FileOperationError("The folder " + SafeMove::quotedName(path) + " couldn\u2019t be created.",
                             error == EEXIST ? ENOTDIR : error);
}

void removeIfEmpty(const std::string& path) { ::rmdir(path.c_str()); }

}  // namespace tidora::ExecutorSupport
