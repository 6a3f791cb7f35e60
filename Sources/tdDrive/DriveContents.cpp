// Fetching a file's contents: the item read, then its bytes received into a new file of the
// extension's naming, in order, while the host may already read the part that has arrived.

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>

#include "BMCoding/BackgroundDigest.h"
#include "BMCoding/Unicode.h"
#include "BMCoding/UUID.h"
#include "BMPlatform/Directory.h"
#include "BMPlatform/SystemError.h"
#include "tdDrive/DriveItem.h"
#include "tdDrive/TdDriveExtension.h"

namespace tidora::drive {

using FileProvider::ErrorCode;
using FileProvider::ProgressPointer;

namespace {

// A target of this call's own that is removed unless it was handed over.
class OwnedTarget {
public:
    explicit OwnedTarget(std::filesystem::path path) : m_path(std::move(path)) {}
    ~OwnedTarget() {
        if (!m_path.empty()) ::unlink(m_path.c_str());
    }
    OwnedTarget(const OwnedTarget&) = delete;
    OwnedTarget& operator=(const OwnedTarget&) = delete;
    // Clearing the path makes the destructor leave the file for the caller; receive calls this
    // only after every check has passed.
    void release() { m_path.clear(); }

private:
    std::filesystem::path m_path;
};

}  // namespace

// Asks for a download URL and then streams the body through the HTTP session into the descriptor,
// capped at the announced size. It then checks the status, the byte count and the SHA-256, and
// only after that sets the mode, closes the file and stamps the dates. Any throw before the end
// lets OwnedTarget unlink the partial file.
void TdDriveExtension::receive(const CloudAPI& api, const CloudItem& item,
                               const std::filesystem::path& target,
                               const ProgressPointer& progress) {
    const CloudDownload answer = api.download(item.id);
    // The URL is refused before any file is created, so there is nothing to remove.
    if (!HttpSession::isAllowedAddress(answer.url))
        throw CloudError("invalid_response", "Bad download URL");
    const auto writeFailed = [&](const std::string& reason) {
        return CloudError("write_failed", "Could not write " + target.string() + ": " + reason);
    };
    // A step run again after a 401 starts the same target from its first byte.
    Directory::UniqueFd fd(
        ::open(target.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC | O_NOFOLLOW, 0600));
    if (!fd.valid()) throw writeFailed(errnoText(errno));
    OwnedTarget owned(target);
    // A negative announced size becomes 0, and that value serves both as the byte cap and as the
    // count checked afterwards.
    const std::int64_t size = std::max<std::int64_t>(answer.size, 0);
    progress->setReceivedFile(target, 0);
    // Hashed beside the receiving, on a thread of its own, as the bytes reach the file; the host
    // hears of them then, once they are in the file.
    BackgroundDigest digest(Digest::sha256());
    std::int64_t received = 0;
    HttpResponse response;
    try {
        const HttpRequest request{
            .method = "GET", .url = answer.url, .headers = {}, .body = std::nullopt};
        const HttpSession::FileTarget into{
            .fd = fd.get(),
            .maxBytes = size,
            .written =
                [&](std::int64_t written) {
                    // Completed units are measured against item.size, not against the download
                    // answer's size.
                    progress->setCompletedUnitCount(transferUnits(written, item.size));
                },
            .tap =
                [&](std::string& block) {
                    received += static_cast<std::int64_t>(block.size());
                    digest.take(block);
                    progress->setReceivedFile(target, received);
                }};
        response = api.session()->get(request, into, api.cancellation());
    } catch (const HttpError& error) {
        throw CloudTransfers::downloadFailure(error, size, target.string());
    }
    if (response.status < 200 || response.status > 299) {
        throw CloudError("download_failed",
                         "Storage answered HTTP " + std::to_string(response.status));
    }
    // Even a 2xx answer fails on a count mismatch, for example 900 bytes received of 1,000
    // announced.
    if (received != size) {
        throw CloudError("integrity", "Downloaded " + std::to_string(received) +
                                          " bytes, expected " + std::to_string(size));
    }
    // The download answer's checksum takes precedence over the item's. With neither, no checksum
    // check happens, and the expected value is lowercased before it is compared.
    const std::optional<std::string> expected = answer.sha256 ? answer.sha256 : item.sha256;
    if (expected && Unicode::lowercased(*expected) != digest.hex()) {
        throw CloudError("integrity", "The downloaded file does not match its checksum");
    }
    // Only the bits under 0777 are applied, so setuid, setgid and sticky are masked off.
    if (item.mode) ::fchmod(fd.get(), static_cast<mode_t>(*item.mode & 0777));
    // close is checked because a write error can surface there. release hands the descriptor over
    // so UniqueFd does not close it a second time.
    if (::close(fd.release()) != 0) throw writeFailed(errnoText(errno));
    CloudTransfers::setDates(target.string(), item.mtime);
    owned.release();
}

// Reads the item and refuses folders and deleted items as noSuchItem. It then downloads into a
// fresh UUID-named file in the temporary directory and calls completion once, with the path and
// item or with the error providerError makes.
ProgressPointer TdDriveExtension::fetchContents(const FileProvider::ItemIdentifier& identifier,
                                                const std::optional<FileProvider::ItemVersion>&,
                                                const FileProvider::Request&,
                                                ContentsHandler completion) {
    return work(100, [this, identifier, completion = std::move(completion)](
                         const ProgressPointer& progress, const Cancellation& cancellation) {
        std::optional<std::filesystem::path> handedOver;
        FileProvider::ItemPointer fetched;
        std::optional<FileProvider::Error> error;
        try {
            const CloudItem item = readItem(identifier, cancellation);
            if (item.isFolder() || item.deleted)
                throw FileProvider::Error::fileProvider(ErrorCode::noSuchItem);
            const std::filesystem::path target = temporaryDirectory() / UUID::random().uuidString();
            m_session->run(cancellation,
                           [&](const CloudAPI& api) { receive(api, item, target, progress); });
            // Progress is set to full only after receive returns, because the units written along
            // the way follow item.size.
            progress->setCompletedUnitCount(100);
            handedOver = target;
            fetched = DriveItem::make(item);
        } catch (...) {
            error = providerError(std::current_exception());
        }
        completion(std::move(handedOver), std::move(fetched), std::move(error));
    });
}

}  // namespace tidora::drive
