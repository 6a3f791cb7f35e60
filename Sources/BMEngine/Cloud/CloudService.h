#pragma once
// The agent's one client of the cloud drive service tdDrive: the signed-in session (kept in a
// credential store), a cached copy of the account, the last problem worth showing, the change
// cursor seen by polling and the running transfers. Every cloud request of the agent protocol ends
// in one of its operations; the engine moves items to the drive through it (it is the engine's
// CloudMover) and brings them back through restoreOffloaded; the agent's cloud timer polls it.
//
// Threading: any operation may be called from any thread, several at once. One mutex guards the
// session, the account cache, the last error and the cursor; it is released around every network
// call and around the drive signal, and the state is read again afterwards, so a status or a
// sign-out is answered while a transfer runs. TransferState locks itself; progress callbacks of the
// transfer threads touch only it. Operations throw only BMError (moveToCloud, restoreOffloaded and
// poll never throw).
//
// Every call keeps the token it was made with: a rejected session (401) is forgotten only while
// the held token is still that one, so a late answer to an old token never signs out a newer
// session. The session is bound to the service address it was issued by: a stored record of
// another address is not loaded and its token is never sent.
//
// stop() (also run by the destructor) cancels every call and transfer in flight and every later
// one: a move then fails and keeps its file, a download leaves nothing behind.

#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "BMCloud/Cancellation.h"
#include "BMCloud/CloudAPI.h"
#include "BMCloud/CloudError.h"
#include "BMCloud/CloudTransfers.h"
#include "BMCloud/HttpSession.h"
#include "BMCoding/Date.h"
#include "BMEngine/Cloud/CloudCredentials.h"
#include "BMEngine/Cloud/TransferState.h"
#include "BMEngine/Execute/CloudMover.h"
#include "BMPlatform/Logger.h"
#include "BMProtocol/BMError.h"
#include "BMProtocol/Cloud.h"
#include "SafetyGuard/SafetyGuard.h"

namespace tidora {

class OperationStore;

class CloudService final : public CloudMover {
public:
    using Clock = std::function<Date()>;
    // Asks the drive to read its working set again; called from any thread, reports nothing.
    using DriveSignal = std::function<void()>;

    struct Services {
        // Base address of the service, as absolute text.
        std::string serviceURL;
        std::shared_ptr<CloudCredentialStore> store;
        // This machine's name, sent with every sign-in.
        std::string deviceName;
        SafetyGuard safety;
        std::shared_ptr<const HttpSession> session;
        DriveSignal signalDrive{};
        // The history database, asked whether a restore may go back to an item's origin; absent:
        // restores without a destination go to ~/Downloads.
        std::shared_ptr<OperationStore> history{};
        // Absent: the system's clock.
        Clock clock{};
        // Where log lines go; by default standard error.
        Logger::Sink logSink{};
    };

    // Loads the stored session once (a record of another service address counts as none).
    explicit CloudService(Services services);
    ~CloudService() override;
    CloudService(const CloudService&) = delete;
    CloudService& operator=(const CloudService&) = delete;

    // Cancels every call and transfer in flight and every later one; for good.
    void stop();

    const std::string& serviceURL() const { return m_serviceURL; }
    const std::string& home() const { return m_home; }
    bool isSignedIn() const;
    const TransferState& transfers() const { return m_transfer; }

    // ---- account and session ------------------------------------------------------------------

    // With refresh, fetches the account first when the last successful fetch is more than 20 s old
    // (or there was none). Never fails.
    CloudStatus status(bool refresh);
    // The account fetched now with the held session; none when signed out or on failure (noted).
    std::optional<CloudAccount> refreshAccount();
    // invalid_request "Enter a valid email address", or the mapped cloud failure.
    CloudSignInStarted startSignIn(const std::string& email);
    // Stores the new session (internal_error when the store refuses it) and returns the status.
    CloudStatus verifySignIn(const std::string& email, const std::string& code);
    // Signs out at the service (its answer ignored) and forgets the session. Never fails.
    CloudStatus signOut();
    // What the drive extension needs; cloud_signed_out "Not signed in to tdDrive".
    CloudSession driveSession() const;
    // The agent error a cloud failure is shown as.
    static BMError bmError(const CloudError& error);

    // ---- listing, trash, deletion, polling ----------------------------------------------------

    // Every child of the folder (none: the top level), in the service's order.
    std::vector<CloudItem> list(const std::optional<std::string>& parentID);
    // The first page of the cloud's Recently deleted.
    std::vector<CloudItem> trash();
    // Deletes (undeletes) the ids one after another; the first failure ends the call.
    std::vector<CloudItem> delete_(const std::vector<std::string>& ids);
    std::vector<CloudItem> undelete(const std::vector<std::string>& ids);
    // Fetches the account; signals the drive when the change cursor moved since the previous
    // successful poll. Never fails.
    void poll();

    // ---- moves to the cloud -------------------------------------------------------------------

    // Uploads the file or folder at path under the cloud folders mirroring where it lies relative
    // to home. Never removes anything and never throws.
    CloudMoveResult moveToCloud(const std::string& path, const CloudProgress& progress) override;
    // The cloud folder names for an item: its parent relative to home, or "Computer" and the
    // parent's components outside home.
    static std::vector<std::string> relativeFolders(std::string_view path, std::string_view home);

    // ---- restores -----------------------------------------------------------------------------

    // Downloads the items, never replacing anything: into destination (resolved, and accepted by
    // isRestorableFolder), else back to the path they were moved from when the history records
    // that move, else into ~/Downloads. One result per id, in order. Throws cloud_signed_out, or
    // invalid_request for a destination that is not accepted.
    std::vector<CloudRestoreResult> restore(const std::vector<std::string>& ids,
                                            const std::optional<std::string>& destination);
    // Downloads an item an undo brings back to exactly its former path; nothing on success, else
    // the reason.
    std::optional<std::string> restoreOffloaded(const std::string& itemID, const std::string& path);
    // Whether a restore may put items into this resolved folder: home itself, or a folder below it
    // outside Library and hidden folders.
    static bool isRestorableFolder(std::string_view folder, std::string_view home);
    // The path, or the first of "<stem> (restored)<.ext>", "<stem> (restored 2)<.ext>", ... up to
    // 999 at which nothing lies; then a random six-character suffix.
    static std::string freeName(const std::string& path);

private:
    // A client for one call: the given token (none: no Authorization), cancelled by stop().
    CloudAPI api(const std::optional<std::string>& token) const;
    // The transfer engine over such a client: concurrency 3, retries 3.
    CloudTransfers transferEngine(const std::optional<std::string>& token) const;
    // The held token; none when signed out.
    std::optional<std::string> heldToken() const;
    // cloud_signed_out "Not signed in to tdDrive — sign in from Tidora.app" when signed out.
    void requireSignedIn() const;
    // Reacts to a failed call made with `usedToken`: a 401 forgets the session (only while that
    // token is held); a transient failure becomes the last error.
    void note(const CloudError& error, const std::optional<std::string>& usedToken);
    // Deletes the stored session and clears it in memory; caller holds m_mutex.
    void forgetSessionLocked();
    void signalDrive() const;
    // Deletes or undeletes each id in turn.
    template <class Call>
    std::vector<CloudItem> eachItem(const std::vector<std::string>& ids, Call call);
    // Whether the history records a move of this cloud item from exactly this path.
    bool movedFrom(const std::string& itemID, const std::string& path) const;
    // Downloads the item to path after the safety policy allowed it; nothing, or the reason.
    std::optional<std::string> download(const CloudItem& item, const std::string& path);

    const std::string m_serviceURL;
    const std::shared_ptr<CloudCredentialStore> m_store;
    const std::string m_deviceName;
    const std::string m_home;
    const SafetyGuard m_safety;
    const std::shared_ptr<const HttpSession> m_session;
    const DriveSignal m_signalDrive;
    const std::shared_ptr<OperationStore> m_history;
    const Clock m_clock;
    const Logger m_log;
    const Cancellation m_stop = Cancellation::make();

    mutable std::mutex m_mutex;
    // The state below is guarded by m_mutex.
    std::optional<CloudCredentials> m_credentials;
    std::optional<CloudAccount> m_account;
    std::optional<Date> m_accountFetchedAt;
    std::optional<std::string> m_lastError;
    std::optional<std::int64_t> m_lastCursor;

    TransferState m_transfer;
};

}  // namespace tidora
