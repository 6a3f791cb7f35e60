#include "BMEngine/Disk/ExcludedFolders.h"

#include "BMCoding/Unicode.h"

namespace tidora {

ExcludedFolders::ExcludedFolders(const std::vector<std::string>& folders) {
    for (const std::string& folder : folders) paths.insert(key(folder));
}

bool ExcludedFolders::contains(std::string_view path) const {
    return !paths.empty() && paths.contains(key(path));
}

std::string ExcludedFolders::key(std::string_view path) {
    // Lower-cased first, then composed: two paths match when their lower-cased forms are
    // canonically equivalent.
    return Unicode::nfc(Unicode::lowercased(path));
}

}  // namespace tidora
