#pragma once
// The transfer engine between the local disk and tdDrive: one file uploaded in verified parts
// with retries, a folder tree uploaded under a clash-free top folder, one file downloaded, verified
// and placed without overwriting, and a folder tree restored through a hidden staging folder. Also
// the file primitives these flows share (reading, hashing, checking, placing, dates, folders).
//
// A CloudTransfers is an immutable value built by each caller; every engine in the system uses
// concurrency 3 and retries 3 over the process's HttpSession. Its operations block the calling
// thread; a file upload runs its part PUTs on threads of its own, at most `concurrency` at once,
// and waits for all of them before it returns or fails. The API's Cancellation ends the flows: a
// running exchange within about a second, a retry wait at once. Progress callbacks are called on
// the threads that move the bytes, possibly several at once, never under a lock of the engine.
// Every failure is a CloudError; nothing is logged.

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "BMCloud/CloudAPI.h"
#include "BMCloud/Fingerprint.h"
#include "BMCloud/HttpSession.h"
#include "BMCloud/TransferProgress.h"

namespace tidora {

class BackgroundDigest;

// The message of a stored copy that is not what was sent; the local file is kept.
inline constexpr char kStoredCopyDiffers[] =
    "The cloud's copy does not match this file: kept on this computer";

class CloudTransfers {
public:
    struct FileUpload {
        // The local file; every access to it goes through this path.
        std::string fileURL;
        // None: the top level of the drive.
        std::optional<std::string> parentID;
        // The name in the cloud, and in the messages.
        std::string name;
        std::optional<CloudOrigin> origin;
        std::optional<std::string> replaceItemID;
        std::optional<std::int64_t> baseVersion;
        // "rename" or "fail", passed on unchanged.
        std::string onConflict;
        // The item's own modification time (milliseconds since 1970) and permission bits, when
        // the caller knows them better than the file it hands over (a copy made for the upload);
        // none: the file's own.
        std::optional<std::int64_t> mtime{};
        std::optional<std::int64_t> mode{};
        // The file's SHA-256 (lower-case hexadecimal) when the caller worked it out as the file was
        // written; none: it is read once more for it. The bytes sent are checked against it all
        // the same: a digest of other bytes fails the upload as a changed file.
        std::optional<std::string> sha256{};
    };

    struct TreeUpload {
        // The new top folder, as the service returned it.
        CloudItem folder;
        // The tree as it was before anything was sent.
        TreeFingerprint fingerprint;
    };

    // Waits between the attempts of a part; returns false when the cancellation ended the wait.
    using Sleeper =
        std::function<bool(std::chrono::seconds duration, const Cancellation& cancellation)>;

    // Told the path of a hidden staging entry a download is about to make (a file
    // ".tidora-download-<UUID>" near the destination, a folder ".tidora-restore-<UUID>" beside
    // it) before the entry exists, so that one left by a crash can be found and removed. A throw
    // fails the download ("write_failed") before anything is made.
    using StagingNotice = std::function<void(const std::string& path)>;

    // A concurrency below 1 becomes 1; retries are extra attempts per part (0: one attempt). The
    // sleeper defaults to a real wait that the cancellation cuts short.
    CloudTransfers(CloudAPI api, std::shared_ptr<const HttpSession> session, int concurrency,
                   int retries, Sleeper sleeper = {});

    // A copy whose downloads tell `notice` of their staging entries. The files a folder restore
    // fetches into its staging folder are inside it and are not told.
    CloudTransfers announcingStaging(StagingNotice notice) const;

    const CloudAPI& api() const { return m_api; }
    int concurrency() const { return m_concurrency; }
    int retries() const { return m_retries; }

    // ---- flows -------------------------------------------------------------------------------

    // Uploads one regular file and returns the stored item. The file is only read. Once the
    // upload session is open, every failure aborts it. The completion's answer must describe the
    // file sent (describesUpload), else "integrity" with kStoredCopyDiffers.
    CloudItem upload(const FileUpload& request,
                     const TransferProgressCallback& progress = {}) const;

    // Whether a stored item is the upload of `request`: a file, not deleted, of this size and
    // SHA-256 (either letter case), and the item the request named: the replaced item, or one in
    // the requested folder, under the requested name unless the service was free to rename it.
    static bool describesUpload(const CloudItem& stored, const FileUpload& request,
                                std::int64_t size, const std::string& sha256);

    // Copies a local folder into a new cloud folder, one entry at a time. What was created before
    // a failure stays on the service. Refuses links, special files and names that are not UTF-8
    // before anything is created.
    TreeUpload uploadTree(const std::string& at, const std::optional<std::string>& parentID,
                          const std::string& name, const std::optional<CloudOrigin>& origin,
                          const TransferProgressCallback& progress = {}) const;

    // Creates a folder as `name`, then "name 2" up to "name 100" while the service answers
    // "name_conflict"; the returned item carries the name used.
    CloudItem createFolderAvoidingClash(const std::optional<std::string>& parentID,
                                        const std::string& name, std::int64_t mtime,
                                        const std::optional<CloudOrigin>& origin) const;

    // Fetches one cloud file to `to` (missing parent folders are made), verified by size and
    // digest; never replaces anything, and leaves nothing behind on failure.
    void download(const CloudItem& item, const std::string& to,
                  const TransferProgressCallback& progress = {}) const;

    // Restores a cloud folder to `to`, whose parent must exist, through a hidden staging folder
    // beside it that is moved into place only when the whole tree has arrived; a failure leaves
    // nothing behind and never touches what lies at `to`.
    void downloadTree(const CloudItem& folder, const std::string& to,
                      const TransferProgressCallback& progress = {}) const;

    // ---- file primitives (blocking, on the caller's thread) ----------------------------------

    // Up to count bytes from the descriptor's position, fewer only at end of file; none for a
    // count below 1. Throws "unreadable" ("Read failed: <reason>").
    static std::string read(int fd, std::int64_t count);
    // The file's SHA-256 in lower-case hexadecimal, read 8 MiB at a time. Throws "unreadable".
    static std::string sha256(const std::string& path);
    // Checks a downloaded file's size and, when one is given, its digest (either letter case);
    // removes the file and throws "integrity" on a mismatch.
    static void verify(const std::string& path, std::int64_t size,
                       const std::optional<std::string>& sha256);
    // Moves a verified temporary file to the destination, never replacing anything, then gives it
    // the item's permission bits (mode AND 0777) and modification time. Throws
    // "destination_exists" or "write_failed"; the temporary file is gone after every failure.
    static void place(const std::string& temporary, const std::string& destination,
                      const CloudItem& item);
    // The cloud error a GET of `size` announced bytes into a file for `to` failed with.
    static CloudError downloadFailure(const HttpError& error, std::int64_t size,
                                      const std::string& to);
    // Sets the modification time to mtime milliseconds since 1970 (a link itself, never its
    // target); never fails.
    static void setDates(const std::string& path, std::int64_t mtime);
    // Creates exactly one folder. Throws "write_failed" ("Could not create <path>: <reason>").
    static void createDirectory(const std::string& path);

private:
    struct PartJob;
    struct ReadPart;

    // Tells the staging notice, when there is one, of a staging entry of the download to `to`.
    void announceStaging(const std::string& staging, const std::string& to) const;
    // verify() with the file's digest already known (taken as it was written), or computed.
    static void verifyDigest(const std::string& path, std::int64_t size,
                             const std::optional<std::string>& sha256,
                             const std::optional<std::string>& digestOfFile);
    // read() into a buffer kept between calls (it only grows): the bytes read, viewed in it.
    static std::string_view readInto(int fd, std::string& buffer, std::int64_t count);
    // Reads the next `planned` bytes of `fd` (fewer when the file ends early) for one part of an
    // upload, feeding them to the whole file's digest and to the part's own.
    static ReadPart readPart(int fd, std::int64_t planned, std::string& buffer,
                             BackgroundDigest& whole);

    std::vector<CloudAPI::CompletedPart> sendParts(const std::string& path, std::int64_t size,
                                                   const std::string& expectedSHA,
                                                   const CloudUploadSession& upload,
                                                   const TransferProgressCallback& progress) const;
    CloudAPI::CompletedPart putPart(const PartJob& job, const CloudAPI& api,
                                    const std::shared_ptr<ByteCounter>& counter) const;

    CloudAPI m_api;
    std::shared_ptr<const HttpSession> m_session;
    int m_concurrency;
    int m_retries;
    Sleeper m_sleeper;
    StagingNotice m_staging;
};

}  // namespace tidora
