#pragma once
// The principal class of the drive extension: the File Provider replicated extension the host
// makes once per domain. Lookups of the root, the trash and the working set, and refusals decided
// from the request alone, are answered on the calling thread; every other request runs as one job
// on the extension's workers (the work wrapper) and calls its completion handler exactly once from
// there. Its units: lookup here, contents in DriveContents.cpp, creation in DriveCreate.cpp,
// modification in DriveModify.cpp, deletion in DriveDelete.cpp.
//
// Thread-safe: the host calls it from threads of its own. The destructor runs the jobs still
// queued and joins the workers; enumerators it made that outlive it run their jobs at once on the
// calling thread, already cancelled.

#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "BMCloud/Cancellation.h"
#include "BMCloud/CloudAPI.h"
#include "BMCloud/CloudTransfers.h"
#include "BMCloud/TransferProgress.h"
#include "FileProvider/Domain.h"
#include "FileProvider/Manager.h"
#include "FileProvider/ReplicatedExtension.h"
#include "tdDrive/DriveSession.h"
#include "tdDrive/DriveWorkers.h"

namespace tidora::drive {

class TdDriveExtension final : public FileProvider::ReplicatedExtension {
public:
    // Where the domain's manager is looked for (the temporary folder of a fetch).
    using ManagerEnvironment = std::function<FileProvider::Manager::Environment()>;

    // Makes no agent or network call.
    TdDriveExtension(
        FileProvider::Domain domain, std::shared_ptr<DriveSession> session,
        ManagerEnvironment managerEnvironment = FileProvider::Manager::Environment::current,
        int workerThreads = DriveWorkers::defaultThreads);
    ~TdDriveExtension() override;

    // Does nothing: running operations go on.
    void invalidate() override;

    FileProvider::ProgressPointer item(const FileProvider::ItemIdentifier& identifier,
                                       const FileProvider::Request& request,
                                       ItemHandler completion) override;
    FileProvider::ProgressPointer fetchContents(
        const FileProvider::ItemIdentifier& identifier,
        const std::optional<FileProvider::ItemVersion>& version,
        const FileProvider::Request& request, ContentsHandler completion) override;
    FileProvider::ProgressPointer createItem(FileProvider::ItemPointer itemTemplate,
                                             FileProvider::ItemFields fields,
                                             const std::optional<std::filesystem::path>& contents,
                                             FileProvider::CreateItemOptions options,
                                             const FileProvider::Request& request,
                                             ChangeHandler completion) override;
    FileProvider::ProgressPointer modifyItem(FileProvider::ItemPointer item,
                                             const FileProvider::ItemVersion& baseVersion,
                                             FileProvider::ItemFields changedFields,
                                             const std::optional<std::filesystem::path>& contents,
                                             FileProvider::ModifyItemOptions options,
                                             const FileProvider::Request& request,
                                             ChangeHandler completion) override;
    FileProvider::ProgressPointer deleteItem(const FileProvider::ItemIdentifier& identifier,
                                             const FileProvider::ItemVersion& baseVersion,
                                             FileProvider::DeleteItemOptions options,
                                             const FileProvider::Request& request,
                                             DeletionHandler completion) override;
    // Never fails: every container gets an enumerator sharing the session and the workers.
    FileProvider::EnumeratorPointer enumerator(const FileProvider::ItemIdentifier& container,
                                               const FileProvider::Request& request) override;

    // The transfer progress rule: min(99, bytes × 100 ÷ max(1, size)), saturating; 100 is set only
    // on success, by the operation.
    static std::int64_t transferUnits(std::int64_t bytes, std::int64_t size);

    // ---- creation, modification (DriveCreate.cpp, DriveModify.cpp) ---------------------------

    // Names kept off the cloud, compared exactly (letter case included): ".DS_Store", ".localized",
    // and those beginning with "._" or ".~lock." or ending with ".icloud".
    static bool isLocalOnly(std::string_view name);
    // The size of the file (the entry itself: a link is not followed); 0 when it cannot be read.
    static std::int64_t size(const std::filesystem::path& file);
    // The item's content modification date in milliseconds since 1970, halves rounded away from
    // zero; none when the item gives no date.
    static std::optional<std::int64_t> modificationTime(const FileProvider::Item& item);
    // The permission bits a file with these flags is stored with. `stored` (the service's bits of
    // the item) is kept as it is when its owner-execute bit already says what the flags say;
    // otherwise the execute bits follow the flags (set for the owner and for each class that may
    // read, or all cleared). Without stored bits: rw-r--r-- or rwxr-xr-x, as the mount shows
    // files, without the write bit when the flags lack it.
    static std::int64_t permissions(FileProvider::FileSystemFlags flags,
                                    std::optional<std::int64_t> stored);
    // Renames and moves the item (parent none: the top level) to `name`, then "<stem> 2.<ext>" up
    // to "<stem> 50.<ext>" while the service answers "name_conflict"; after 50 tries throws
    // FileProvider filenameCollision. Any other CloudError is thrown unchanged. Blocking.
    static CloudItem move(const CloudAPI& api, const std::string& id, const std::string& name,
                          const std::optional<std::string>& parent);
    // "<stem> (conflict on <device>).<ext>"; without ".<ext>" for a name without an extension.
    static std::string conflictName(const std::string& name, const std::string& device);

private:
    // What a job is given: its progress and the cancellation its progress's handler sets.
    using Body = std::function<void(const FileProvider::ProgressPointer& progress,
                                    const Cancellation& cancellation)>;

    // The operation wrapper: a progress of `units`, whose cancellation cancels the job, and one job
    // on the workers running `body`. The body calls the completion handler exactly once and must
    // not throw.
    FileProvider::ProgressPointer work(std::int64_t units, Body body);

    // The transfer engine of one step: the step's client (bound to the job's cancellation by
    // DriveSession::run) and its HTTP session, concurrency 3, retries 3.
    static CloudTransfers transfers(const CloudAPI& api);
    // A callback applying the transfer progress rule to `progress` for a file of `size` bytes.
    static TransferProgressCallback transferProgress(const FileProvider::ProgressPointer& progress,
                                                     std::int64_t size);
    // One file upload as one cloud step, moving `progress` by the transfer progress rule for a file
    // of `size` bytes. Throws what the step throws.
    CloudItem upload(const CloudTransfers::FileUpload& request, std::int64_t size,
                     const FileProvider::ProgressPointer& progress,
                     const Cancellation& cancellation);

    // Fetches the file into `target` (made here; a second run starts it again) in order from its
    // first byte, telling `progress` the file and how many bytes it holds so far, so that the host
    // reads what has arrived while the rest still comes; then checks the size and the SHA-256
    // (hashed as the bytes arrive) and gives the file the item's mode and modification time.
    // Throws CloudError, the target removed.
    static void receive(const CloudAPI& api, const CloudItem& item,
                        const std::filesystem::path& target,
                        const FileProvider::ProgressPointer& progress);

    // The cloud item of an identifier, read as one cloud step.
    CloudItem readItem(const FileProvider::ItemIdentifier& identifier,
                       const Cancellation& cancellation);

    // The domain's temporary folder, else the process's.
    std::filesystem::path temporaryDirectory() const;

    const FileProvider::Domain m_domain;
    const std::shared_ptr<DriveSession> m_session;
    const ManagerEnvironment m_managerEnvironment;
    // Shared with the enumerators, which may outlive the extension.
    const std::shared_ptr<DriveWorkers> m_workers;
};

}  // namespace tidora::drive
