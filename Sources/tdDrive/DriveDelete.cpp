#include "tdDrive/TdDriveExtension.h"

namespace tidora::drive {

FileProvider::ProgressPointer TdDriveExtension::deleteItem(const FileProvider::ItemIdentifier&,
                                                           const FileProvider::ItemVersion&,
                                                           FileProvider::DeleteItemOptions,
                                                           const FileProvider::Request&,
                                                           DeletionHandler completion) {
    completion(FileProvider::Error::cocoa(FileProvider::CocoaErrorCode::fileWriteUnknown, "not built yet"));
    return std::make_shared<FileProvider::Progress>();
}

}  // namespace tidora::drive
