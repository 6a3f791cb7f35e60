#pragma once
// What the creation, modification and deletion tests share beside the harness: the host's view of
// a stored item.

#include <string>
#include <vector>

#include "Support/FileProviderHarness.h"
#include "tdDrive/DriveItem.h"

namespace tidora::testing {

// The requests of a one-part upload, in order.
inline const std::vector<std::string> oneUpload{endpoint::uploads, endpoint::part,
                                                endpoint::complete};

inline FileProvider::ItemVersion versionOf(const CloudItem& item) {
    return drive::DriveItem(item).itemVersion();
}

// The host's item for a stored one: its identifier, parent, name and version.
inline TemplateItem templateOf(const CloudItem& item) {
    TemplateItem made;
    made.identifier = FileProvider::ItemIdentifier(item.id);
    made.parent = item.parentId ? FileProvider::ItemIdentifier(*item.parentId)
                                : FileProvider::ItemIdentifier::rootContainer();
    made.name = item.name;
    made.version = versionOf(item);
    made.type =
        item.isFolder() ? FileProvider::ContentType::folder() : FileProvider::ContentType::data();
    return made;
}

}  // namespace tidora::testing
