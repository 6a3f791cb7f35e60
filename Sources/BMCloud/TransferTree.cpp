// Folder uploads: a local tree copied, one entry at a time, under a top folder whose name is made
// free of clashes.

#include "BMCloud/CloudTransfers.h"

#include <map>

#include "BMCoding/Unicode.h"

namespace tidora {

namespace {

// Bound on names tried for the top folder: the plain name, then the suffixes 2 up to 100.
constexpr int kMaxFolderNameTries = 100;

}  // namespace

CloudTransfers::TreeUpload CloudTransfers::uploadTree(
    const std::string& at, const std::optional<std::string>& parentID, const std::string& name,
    const std::optional<CloudOrigin>& origin, const TransferProgressCallback& progress) const {
    TreeFingerprint tree = TreeFingerprint::of(at);
    // A name that is not UTF-8 cannot travel to the service; finding it half-way would leave a
    // partial folder behind, so the whole tree is looked at first.
    for (const auto& entry : tree.entries) {
        if (!Unicode::isValidUTF8(entry.relativePath)) {
            throw CloudError("unsupported_file",
                             "A name inside the folder is not valid UTF-8; folders holding such "
                             "names are not moved "
                             "to the cloud");
        }
    }
    if (!Unicode::isValidUTF8(name))
        throw CloudError("unsupported_file", "The folder's name is not valid UTF-8");

    // Only the top folder gets the caller's origin and the clash renaming; nested folders are
    // created under their exact names with no origin.
    const CloudItem top =
        createFolderAvoidingClash(parentID, name, tree.root.mtimeMillis(), origin);
    // Maps each relative path to its created folder id, with the empty path standing for the top
    // folder; an entry whose parent directory has not been created yet ends the upload with
    // invalid_state.
    std::map<std::string, std::string> folders{{"", top.id}};
    ByteCounter counter(progress);
    for (const auto& entry : tree.entries) {
        const std::string entryName = entry.name();
        const auto parent = folders.find(entry.parentPath());
        if (parent == folders.end())
            throw CloudError("invalid_state", "Missing folder for " + entry.relativePath);
        if (entry.fingerprint.isDirectory()) {
            const CloudItem folder = m_api.createFolder(
                parent->second, entryName, entry.fingerprint.mtimeMillis(), std::nullopt);
            folders.emplace(entry.relativePath, folder.id);
            continue;
        }
        // The total before this file; the file's upload reports its own running total, so set(base
        // + sent) gives a folder-wide figure, e.g. 500 bytes done before plus 40 sent now reports
        // 540.
        const std::int64_t base = counter.total();
        (void)upload(FileUpload{.fileURL = at + "/" + entry.relativePath,
                                .parentID = parent->second,
                                .name = entryName,
                                .origin = std::nullopt,
                                .replaceItemID = std::nullopt,
                                .baseVersion = std::nullopt,
                                .onConflict = "fail"},
                     [&counter, base](std::int64_t sent) { counter.set(base + sent); });
    }
    // The fingerprint returned is the one taken before any entry was uploaded.
    return TreeUpload{.folder = top, .fingerprint = std::move(tree)};
}

CloudItem CloudTransfers::createFolderAvoidingClash(
    const std::optional<std::string>& parentID, const std::string& name, std::int64_t mtime,
    const std::optional<CloudOrigin>& origin) const {
    for (int attempt = 1;; ++attempt) {
        // Attempt 1 uses the name as given; attempt 3 for "Photos" tries "Photos 3", so the first
        // suffix tried is 2.
        const std::string candidate = attempt == 1 ? name : name + " " + std::to_string(attempt);
        try {
            return m_api.createFolder(parentID, candidate, mtime, origin);
        } catch (const CloudError& error) {
            // Any other error, or a clash on the hundredth try, is rethrown unchanged.
            if (error.code != CloudErrorCode::nameConflict || attempt >= kMaxFolderNameTries) throw;
        }
    }
}

}  // namespace tidora
