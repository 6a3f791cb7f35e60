/*
 * Checks whether the entry now at a path still matches the receipt's snapshot, comparing a file's
 * fingerprint or a folder's tree; any CloudError while reading counts as a mismatch.
 */
#include "BMCloud/CloudOffloadReceipt.h"

#include "BMCloud/CloudError.h"

namespace tidora {

bool CloudOffloadReceipt::matches(const std::string& path) const {
    try {
        if (const auto* file = std::get_if<FileFingerprint>(&snapshot))
            return FileFingerprint::of(path) == *file;
        return TreeFingerprint::of(path).matches(std::get<TreeFingerprint>(snapshot));
    } catch (const CloudError&) {
        return false;
    }
}

}  // namespace tidora
