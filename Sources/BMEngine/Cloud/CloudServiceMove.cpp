// Moves to the cloud: one file or folder tree uploaded under the cloud folders that mirror where
// it lay, answered with the receipt the executor checks before it removes the local copy.

#include "BMEngine/Cloud/CloudService.h"

#include "BMCoding/PathText.h"

namespace tidora {

CloudMoveResult CloudService::moveToCloud(const std::string& path, const CloudProgress& progress) {
    std::optional<std::string> token;
    std::string device;
    {
        const std::lock_guard lock(m_mutex);
        if (!m_credentials) return CloudError("signed_out", "Sign in to tdDrive in Tidora.app first");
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
            transferID = m_transfer.begin(CloudTransfer::Direction::upload, name, tree.totalBytes());
            // The session may have changed while the folder was ensured.
            usedToken = heldToken();
            const CloudTransfers::TreeUpload uploaded =
                transferEngine(usedToken).uploadTree(path, parent.id, name, origin, report);
            receipt = CloudOffloadReceipt{.itemID = uploaded.folder.id, .snapshot = uploaded.fingerprint};
        } else {
            transferID = m_transfer.begin(CloudTransfer::Direction::upload, name, fingerprint.size);
            usedToken = heldToken();
            const CloudItem uploaded = transferEngine(usedToken).upload(
                CloudTransfers::FileUpload{.fileURL = path,
                                           .parentID = parent.id,
                                           .name = name,
                                           .origin = origin,
                                           .replaceItemID = std::nullopt,
                                           .baseVersion = std::nullopt,
                                           .onConflict = "rename"},
                report);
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

std::vector<std::string> CloudService::relativeFolders(std::string_view path, std::string_view home) {
    const std::string parent(PathText::parent(path));
    std::string relative;
    if (parent == home) {
        relative.clear();
    } else if (parent.size() > home.size() && parent.starts_with(home) && parent[home.size()] == '/') {
        relative = parent.substr(home.size() + 1);
    } else {
        relative = "Computer" + parent;
    }
    return PathText::components(relative);
}

}  // namespace tidora
