/*
 * Implements the Backing interface against a loopback fake cloud service, reached through the real
 * HTTP client. Each backing call runs inside guarded, which rethrows a CloudError as a
 * BackingError with the same code. Returned CloudItems are converted with backingItem, so tests
 * see the same item shape as with the memory backing. The put, bytes and find helpers stand for
 * another device or the test's own checks and go straight to the fake service. replace goes
 * through a temporary file and the normal upload path.
 */
#include "FileProviderTests/Support/FakeCloudBacking.h"

#include <unistd.h>

#include <fstream>

#include "BMCloud/CloudAPI.h"
#include "BMCloud/CloudTransfers.h"
#include "FakeCloud/FakeCloud.h"

namespace tidora::FileProvider::testing {

namespace {

// A file without a sha256 gets a tag built from its version, so version 4 gives "v4" and each new
// version changes the tag; every folder shares the tag "folder".
BackingItem backingItem(const CloudItem& item) {
    return BackingItem{.id = item.id,
                       .parentId = item.parentId,
                       .name = item.name,
                       .folder = item.isFolder(),
                       .size = item.size,
                       .contentTag = item.isFolder()
                                         ? "folder"
                                         : item.sha256.value_or("v" + std::to_string(item.version)),
                       .version = item.version,
                       .mtime = item.mtime,
                       .deleted = item.deleted};
}

}  // namespace

// Members are built in declaration order, so the fake service exists before the client reads its
// base URL and token, and the client is destroyed before the service.
struct FakeCloudBacking::Service {
    ::tidora::testing::FakeCloud cloud;
    std::shared_ptr<const HttpSession> session = std::make_shared<HttpSession>();
    CloudAPI api{cloud.baseURL(), cloud.issueToken(), session};
};

FakeCloudBacking::FakeCloudBacking() : m_service(std::make_unique<Service>()) {}

FakeCloudBacking::~FakeCloudBacking() = default;

// Runs one client call and rethrows a CloudError as a BackingError carrying its code; other
// exceptions pass through unchanged, and the return type follows the call's.
template <class Call>
auto FakeCloudBacking::guarded(Call call) -> decltype(call()) {
    try {
        return call();
    } catch (const CloudError& error) {
        throw BackingError(error.code);
    }
}

BackingPage FakeCloudBacking::children(const std::optional<std::string>& parentId,
                                       std::int64_t offset, std::int64_t limit) {
    return guarded([&] {
        const CloudAPI::Page page = m_service->api.children(parentId, offset, limit);
        BackingPage result;
        for (const CloudItem& item : page.items) result.items.push_back(backingItem(item));
        // The service's next offset is copied as is, so paging follows the service's own offsets.
        result.nextOffset = page.nextOffset;
        return result;
    });
}

BackingItem FakeCloudBacking::item(const std::string& id) {
    return guarded([&] { return backingItem(m_service->api.item(id)); });
}

BackingItem FakeCloudBacking::createFolder(const std::optional<std::string>& parentId,
                                           const std::string& name) {
    return guarded([&] {
        return backingItem(m_service->api.createFolder(parentId, name, std::nullopt, std::nullopt));
    });
}

BackingItem FakeCloudBacking::upload(const std::filesystem::path& file,
                                     const std::optional<std::string>& parentId,
                                     const std::string& name,
                                     const std::optional<std::string>& replaceId,
                                     std::optional<std::int64_t> baseVersion,
                                     OnConflict onConflict) {
    return guarded([&] {
        // A new transfer helper is made for each upload, over the shared client and HTTP session.
        const CloudTransfers transfers(m_service->api, m_service->session, 3, 3);
        // Only OnConflict::rename is sent as "rename"; every other value is sent as "fail".
        return backingItem(transfers.upload(CloudTransfers::FileUpload{
            .fileURL = file.string(),
            .parentID = parentId,
            .name = name,
            .origin = std::nullopt,
            .replaceItemID = replaceId,
            .baseVersion = baseVersion,
            .onConflict = onConflict == OnConflict::rename ? "rename" : "fail"}));
    });
}

void FakeCloudBacking::download(const std::string& id, const std::filesystem::path& to) {
    guarded([&] {
        const CloudTransfers transfers(m_service->api, m_service->session, 3, 3);
        // The item's current record is fetched first and handed to the transfer; the lambda's 0 is
        // discarded.
        transfers.download(m_service->api.item(id), to.string());
        return 0;
    });
}

BackingItem FakeCloudBacking::move(const std::string& id, const std::string& name,
                                   const std::optional<std::string>& parentId) {
    return guarded([&] {
        // The outer optional is always engaged, so the update always sends a parent, even when
        // parentId is empty; the trailing nullopts leave the modification time and the last field
        // unset.
        return backingItem(
            m_service->api.update(id, name, std::optional<std::optional<std::string>>(parentId),
                                  std::nullopt, std::nullopt));
    });
}

BackingItem FakeCloudBacking::setModified(const std::string& id, std::int64_t mtime) {
    return guarded([&] {
        // Only the modification time is given; name and parent stay nullopt.
        return backingItem(
            m_service->api.update(id, std::nullopt, std::nullopt, mtime, std::nullopt));
    });
}

BackingItem FakeCloudBacking::remove(const std::string& id) {
    return guarded([&] { return backingItem(m_service->api.delete_(id, std::nullopt)); });
}

BackingChanges FakeCloudBacking::changes(std::int64_t since, std::int64_t limit) {
    return guarded([&] {
        const CloudChanges changes = m_service->api.changes(since, limit);
        // The cursor and hasMore are copied from the service; items keep the service's order.
        BackingChanges result{.items = {}, .cursor = changes.cursor, .hasMore = changes.hasMore};
        for (const CloudItem& item : changes.items) result.items.push_back(backingItem(item));
        return result;
    });
}

std::int64_t FakeCloudBacking::cursor() {
    // Reads the current change cursor from the account record.
    return guarded([&] { return m_service->api.account().cursor; });
}

BackingItem FakeCloudBacking::putFile(const std::optional<std::string>& parentId,
                                      const std::string& name, const std::string& bytes) {
    // Adds the file straight into the fake service, outside guarded, so any exception it throws
    // passes through unchanged.
    return backingItem(m_service->cloud.addFile(parentId, name, bytes));
}

BackingItem FakeCloudBacking::putFolder(const std::optional<std::string>& parentId,
                                        const std::string& name) {
    return backingItem(m_service->cloud.addFolder(parentId, name));
}

// Uploads over the item with its current parent and name, no base version and OnConflict::fail, so
// only the contents change.
BackingItem FakeCloudBacking::replace(const std::string& id, const std::string& bytes) {
    // Another device's upload of new contents.
    char path[] = "/tmp/tidora-fake-replace-XXXXXX";
    // mkstemp makes a unique file; only its name is needed, so the descriptor is closed at once
    // and the file is reopened as a stream.
    const int fd = ::mkstemp(path);
    if (fd < 0) throw BackingError("unreadable");
    ::close(fd);
    std::ofstream(path, std::ios::binary) << bytes;
    const CloudItem current = m_service->api.item(id);
    BackingItem replaced =
        upload(path, current.parentId, current.name, id, std::nullopt, OnConflict::fail);
    ::unlink(path);
    return replaced;
}

// Reads the stored contents from the fake service directly, not over HTTP.
std::string FakeCloudBacking::bytes(const std::string& id) { return m_service->cloud.contents(id); }

std::optional<BackingItem> FakeCloudBacking::find(const std::optional<std::string>& parentId,
                                                  const std::string& name) {
    // Returns the first child whose name is exactly equal, in the order the fake service lists
    // them.
    for (const CloudItem& item : m_service->cloud.childrenOf(parentId)) {
        if (item.name == name) return backingItem(item);
    }
    return std::nullopt;
}

}  // namespace tidora::FileProvider::testing
