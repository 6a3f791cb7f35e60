#include "tdDrive/TdDriveExtension.h"

namespace tidora::drive {

FileProvider::ProgressPointer TdDriveExtension::modifyItem(FileProvider::ItemPointer, const FileProvider::ItemVersion&,
                                                           FileProvider::ItemFields,
                                                           const std::optional<std::filesystem::path>&,
                                                           FileProvider::ModifyItemOptions,
                                                           const FileProvider::Request&, ChangeHandler completion) {
    completion(nullptr, {}, false,
               FileProvider::Error::cocoa(FileProvider::CocoaErrorCode::fileWriteUnknown, "not built yet"));
    return std::make_shared<FileProvider::Progress>();
}

}  // namespace tidora::drive
