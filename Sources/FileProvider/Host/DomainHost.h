#pragma once
// The host of one domain: it keeps the replica, answers the mount's file-system calls from it, and
// carries local changes to the extension and the extension's changes into the replica.
//
//   - Reading: a folder that was never listed is enumerated (all pages) before it is read; opening
//     a file without local bytes fetches them, and reads it from the fetch's file as soon as the
//     extension names it (a read waits only for its own bytes, and fails when the fetch fails).
//   - Writing: every change applies to the replica at once and queues one operation per item, taken
//     in the order the changes were made, with a creation after its parent's, a change into a name
//     after the work that frees that name, and a folder's deletion after everything inside it. New
//     bytes of a file a program still holds open wait `settleDelay` after their last write, so
//     that a file written in many calls goes out once; once the last writer has closed it, they
//     wait only `closedDelay`, the moment in which a program renames what it has just written,
//     and, while programs keep closing files they wrote, for a pause in that work (at most
//     `busyWait` longer).
//     A file renamed over another (an editor's or rsync's save) takes over the
//     replaced item's identity: the document keeps its identifier and gets one new version, and
//     nothing goes to the service's Recently deleted for it. fsync makes the bytes durable in the
//     replica and never waits for the upload.
//   - Answers apply back (the name the service chose, a request to fetch the contents again, an
//     identifier that merges with one the replica holds). A failure the extension reports as the
//     service being out of reach, or a call given up after 120 s without progress, is retried
//     with growing pauses; any other failure keeps the change until the next signal.
//   - At start and on each signal the working set's changes are read from the stored anchor until
//     no more come. Local bytes not yet uploaded are never overwritten by a remote change (their
//     upload meets the extension's conflict handling), and an item deleted remotely while it holds
//     such bytes is created again.
//
// Threading: every public call may come from any thread, and several at once. The file-system calls
// may block while the extension works (a listing, a fetch); they never hold the host's
// lock while an extension call runs. A worker thread sends the queued operations and the sync
// requests and gives up calls that show no progress; its time is the TimerClock of the setup.

#include <sys/types.h>

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <shared_mutex>
#include <stop_token>
#include <string>
#include <string_view>
#include <thread>
#include <unordered_map>
#include <vector>

#include "BMPlatform/Directory.h"
#include "BMPlatform/Logger.h"
#include "BMPlatform/RepeatingTimer.h"
#include "FileProvider/Domain.h"
#include "FileProvider/Host/CallBook.h"
#include "FileProvider/Host/ErrnoOr.h"
#include "FileProvider/Host/Node.h"
#include "FileProvider/Host/Replica.h"
#include "FileProvider/ReplicatedExtension.h"

namespace tidora::FileProvider {

struct Attributes {
    NodeId node = 0;
    NodeKind kind = NodeKind::file;
    std::int64_t size = 0;
    // Nanoseconds since 1970.
    std::int64_t modified = 0;
    std::int64_t created = 0;
    // Permission bits: 0755 for folders, a file's own mode (as the program set it) otherwise.
    mode_t permissions = 0644;
};

struct DirectoryEntry {
    std::string name;
    Attributes attributes;
};

enum class RenameMode { replace, noReplace, exchange };

// Which attributes a set-attributes call changes.
struct AttributeChange {
    std::optional<std::int64_t> size;
    // Nanoseconds since 1970.
    std::optional<std::int64_t> modified;
    std::optional<mode_t> permissions;
};

using FileHandle = std::uint64_t;

// A file just created, open for reading and writing.
struct CreatedFile {
    Attributes attributes;
    FileHandle handle = 0;
};

// The kernel's cache of the tree (the mount's): told of every change the kernel did not make
// itself (changes from the service, answers, listings, fetches), so that the names and attributes
// it keeps stay true. Called under the host's lock: it only queues, and must not call the host
// back from there.
class KernelCache {
public:
    virtual ~KernelCache() = default;
    // The name in that folder may lead elsewhere now, or nowhere.
    virtual void forgetName(NodeId folder, const std::string& name) = 0;
    // The host answered that the folder has no such name: the kernel may keep it as missing.
    virtual void nameMissing(NodeId folder, const std::string& name) = 0;
    // A node took that name: a note of it as missing the kernel may keep goes, unless the kernel
    // made the change itself (`byKernel`, and then its note is gone already). A name the kernel
    // may hold as present is never told here: a process may have entered it.
    virtual void nameTaken(NodeId folder, const std::string& name, bool byKernel) = 0;
    // The node's attributes may be stale; with `bytes`, the bytes the kernel keeps of it too.
    virtual void forgetNode(NodeId node, bool bytes) = 0;
    // Every change told so far has reached the kernel.
    virtual bool caughtUp() const = 0;
};

class DomainHost {
public:
    using Duration = std::chrono::steady_clock::duration;

    struct Setup {
        Domain domain;
        // The domain's replica folder (~/.local/state/tidora/FileProvider/<domain>).
        std::filesystem::path stateFolder;
        // Outlives the host.
        ReplicatedExtension* extension = nullptr;
        // Outlives the host.
        const TimerClock* clock = nullptr;
        // Bytes of a file still open for writing are sent once no write has touched them for this
        // long.
        Duration settleDelay = std::chrono::seconds(2);
        // Bytes of a file no program holds open for writing are sent this long after its last
        // close: long enough for the rename that follows a save (an editor's temporary file, or
        // rsync's), so that the file goes out once, under its final name and identity.
        Duration closedDelay = std::chrono::milliseconds(200);
        // While programs keep closing files they wrote (a clone, a copy of a tree), bytes whose
        // delay has passed wait for a pause of `closedDelay` in that work, at most this much
        // longer: uploads running beside the programs slow every call of theirs down.
        Duration busyWait = std::chrono::seconds(10);
        Duration patience = std::chrono::seconds(120);
        // Operations sent to the extension at once.
        std::size_t maxOperations = 4;
        Logger::Sink logSink;
    };

    // Opens the replica; throws std::runtime_error when it cannot.
    explicit DomainHost(Setup setup);
    // Stops.
    ~DomainHost();
    DomainHost(const DomainHost&) = delete;
    DomainHost& operator=(const DomainHost&) = delete;

    // Starts the worker, which begins with a sync.
    void start();
    // Stops the worker. Answers the extension gives afterwards are dropped; local changes stay in
    // the replica for the next start. Blocked file-system calls end with EIO.
    void stop();

    const std::filesystem::path& stateFolder() const { return m_setup.stateFolder; }

    // ---- the mount's calls: the value or an errno (0 or an errno where there is no value) ----
    ErrnoOr<Attributes> lookup(NodeId folder, std::string_view name);
    ErrnoOr<Attributes> attributes(NodeId node);
    ErrnoOr<std::vector<DirectoryEntry>> list(NodeId folder);
    ErrnoOr<Attributes> makeFolder(NodeId folder, std::string_view name);
    // Creates a new empty file and opens it for reading and writing.
    ErrnoOr<CreatedFile> createFile(NodeId folder, std::string_view name, mode_t permissions);
    // `flags` as for open(2): the access mode and O_TRUNC count.
    ErrnoOr<FileHandle> open(NodeId node, int flags);
    // The open content file behind a handle (for reads straight from it), or -1.
    int descriptor(FileHandle handle);
    // Whether the bytes the kernel may hold in its cache from an earlier open of the node are still
    // its bytes (false after they were replaced from the extension's side).
    bool cacheStillValid(FileHandle handle);
    // Waits until the bytes from `offset` (at most `size` of them, and none past the size the file
    // had when opened) are in the file behind the handle: at once for local bytes; for a file
    // still arriving, until they have arrived (0) or its fetch has failed (EIO).
    int awaitBytes(FileHandle handle, std::int64_t offset, std::size_t size);
    // The bytes from `offset`, at most `size` of them (fewer at the end of the file).
    ErrnoOr<std::string> read(FileHandle handle, std::int64_t offset, std::size_t size);
    int write(FileHandle handle, std::string_view bytes, std::int64_t offset);
    int close(FileHandle handle);
    // The node's attributes after the change.
    ErrnoOr<Attributes> setAttributes(NodeId node, const AttributeChange& change);
    // Makes the node's bytes and its record in the replica durable on this computer (with
    // `dataOnly`, as fdatasync does: its modification time may stay behind); 0 or the errno. Its
    // upload goes on in the background: this never waits for the extension. `through`: the
    // handle the program syncs, when it syncs an open file.
    int synchronize(NodeId node, bool dataOnly = false,
                    std::optional<FileHandle> through = std::nullopt);
    int removeFile(NodeId folder, std::string_view name);
    int removeFolder(NodeId folder, std::string_view name);
    int rename(NodeId folder, std::string_view name, NodeId newFolder, std::string_view newName,
               RenameMode mode);
    // Links and special files have no place in a domain.
    static int link() { return EPERM; }

    // The kernel cache to keep true from now on (the mount's, while it serves); nullptr for none.
    void setKernelCache(KernelCache* cache);
    // The kernel cache has caught up: what waits for idle looks again.
    void kernelCacheCaughtUp();

    // ---- control -----------------------------------------------------------------------------
    // Reads the changes again, and sends changes held back by a failure once more.
    void signal();
    // True when nothing is left to do without a new event: no call open, no operation waiting
    // to be sent (changes held back by a failure do not count), no sync due, and the kernel cache
    // told of every change.
    bool idle() const;
    // Blocks until idle() or the host stops.
    void waitUntilIdle();
    // Blocks until no call to the extension is under way (work may still wait for its time).
    void waitUntilQuiet();

private:
    struct Transient;
    struct DigestPlace;
    struct WrittenDigest;
    struct OpenFile;
    struct Activity;
    struct Operation;
    struct Sweep;
    class Gate;

    // ---- worker (DomainHost.cpp)
    void run(std::stop_token stop);
    void wake();
    // Wakes the worker when the node's work falls due before the worker's next look of its own;
    // under the lock. Calls that change one node's work use it instead of wake(): a long queue
    // walked after every write and close would hold the lock the mount's calls wait for.
    void wakeFor(NodeId node);
    bool idleLocked() const;
    Transient& transient(NodeId node);
    // While one lives (under the lock), changes to the replica come from the extension's side, and
    // the kernel cache is told of them.
    class ExtensionSide {
    public:
        explicit ExtensionSide(DomainHost& host) : m_host(host) { ++m_host.m_extensionSide; }
        ~ExtensionSide() { --m_host.m_extensionSide; }
        ExtensionSide(const ExtensionSide&) = delete;
        ExtensionSide& operator=(const ExtensionSide&) = delete;

    private:
        DomainHost& m_host;
    };
    // Tells the kernel cache what the change of `before` into `after` (nothing: removed) affects.
    void tellKernel(const Node& before, const Node* after);
    // Runs `work` as one batch of the replica, once more when its failure gave up the reserve; 0,
    // or the errno (and a log line naming `what`) when it could not be recorded: nothing of it was.
    int recordBatch(std::string_view what, const std::function<void()>& work);
    // Opens a call in the book and lets the worker know its deadline.
    std::shared_ptr<Call> openCall(std::string description, std::function<void()> onGiveUp);
    NodeId addNode(Node node);
    void saveNode(const Node& node);
    void dropNode(NodeId node);
    void dropContent(Node& node);

    // Runs one of the mount's calls: a change the replica cannot record becomes the call's errno
    // (and a log line), and a call whose failure gave up the replica's reserve runs once more.
    template <class Call>
    int guarded(Call call) noexcept;
    // The same for a call that gives a value: `call` fills the value it is handed (a fresh one at
    // each attempt) and returns 0 or the errno.
    template <class T, class Call>
    ErrnoOr<T> guarded(Call call) noexcept;

    // ---- local changes (HostFiles.cpp)
    int checkName(std::string_view name) const;
    // A name a new item may take in that folder: 0, or EINVAL, EILSEQ or EPERM.
    int checkNewName(NodeId folder, std::string_view name) const;
    // A node made here, not yet known to the extension.
    Node newLocalNode(NodeId folder, std::string_view name, NodeKind kind);
    using ActivityMap = std::unordered_map<NodeId, std::shared_ptr<Activity>>;
    // Starts the activity of that node unless one runs, and waits for its end, or until `enough`
    // holds of it; 0 or its errno. `running`, when given, receives the activity.
    int awaitActivity(std::unique_lock<std::mutex>& lock, ActivityMap& activities, NodeId node,
                      const std::function<void()>& start,
                      const std::function<bool(const Activity&)>& enough = {},
                      std::shared_ptr<Activity>* running = nullptr);
    int ensureListed(std::unique_lock<std::mutex>& lock, NodeId folder);
    int ensureMaterialised(std::unique_lock<std::mutex>& lock, NodeId node);
    // The node's bytes can be read: they are local, or a fetch has named the file they arrive in
    // (`streaming` is that fetch then). 0 or the errno.
    int ensureReadable(std::unique_lock<std::mutex>& lock, NodeId node,
                       std::shared_ptr<Activity>& streaming);
    // The two above: a fetch is waited for whole, unless `streaming` may take it while it runs.
    int ensureLocal(std::unique_lock<std::mutex>& lock, NodeId node,
                    std::shared_ptr<Activity>* streaming);
    Attributes attributesOf(const Node& node) const;
    void markDirty(Node& node, ItemFields fields);
    int removeNode(std::unique_lock<std::mutex>& lock, NodeId folder, std::string_view name,
                   NodeKind kind);
    void deleteLocally(Node node);
    // The node whose operation under way will answer for this node's identity; 0 for none.
    NodeId workUnderWay(NodeId id);
    // A file renamed over a file of the service: it takes over the replaced item's identity (and
    // the work of it still under way), so that the document keeps its identifier and gets one new
    // version; the moving file's own item, when the service has or gets one, is deleted.
    void replaceKeepingIdentity(Node moving, const Node& replaced, NodeId newFolder,
                                std::string_view newName);
    // The node's bytes changed: they go out after the quiet period of a file that is still open
    // for writing, or of one that is not.
    void bytesChanged(Transient& state);
    // Feeds the node's running digest with a write of `bytes` at `offset` into a file of
    // `sizeBefore` bytes, starts one for a first write into an empty file, or drops it when the
    // write does not follow on from what it holds.
    void digestWrite(Transient& state, const Node& node, std::int64_t sizeBefore,
                     std::int64_t offset, std::string_view bytes);
    // The digest of the node's content file as it is now, when its writes gave one.
    std::optional<std::string> writtenDigest(const Node& node);
    // When the node's new bytes may go out: their quiet period, and while programs keep closing
    // what they wrote, the pause in that work (at most `busyWait` longer).
    TimerClock::TimePoint bytesDue(const Transient& state) const;
    // Makes the node's bytes local (fetched, or an empty file when they are about to be discarded)
    // and its own (a copy when an upload reads the current file); 0 or the errno.
    int prepareForWriting(std::unique_lock<std::mutex>& lock, NodeId node, bool discardBytes);

    // ---- operations (HostOperations.cpp)
    // The operations due now, marked as sent, in the order of the queue, as many as there are free
    // slots; `next` receives the moment the first one still waiting is due.
    std::vector<Operation> takeReadyOperations(
        std::chrono::steady_clock::time_point now,
        std::optional<std::chrono::steady_clock::time_point>& next);
    // The node's operation when it can go now.
    std::optional<Operation> readyOperation(const Node& node, Sweep& sweep);
    std::optional<Operation> readyDeletion(const Node& node, Sweep& sweep);
    std::optional<Operation> readyChange(const Node& node, Transient& state, Sweep& sweep);
    // Gives the operation the file its upload reads, when it carries bytes; false (the node tried
    // again after a pause) when the copy it needs could not be made.
    bool attachContents(Operation& operation, Transient& state, Sweep& sweep);
    // Makes the changes the walk through the queue found.
    void applySweep(const Sweep& sweep);
    // The operation of an item whose wanted name another holds, sent all the same.
    std::optional<Operation> swapBreaker(NodeId id, Sweep& sweep);
    // Records the operations as sent and under way; nothing of it when the record fails.
    void markSent(std::vector<Operation>& ready);
    // Writes the sizes and times that writes left aside for files no program holds open for
    // writing any more, in one commit. Throws ReplicaError (they wait for the next look).
    void saveClosedFiles();
    bool blockedByOthers(const Node& node) const;
    // The file an upload of the operation's bytes reads (its content file, or a copy of it while
    // writers still have it open) and their digest when known. 0 or the errno of the copy.
    int uploadContents(Operation& operation);
    void send(Operation operation);
    void finishOperation(const Operation& operation, ItemPointer item, bool fetchContents,
                         std::optional<Error> error);
    // Records an answer for an identity a save by replacement moved on to `successor`; inside a
    // batch of the replica.
    void passToSuccessor(NodeId successor, const Operation& operation, const ItemPointer& item,
                         const std::optional<Error>& error);
    // Records what the extension answered; inside a batch of the replica.
    void applyAnswer(const Operation& operation, const ItemPointer& item, bool fetchContents,
                     const std::optional<Error>& error);
    void operationFailed(const Operation& operation, Node& node, const Error& error);

    // ---- the extension's side (HostSync.cpp)
    void syncStep();
    void syncAnchorArrived(std::optional<SyncAnchor> anchor);
    void syncFinished(std::vector<ItemPointer> updated, std::vector<ItemIdentifier> deleted,
                      std::optional<SyncAnchor> anchor, bool moreComing,
                      std::optional<Error> error);
    void startListing(NodeId folder, const std::string& identifier);
    void listPage(const std::shared_ptr<Activity>& activity, Page page);
    void startFetch(NodeId node, const std::string& identifier, const ItemVersion& version);
    // Moves a fetched file into place as the node's bytes, unless the node has bytes of its own
    // by now; 0 or the errno.
    int placeFetchedFile(NodeId node, const std::filesystem::path& file, const Item& item);
    // Lets readers of the fetch take the bytes that have arrived.
    void followArrivingBytes(const ProgressPointer& progress, const std::shared_ptr<Call>& call,
                             const std::shared_ptr<Activity>& activity);
    void applyRemoteItem(const Item& item, NodeId listingFolder);
    // A node for an item the replica does not hold yet, in the listed folder `parent`.
    Node nodeFromRemote(const Item& item, const Node& parent) const;
    // The service's view of an item the replica holds, where no local change of the same field
    // waits to be sent; `inView` when its new parent is a listed folder.
    void updateFromRemote(Node node, const Item& item, const Node* parent, bool inView);
    void moveFromRemote(Node node, const Node& parent, const std::string& name);
    void applyRemoteDeletion(const std::string& identifier);
    // Applies the pages a listing has received, unless another thread is at it; true when this
    // call finished the listing (the last page applied and what it no longer holds erased).
    bool applyListingPages(Activity& activity);
    // Erases what no page of the listing held and marks the folder listed.
    void finishListing(const Activity& activity);
    void eraseSubtree(NodeId node);
    void refreshHidden(NodeId folder);
    bool subtreeHasWork(NodeId node) const;

    Setup m_setup;
    ReplicatedExtension& m_extension;
    const TimerClock& m_clock;
    Logger m_logger;
    CallBook m_calls;
    std::shared_ptr<Gate> m_gate;

    mutable std::mutex m_mutex;
    std::condition_variable m_changed;
    std::unique_ptr<Replica> m_replica;
    // Digests being fed by writes: each holds a few megabytes while its thread catches up, so
    // only a few run at once.
    // (Before the nodes' records, whose digests give their places back as they go.)
    int m_runningDigests = 0;
    std::unordered_map<NodeId, Transient> m_transient;
    std::unordered_map<FileHandle, OpenFile> m_files;
    FileHandle m_nextHandle = 1;
    std::unordered_map<NodeId, std::shared_ptr<Activity>> m_listings;
    std::unordered_map<NodeId, std::shared_ptr<Activity>> m_fetches;
    std::size_t m_operationsInFlight = 0;
    // When the worker looks at the queue again by itself (none: only once woken).
    std::optional<TimerClock::TimePoint> m_plannedSweep;
    // Until when programs count as busy closing what they wrote (`busyWait`).
    TimerClock::TimePoint m_busyUntil{};
    std::uint64_t m_snapshots = 0;
    bool m_syncWanted = true;
    bool m_syncRunning = false;
    // The sync's next request is due (the worker sends it).
    bool m_syncNext = false;
    // The anchor in use came from the extension just now: should it expire at once, the sync
    // stops until the next signal instead of going round for ever.
    bool m_freshAnchor = false;
    bool m_stopped = false;
    // The worker is removing content files the replica let go of.
    bool m_removingFiles = false;
    KernelCache* m_kernelCache = nullptr;
    int m_extensionSide = 0;

    std::mutex m_wakeMutex;
    std::stop_source m_wakeSource;
    std::jthread m_worker;
};

}  // namespace tidora::FileProvider
