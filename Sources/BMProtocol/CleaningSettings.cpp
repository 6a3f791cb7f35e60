#include "BMProtocol/CleaningSettings.h"

#include "BMCoding/Unicode.h"

namespace tidora {

bool CleaningSettings::isExcluded(std::string_view path) const {
    if (excludedFolders.empty()) return false;
    const std::string lowerPath = Unicode::lowercased(path);
    for (const std::string& folder : excludedFolders) {
        std::string lowerFolder = Unicode::lowercased(folder);
        if (Unicode::canonicallyEqual(lowerPath, lowerFolder)) return true;
        // The separator keeps a sibling that merely begins with the folder's letters outside it.
        if (!lowerFolder.ends_with('/')) lowerFolder += '/';
        if (Unicode::hasPrefix(lowerPath, lowerFolder)) return true;
    }
    return false;
}

template struct RecordCoder<CleaningSettings>;
template struct RecordCoder<ScheduleStatus>;

}  // namespace tidora
