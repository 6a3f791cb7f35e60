// Downloads: one file fetched into a temporary file, verified and placed; a folder tree restored
// into a hidden staging folder that is moved into place whole.

#include "BMCloud/CloudTransfers.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>
#include <utility>

#include "BMCoding/BackgroundDigest.h"
#include "BMCoding/PathText.h"
#include "BMCoding/UUID.h"
#include "BMPlatform/Directory.h"
#include "BMPlatform/SafeMove.h"
#include "BMPlatform/SystemError.h"

namespace tidora {

namespace {

// A file of this call's own that is removed unless it was handed on.
class OwnedFile {
public:
    explicit OwnedFile(std::string path) : m_path(std::move(path)) {}
    ~OwnedFile() {
        if (!m_path.empty()) (void)::unlink(m_path.c_str());
    }
    OwnedFile(const OwnedFile&) = delete;
    OwnedFile& operator=(const OwnedFile&) = delete;
    const std::string& path() const { return m_path; }
    // The file is someone else's now (or already gone).
    std::string release() { return std::exchange(m_path, {}); }

private:
    std::string m_path;
};

// The temporary file of a download lies in the nearest existing folder on the way to the
// destination, so that placing it is a rename, not a copy.
std::string temporaryFolderFor(const std::string& destination) {
    std::string folder(PathText::parent(destination));
    while (!Directory::isFolder(folder) && folder != "/" && folder != ".")
        folder = std::string(PathText::parent(folder));
    return folder;
}

// A staging folder owned by a folder restore: removed with everything in it, links not followed,
// unless it was moved into place.
class OwnedTree {
public:
    explicit OwnedTree(std::string path) : m_path(std::move(path)) {}
    ~OwnedTree() {
        if (m_path.empty()) return;
        std::error_code ignored;
        std::filesystem::remove_all(m_path, ignored);
    }
    OwnedTree(const OwnedTree&) = delete;
    OwnedTree& operator=(const OwnedTree&) = delete;
    void release() { m_path.clear(); }

private:
    std::string m_path;
};

bool isInvalidChildName(const std::string& name) {
    return name.empty() || name == "." || name == ".." || name.find('/') != std::string::npos ||
           name.find('\0') != std::string::npos;
}

}  // namespace

CloudTransfers CloudTransfers::announcingStaging(StagingNotice notice) const {
    CloudTransfers engine = *this;
    engine.m_staging = std::move(notice);
    return engine;
}

void CloudTransfers::announceStaging(const std::string& staging, const std::string& to) const {
    if (!m_staging) return;
    try {
        m_staging(staging);
    } catch (const std::exception& error) {
        throw CloudError("write_failed", "Could not write " + to + ": " + error.what());
    }
}

CloudError CloudTransfers::downloadFailure(const HttpError& error, std::int64_t size,
                                           const std::string& to) {
    switch (error.kind()) {
    case HttpError::Kind::badAddress: return CloudError("invalid_response", "Bad download URL");
    case HttpError::Kind::notHttp: return CloudError("download_failed", "Storage answered HTTP 0");
    // More bytes than announced: the file cannot be what the service described.
    case HttpError::Kind::tooLarge:
        return CloudError("integrity", "Downloaded more than " + std::to_string(size) +
                                           " bytes, expected " + std::to_string(size));
    case HttpError::Kind::localFile:
        return CloudError("write_failed", "Could not write " + to + ": " + error.description());
    case HttpError::Kind::tooSlow:
        return CloudError("network", "The download from tdDrive stalled: " + error.description());
    default: return CloudError::network(error.description());
    }
}

void CloudTransfers::download(const CloudItem& item, const std::string& to,
                              const TransferProgressCallback& progress) const {
    const CloudDownload answer = m_api.download(item.id);
    if (!HttpSession::isAllowedAddress(answer.url))
        throw CloudError("invalid_response", "Bad download URL");

    const std::string temporaryPath =
        PathText::child(temporaryFolderFor(to), ".tidora-download-" + UUID::random().uuidString());
    announceStaging(temporaryPath, to);
    Directory::UniqueFd fd(
        ::open(temporaryPath.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0666));
    if (!fd.valid())
        throw CloudError("write_failed", "Could not write " + to + ": " + errnoText(errno));
    OwnedFile temporary(temporaryPath);

    const ReceiveProgress receiver(progress);
    const std::int64_t size = answer.size;
    // The bytes are hashed as they are written, beside the receiving, which spares reading the
    // file a second time; each written block goes to the hash as it is, without a copy.
    BackgroundDigest digest(Digest::sha256());
    HttpResponse response;
    try {
        const HttpRequest request{
            .method = "GET", .url = answer.url, .headers = {}, .body = std::nullopt};
        const HttpSession::FileTarget target{
            .fd = fd.get(),
            .maxBytes = std::max<std::int64_t>(size, 0),
            .written = [&](std::int64_t written) { receiver.didWriteData(written); },
            .tap = [&](std::string& block) { digest.take(block); }};
        response = m_session->get(request, target, m_api.cancellation());
    } catch (const HttpError& error) {
        throw downloadFailure(error, size, to);
    }
    if (::close(fd.release()) != 0)
        throw CloudError("write_failed", "Could not write " + to + ": " + errnoText(errno));
    if (response.status < 200 || response.status > 299) {
        throw CloudError("download_failed",
                         "Storage answered HTTP " + std::to_string(response.status));
    }
    // verify and place remove the file themselves when they fail.
    const std::string path = temporary.release();
    verifyDigest(path, size, answer.sha256 ? answer.sha256 : item.sha256, digest.hex());
    place(path, to, item);
}

void CloudTransfers::downloadTree(const CloudItem& folder, const std::string& to,
                                  const TransferProgressCallback& progress) const {
    const std::string staging =
        PathText::child(PathText::parent(to), ".tidora-restore-" + UUID::random().uuidString());
    announceStaging(staging, to);
    createDirectory(staging);
    OwnedTree owned(staging);
    // The files are fetched inside the staging folder, which goes as a whole: they are not told.
    CloudTransfers inside = *this;
    inside.m_staging = {};
    try {
        ByteCounter counter(progress);
        std::vector<std::pair<CloudItem, std::string>> work{{folder, staging}};
        while (!work.empty()) {
            auto [item, dir] = std::move(work.back());
            work.pop_back();
            for (const CloudItem& child : m_api.allChildren(item.id)) {
                if (isInvalidChildName(child.name)) {
                    throw CloudError("invalid_name", "The cloud folder contains an invalid name");
                }
                const std::string path = dir + "/" + child.name;
                if (child.isFolder()) {
                    createDirectory(path);
                    work.emplace_back(child, path);
                    continue;
                }
                const std::int64_t base = counter.total();
                inside.download(child, path, [&counter, base](std::int64_t written) {
                    counter.set(base + written);
                });
            }
            setDates(dir, item.mtime);
        }
        if (Directory::entryExists(to))
            throw CloudError("destination_exists", to + " appeared while restoring");
        try {
            SafeMove::move(staging, to);
        } catch (const FileOperationError& error) {
            // The name was taken between the look and the move; what took it is left alone.
            if (error.error() == EEXIST)
                throw CloudError("destination_exists", to + " appeared while restoring");
            throw CloudError("write_failed",
                             std::string(error.description()) + ": " + errnoText(error.error()));
        }
        owned.release();
    } catch (const CloudError&) {
        throw;
    } catch (const std::exception& error) {
        throw CloudError("write_failed", error.what());
    }
}

}  // namespace tidora
