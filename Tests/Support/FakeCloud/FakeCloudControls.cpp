// FakeCloud's knobs, its store as tests seed and read it, and its request log.

#include <algorithm>
#include <fstream>

#include "BMCloud/CloudTransfers.h"
#include "FakeCloud/FakeCloud.h"
#include "FakeCloud/FakeCloudService.h"

namespace tidora::testing {

namespace fs = std::filesystem;

// ---- the public face -------------------------------------------------------------------------

FakeCloud::FakeCloud() : m_service(std::make_unique<Service>()) {}
FakeCloud::~FakeCloud() = default;

std::string FakeCloud::baseURL() const {
    return "http://127.0.0.1:" + std::to_string(m_service->port);
}

// Appends count copies of the answer to that endpoint's queue, after any answers already queued; a
// count of zero or less adds nothing.
void FakeCloud::queue(const std::string& endpoint, const FakeAnswer& answer, int count) {
    std::lock_guard lock(m_service->mutex);
    for (int i = 0; i < count; ++i) m_service->answers[endpoint].push_back(answer);
}

// Replaces any gate already held for this endpoint, so only the newest gate is stored. The service
// map and the caller share the returned gate.
std::shared_ptr<FakeGate> FakeCloud::hold(const std::string& endpoint) {
    auto gate = std::make_shared<FakeGate>();
    std::lock_guard lock(m_service->mutex);
    m_service->gates[endpoint] = gate;
    return gate;
}

// Holds add up rather than replace one another, so several byte thresholds can be set on one
// endpoint.
std::shared_ptr<FakeGate> FakeCloud::holdBodyAfter(const std::string& endpoint,
                                                   std::int64_t bytes) {
    auto gate = std::make_shared<FakeGate>();
    std::lock_guard lock(m_service->mutex);
    m_service->bodyHolds[endpoint].push_back({bytes, gate});
    return gate;
}

// A single hook is kept; a later call replaces the earlier one.
void FakeCloud::onPart(std::function<void(std::int64_t)> hook) {
    std::lock_guard lock(m_service->mutex);
    m_service->partHook = std::move(hook);
}

// Queues count lies. complete() takes one from the front for each upload that passes all its
// checks.
void FakeCloud::lieAtCompletion(const FakeCompletionLie& lie, int count) {
    std::lock_guard lock(m_service->mutex);
    for (int i = 0; i < count; ++i) m_service->completionLies.push_back(lie);
}

// With nullopt, /v1/auth/start stops handing back devCode, but the last code stays stored, and
// /v1/auth/verify still checks against it.
void FakeCloud::setDevCode(std::optional<std::string> code) {
    std::lock_guard lock(m_service->mutex);
    m_service->handBackCode = code.has_value();
    if (code) m_service->code = *code;
}

// Each non-trash children listing pops one queued entry and sends it as nextOffset in place of the
// computed one. A queued nullopt takes nextOffset out of that page.
void FakeCloud::queueNextOffsets(const std::vector<std::optional<std::int64_t>>& offsets) {
    std::lock_guard lock(m_service->mutex);
    m_service->nextOffsets.insert(m_service->nextOffsets.end(), offsets.begin(), offsets.end());
}

// Caps the part URLs that startUpload lists. With 2 and an upload of 5 parts, only parts 1 and 2
// come back, and the client must ask /parts for the rest. nullopt lists them all.
void FakeCloud::setListedParts(std::optional<std::int64_t> count) {
    std::lock_guard lock(m_service->mutex);
    m_service->listedParts = count;
}

// Uploads larger than this go multipart. For example, 10 bytes with a part size of 4 makes 3
// parts.
void FakeCloud::setPartSize(std::int64_t bytes) {
    std::lock_guard lock(m_service->mutex);
    m_service->partSize = bytes;
}

// startUpload refuses an upload only when used bytes plus its size exceed this, so filling the
// quota exactly still fits.
void FakeCloud::setQuota(std::int64_t bytes) {
    std::lock_guard lock(m_service->mutex);
    m_service->quota = bytes;
}

// The counter is shared with item, upload and signature ids, so token numbers are unique but not
// consecutive.
std::string FakeCloud::issueToken() {
    std::lock_guard lock(m_service->mutex);
    const std::string token = "token-" + std::to_string(++m_service->counter);
    m_service->tokens.insert(token);
    return token;
}

// Requests that later carry this token get 401.
void FakeCloud::revoke(const std::string& token) {
    std::lock_guard lock(m_service->mutex);
    m_service->tokens.erase(token);
}

// Goes through insert, which assigns the id, createdAt, version 1 and a fresh seq. No name clash
// is checked, so seeding can create duplicate names.
CloudItem FakeCloud::addFolder(const std::optional<std::string>& parentID, const std::string& name,
                               std::int64_t mtime) {
    std::lock_guard lock(m_service->mutex);
    CloudItem item;
    item.parentId = parentID;
    item.name = name;
    item.kind = CloudItem::Kind::folder;
    item.mtime = mtime;
    return m_service->insert(std::move(item));
}

// The blob is written to a file named by the new id, and the hash is then taken from that file on
// disk, so the stored sha256 matches what downloads serve.
CloudItem FakeCloud::addFile(const std::optional<std::string>& parentID, const std::string& name,
                             const std::string& contents, std::optional<std::int64_t> mode,
                             std::int64_t mtime) {
    std::lock_guard lock(m_service->mutex);
    CloudItem item;
    item.parentId = parentID;
    item.name = name;
    item.size = static_cast<std::int64_t>(contents.size());
    item.mode = mode;
    item.mtime = mtime;
    CloudItem& stored = m_service->insert(std::move(item));
    const fs::path file = m_service->root / "blobs" / stored.id;
    std::ofstream(file, std::ios::binary) << contents;
    m_service->blobs[stored.id] = {file};
    stored.sha256 = CloudTransfers::sha256(file.string());
    return stored;
}

// The source is hashed before the lock is taken, so the slow read does not block the service.
// mtime is left at its default.
CloudItem FakeCloud::addFileCopy(const std::optional<std::string>& parentID,
                                 const std::string& name, const std::filesystem::path& source) {
    const std::string sha = CloudTransfers::sha256(source.string());
    std::lock_guard lock(m_service->mutex);
    CloudItem item;
    item.parentId = parentID;
    item.name = name;
    item.size = static_cast<std::int64_t>(fs::file_size(source));
    item.sha256 = sha;
    CloudItem& stored = m_service->insert(std::move(item));
    const fs::path file = m_service->root / "blobs" / stored.id;
    fs::copy_file(source, file);
    m_service->blobs[stored.id] = {file};
    return stored;
}

// at() throws for an unknown id. The new bytes go to a fresh file with a counter suffix, so the
// old blob file stays on disk. The version and seq are bumped so the change feed reports the item.
CloudItem FakeCloud::replaceFile(const std::string& id, const std::string& contents) {
    std::lock_guard lock(m_service->mutex);
    CloudItem& item = m_service->items.at(id);
    const fs::path file =
        m_service->root / "blobs" / (id + "-" + std::to_string(++m_service->counter));
    std::ofstream(file, std::ios::binary) << contents;
    m_service->blobs[id] = {file};
    item.size = static_cast<std::int64_t>(contents.size());
    item.sha256 = CloudTransfers::sha256(file.string());
    ++item.version;
    m_service->touch(item);
    return item;
}

// When false, complete() deletes the uploaded parts and drops the item's blob entry.
void FakeCloud::setKeepContents(bool keep) {
    std::lock_guard lock(m_service->mutex);
    m_service->keepContents = keep;
}

// Only uploads strictly larger than this lose their contents.
void FakeCloud::setDropContentsAbove(std::int64_t bytes) {
    std::lock_guard lock(m_service->mutex);
    m_service->dropContentsAbove = bytes;
}

// Returns a copy, and it includes items in the trash.
std::optional<CloudItem> FakeCloud::item(const std::string& id) const {
    std::lock_guard lock(m_service->mutex);
    const auto found = m_service->items.find(id);
    if (found == m_service->items.end()) return std::nullopt;
    return found->second;
}

// Items in the trash are left out, and names are sorted by byte value, the same order the children
// endpoint uses.
std::vector<CloudItem> FakeCloud::childrenOf(const std::optional<std::string>& parentID) const {
    std::lock_guard lock(m_service->mutex);
    std::vector<CloudItem> found;
    for (const auto& [id, item] : m_service->items) {
        if (item.parentId == parentID && !item.deleted) found.push_back(item);
    }
    std::sort(found.begin(), found.end(),
              [](const auto& a, const auto& b) { return a.name < b.name; });
    return found;
}

// The file list is copied under the lock and read outside it. An unknown id, or an item whose
// contents were dropped, gives an empty string, the same as an empty file.
std::string FakeCloud::contents(const std::string& id) const {
    std::vector<fs::path> files;
    {
        std::lock_guard lock(m_service->mutex);
        const auto found = m_service->blobs.find(id);
        if (found == m_service->blobs.end()) return {};
        files = found->second;
    }
    std::string bytes;
    // Multipart uploads are stored as one file per part, so they are joined in order.
    for (const auto& file : files) {
        std::ifstream in(file, std::ios::binary);
        bytes.append(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    }
    return bytes;
}

std::size_t FakeCloud::openUploads() const {
    std::lock_guard lock(m_service->mutex);
    return m_service->uploads.size();
}

// Counts DELETE /v1/uploads calls; the counter is never reset.
std::size_t FakeCloud::abortedUploads() const {
    std::lock_guard lock(m_service->mutex);
    return m_service->aborted;
}

std::vector<FakeRequest> FakeCloud::requests() const {
    std::lock_guard lock(m_service->mutex);
    return m_service->log;
}

std::vector<FakeRequest> FakeCloud::requests(const std::string& endpoint) const {
    std::lock_guard lock(m_service->mutex);
    std::vector<FakeRequest> found;
    for (const auto& request : m_service->log) {
        if (request.endpoint == endpoint) found.push_back(request);
    }
    return found;
}

// Returns early once the count is reached. It returns the count at that moment, which may be below
// count if the limit ran out.
std::size_t FakeCloud::waitForRequests(const std::string& endpoint, std::size_t count,
                                       std::chrono::milliseconds limit) const {
    std::unique_lock lock(m_service->mutex);
    const auto held = [&] {
        return static_cast<std::size_t>(
            std::count_if(m_service->log.begin(), m_service->log.end(),
                          [&](const FakeRequest& r) { return r.endpoint == endpoint; }));
    };
    m_service->logged.wait_for(lock, limit, [&] { return held() >= count; });
    return held();
}

// Also resets what waitForRequests counts, since it counts this log.
void FakeCloud::clearRequests() {
    std::lock_guard lock(m_service->mutex);
    m_service->log.clear();
}

// Atomic counters, read without the mutex.
int FakeCloud::putsInFlight() const { return m_service->inFlight.load(); }
int FakeCloud::maxPutsInFlight() const { return m_service->maxInFlight.load(); }

}  // namespace tidora::testing
