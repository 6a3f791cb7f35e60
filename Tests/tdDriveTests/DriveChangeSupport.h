#pragma once
// What the creation, modification and deletion tests share beside the harness: a client of the
// fake service that acts as another device would, and the host's view of a stored item.

#include <memory>
#include <string>
#include <vector>

#include "BMCloud/CloudAPI.h"
#include "BMCloud/HttpSession.h"
#include "Support/FileProviderHarness.h"
#include "tdDrive/DriveItem.h"

namespace tidora::testing {

// The fake service's endpoints that creations, modifications and deletions reach.
inline constexpr const char* getItem = "GET /v1/items/{id}";
inline constexpr const char* patchItem = "PATCH /v1/items/{id}";
inline constexpr const char* deleteItem = "DELETE /v1/items/{id}";
inline constexpr const char* restoreItem = "POST /v1/items/{id}/restore";
inline constexpr const char* listChildren = "GET /v1/children";
inline constexpr const char* createFolder = "POST /v1/folders";
inline constexpr const char* startUpload = "POST /v1/uploads";
inline constexpr const char* storePart = "PUT /storage/part";
inline constexpr const char* completeUpload = "POST /v1/uploads/{id}/complete";
// The requests of a one-part upload, in order.
inline const std::vector<std::string> oneUpload{startUpload, storePart, completeUpload};

// Changes made on the service by someone else; not counted as the extension's requests once the
// test clears the log.
inline CloudAPI elsewhere(const FileProviderHarness& harness) {
    return CloudAPI(harness.cloud.baseURL(), harness.token, std::make_shared<const HttpSession>());
}

inline FileProvider::ItemVersion versionOf(const CloudItem& item) { return drive::DriveItem(item).itemVersion(); }

// The host's item for a stored one: its identifier, parent, name and version.
inline TemplateItem templateOf(const CloudItem& item) {
    TemplateItem made;
    made.identifier = FileProvider::ItemIdentifier(item.id);
    made.parent = item.parentId ? FileProvider::ItemIdentifier(*item.parentId)
                                : FileProvider::ItemIdentifier::rootContainer();
    made.name = item.name;
    made.version = versionOf(item);
    made.type = item.isFolder() ? FileProvider::ContentType::folder() : FileProvider::ContentType::data();
    return made;
}

}  // namespace tidora::testing
