// Moves to the cloud: one file or folder tree uploaded under the cloud folders that mirror where
// it lay, answered with the receipt the executor checks before it removes the local copy.

#include "BMEngine/Cloud/CloudService.h"

#include <map>

#include "BMCoding/PathText.h"
#include "BMCoding/Unicode.h"

namespace tidora {

namespace {

CloudError storedCopyDiffers() { return CloudError("integrity", kStoredCopyDiffers); }

// Reads an item the move made back from the service; an item it does not know differs.
CloudItem readBack(const CloudAPI& api, const std::string& id) {
    try {
        return api.item(id);
    } catch (const CloudError& error) {
        if (error.code == CloudErrorCode::notFound) throw storedCopyDiffers();
        throw;
    }
}

// Proves that the service holds the uploaded file as its completion described it.
void proveFile(const CloudAPI& api, const CloudItem& uploaded,
               const CloudTransfers::FileUpload& request) {
    const CloudItem stored = readBack(api, uploaded.id);
    if (stored.id != uploaded.id || !uploaded.sha256 ||
        !CloudTransfers::describesUpload(stored, request, uploaded.size,
                                         Unicode::lowercased(*uploaded.sha256))) {
        throw storedCopyDiffers();
    }
}

// Proves that the service holds every folder and file of the uploaded tree, each of its kind and
// every file of its size, by listing each of its folders once.
void proveTree(const CloudAPI& api, const CloudItem& top, const TreeFingerprint& tree) {
    // Cloud folder id by relative path; every folder comes before what it holds in the walk order.
    std::map<std::string, std::string> folders{{"", top.id}};
    // The listing of each folder, by name (composed form), made when its first entry is proved.
    std::map<std::string, std::map<std::string, CloudItem>> listings;
    if (tree.entries.empty()) (void)readBack(api, top.id);
    for (const TreeFingerprint::Entry& entry : tree.entries) {
        const std::string parent = entry.parentPath();
        const auto folder = folders.find(parent);
        if (folder == folders.end()) throw storedCopyDiffers();
        auto listing = listings.find(parent);
        if (listing == listings.end()) {
            std::map<std::string, CloudItem> byName;
            for (CloudItem& child : api.allChildren(folder->second)) {
                if (!child.deleted) byName.emplace(Unicode::nfc(child.name), std::move(child));
            }
            listing = listings.emplace(parent, std::move(byName)).first;
        }
        const auto found = listing->second.find(Unicode::nfc(entry.name()));
        if (found == listing->second.end()) throw storedCopyDiffers();
        const CloudItem& stored = found->second;
        if (entry.fingerprint.isDirectory()) {
            if (!stored.isFolder()) throw storedCopyDiffers();
            folders.emplace(entry.relativePath, stored.id);
        } else if (stored.isFolder() || stored.size != entry.fingerprint.size) {
            throw storedCopyDiffers();
        }
    }
}

}  // namespace

CloudMoveResult CloudService::moveToCloud(const std::string& path, const CloudProgress& progress) {
    std::optional<std::string> token;
    std::string device;
    {
        const std::lock_guard lock(m_mutex);
        if (!m_credentials)
            return CloudError(std::string(CloudErrorCode::signedOut),
                              "Sign in to tdDrive in Tidora.app first");
        token = m_credentials->token;
        device = m_credentials->deviceName;
    }
    const std::string name(PathText::lastComponent(path));
    const CloudOrigin origin{.device = device, .path = path};
    std::optional<std::string> transferID;
    std::optional<std::string> usedToken = token;
    // The transfer threads note the running count first, then tell the caller, holding no lock.
    const TransferProgressCallback report = [this, &transferID, &progress](std::int64_t total) {
        m_transfer.update(*transferID, total);
        if (progress) progress(total);
    };
    try {
        const FileFingerprint fingerprint = FileFingerprint::of(path);
        const CloudItem parent = api(token).ensurePath(relativeFolders(path, m_home));
        std::optional<CloudOffloadReceipt> receipt;
        if (fingerprint.isDirectory()) {
            const TreeFingerprint tree = TreeFingerprint::of(path);
            transferID =
                m_transfer.begin(CloudTransfer::Direction::upload, name, tree.totalBytes());
            // The session may have changed while the folder was ensured.
            usedToken = heldToken();
            const CloudTransfers::TreeUpload uploaded =
                transferEngine(usedToken).uploadTree(path, parent.id, name, origin, report);
            // Every file's completion was checked; the listing shows that the service kept them.
            proveTree(api(usedToken), uploaded.folder, uploaded.fingerprint);
            receipt =
                CloudOffloadReceipt{.itemID = uploaded.folder.id, .snapshot = uploaded.fingerprint};
        } else {
            transferID = m_transfer.begin(CloudTransfer::Direction::upload, name, fingerprint.size);
            usedToken = heldToken();
            const CloudTransfers::FileUpload request{.fileURL = path,
                                                     .parentID = parent.id,
                                                     .name = name,
                                                     .origin = origin,
                                                     .replaceItemID = std::nullopt,
                                                     .baseVersion = std::nullopt,
                                                     .onConflict = "rename"};
            const CloudItem uploaded = transferEngine(usedToken).upload(request, report);
            // The local copy goes on this receipt: the service must hold what its answer describes.
            proveFile(api(usedToken), uploaded, request);
            receipt = CloudOffloadReceipt{.itemID = uploaded.id, .snapshot = fingerprint};
        }
        m_transfer.end(*transferID);
        {
            const std::lock_guard lock(m_mutex);
            m_accountFetchedAt.reset();
        }
        signalDrive();
        return *receipt;
    } catch (const CloudError& error) {
        if (transferID) m_transfer.end(*transferID);
        note(error, usedToken);
        m_log.error("Move to Cloud failed: " + error.message);
        return error;
    } catch (const std::exception& error) {
        // Only memory runs out here; the item fails and keeps its file like any failed move.
        if (transferID) m_transfer.end(*transferID);
        m_log.error(std::string("Move to Cloud failed: ") + error.what());
        return CloudError("internal_error", error.what());
    }
}

std::vector<std::string> CloudService::relativeFolders(std::string_view path,
                                                       std::string_view home) {
    const std::string parent(PathText::parent(path));
    std::string relative;
    if (parent == home) {
        relative.clear();
    } else if (parent.size() > home.size() && parent.starts_with(home) &&
               parent[home.size()] == '/') {
        relative = parent.substr(home.size() + 1);
    } else {
        relative = "Computer" + parent;
    }
    return PathText::components(relative);
}

}  // namespace tidora
