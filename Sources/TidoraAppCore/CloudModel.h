#pragma once
// The application's one model of the cloud drive: the account as the agent reports it, the
// drive's domain, the e-mail sign-in step, the folder being browsed with its children, Recently
// Deleted, a busy flag and one error and one success message; and the operations behind the
// Cloud screen: refresh, sign-in and sign-out, browsing, restore, delete and put back, moving
// local files to the cloud, opening the drive, and the follower that keeps the status fresh while
// a transfer runs. Every account and listing operation is one agent call; the domain goes
// through CloudDrive.
//
// The model never throws to its views: a failure becomes errorMessage (the agent's message
// unchanged), a success notice; the user operations (sendCode, verify, signOut, restore,
// delete_, undelete, moveToCloud) clear both when they start and hold busy while they run.
// Operations may overlap: nothing serialises them, and the first to end clears busy.
//
// Main thread only. The executor, agent, drive and desktop must outlive the model; the follower
// is the model's own task and ends with it.

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "BMPlatform/Logger.h"
#include "BMProtocol/Cloud.h"
#include "BMProtocol/Operation.h"
#include "TidoraAppCore/CloudDesktop.h"
#include "TidoraAppCore/CloudDrive.h"
#include "TidoraAppCore/MainExecutor.h"
#include "TidoraAppCore/Observable.h"
#include "TidoraAppCore/Task.h"

namespace tidora::app {

class AgentApi;

class CloudModel {
public:
    // The step of the e-mail sign-in form: asking for the address, or for the code sent to
    // `email` (with the code itself when the service handed it back, as a development server does).
    struct SignIn {
        enum class Step { email, code };
        Step step = Step::email;
        std::string email{};
        std::optional<std::string> devCode{};

        static SignIn askEmail() { return {}; }
        static SignIn askCode(std::string email, std::optional<std::string> devCode) {
            return {.step = Step::code, .email = std::move(email), .devCode = std::move(devCode)};
        }
        friend bool operator==(const SignIn&, const SignIn&) = default;
    };

    struct Services {
        MainExecutor& executor;
        // The model's own: kind app, "Tidora.app", default time-out 60 s.
        AgentApi& agent;
        CloudDrive& drive;
        CloudDesktop& desktop;
        // The user's home folder, for the "~" form of paths in messages.
        std::string home;
        Logger log;
    };

    // The default time-out of the model's agent calls, in seconds.
    static constexpr double agentTimeout = 60;
    // The follower's first look, then its pace.
    static constexpr auto firstLook = std::chrono::milliseconds(300);
    static constexpr auto pollInterval = std::chrono::milliseconds(500);
    // Failed status calls in a row, while nothing of the model runs, after which the follower
    // takes the agent for gone.
    static constexpr int followerMisses = 3;

    explicit CloudModel(Services services);
    CloudModel(const CloudModel&) = delete;
    CloudModel& operator=(const CloudModel&) = delete;

    // ---- State. Views read it; the sign-in form writes signIn, the banners the two messages,
    // the top-level crumb path.
    // The last status the agent gave; none before the first answer and after a failed refresh.
    const Observable<std::optional<CloudStatus>>& status() const { return m_status; }
    const Observable<CloudDrive::State>& drive() const { return m_drive; }
    Observable<SignIn>& signIn() { return m_signIn; }
    const Observable<SignIn>& signIn() const { return m_signIn; }
    const Observable<bool>& busy() const { return m_busy; }
    Observable<std::optional<std::string>>& errorMessage() { return m_errorMessage; }
    const Observable<std::optional<std::string>>& errorMessage() const { return m_errorMessage; }
    Observable<std::optional<std::string>>& notice() { return m_notice; }
    const Observable<std::optional<std::string>>& notice() const { return m_notice; }
    // The folders opened, from the top level down; empty at the top level.
    Observable<std::vector<CloudItem>>& path() { return m_path; }
    const Observable<std::vector<CloudItem>>& path() const { return m_path; }
    // The shown folder's children and Recently Deleted, in the agent's order.
    const Observable<std::vector<CloudItem>>& items() const { return m_items; }
    const Observable<std::vector<CloudItem>>& trash() const { return m_trash; }
    const Observable<bool>& loadingItems() const { return m_loadingItems; }
    // Whether a transfer follower runs.
    bool following() const { return m_following; }

    // ---- Account and browsing.
    // Reads the status and the domain's state and brings the domain in line: added when signed
    // in and off; removed only on an answer that says signed out while it is on or waiting to be
    // enabled (an agent that cannot be asked leaves the drive alone). A failed status read
    // empties status and sets errorMessage; nothing is cleared first.
    Task<void> refresh();
    // Asks for a sign-in code; the code step follows with the address as the agent used it.
    Task<void> sendCode(std::string email);
    // Signs in, returns to the address step, adds the domain and loads the lists.
    Task<void> verify(std::string email, std::string code);
    // Signs out, removes the domain and empties the lists and the path.
    Task<void> signOut();
    // When signed in: the shown folder's children, then Recently Deleted; a failure stops there.
    Task<void> load();
    Task<void> open(CloudItem folder);
    // Cuts the path back to its first index + 1 folders (to the top level with none or a negative
    // index), then loads.
    Task<void> goUp(std::optional<int> index);

    // ---- Changes.
    // Brings items back to this machine (into `destination`, else where the agent decides), then
    // shows the restored ones in the file manager.
    Task<void> restore(std::vector<CloudItem> items, std::optional<std::string> destination);
    // To Recently Deleted and back; both reload the lists.
    Task<void> delete_(std::vector<CloudItem> items);
    Task<void> undelete(std::vector<CloudItem> items);
    // Adds the domain when it is off, opens the drive's root folder, reads the state again.
    Task<void> openDrive();
    // Moves files and folders to the cloud as a clean in the cloud mode. The clean's summary, or
    // none when nothing was sent to be moved or a step failed.
    Task<std::optional<OperationSummary>> moveToCloud(std::vector<std::string> paths);

private:
    void beginOperation();
    void endOperation();
    // A user operation of one agent call (it starts when awaited), then the lists reloaded.
    Task<void> changeThenLoad(Task<std::vector<CloudItem>> change);
    // Starts the follower unless one runs.
    void followTransfers();
    Task<void> followLoop();
    // One status call; whether it was answered.
    Task<bool> pollStatus();
    // The domain's add with its failure logged, and its removal with the kept folder reported.
    Task<void> addDomain();
    Task<void> removeDomain();
    std::string shown(std::string_view path) const;

    MainExecutor& m_executor;
    AgentApi& m_agent;
    CloudDrive& m_cloudDrive;
    CloudDesktop& m_desktop;
    std::string m_home;
    Logger m_log;

    Observable<std::optional<CloudStatus>> m_status;
    Observable<CloudDrive::State> m_drive{CloudDrive::State::unavailable};
    Observable<SignIn> m_signIn;
    Observable<bool> m_busy{false};
    Observable<std::optional<std::string>> m_errorMessage;
    Observable<std::optional<std::string>> m_notice;
    Observable<std::vector<CloudItem>> m_path;
    Observable<std::vector<CloudItem>> m_items;
    Observable<std::vector<CloudItem>> m_trash;
    Observable<bool> m_loadingItems{false};
    bool m_following = false;
    ScopedTask m_follower;
};

// The application's one cloud model, made the first time something asks for it and kept from
// then on. Main thread only.
class LazyCloudModel {
public:
    explicit LazyCloudModel(std::function<std::unique_ptr<CloudModel>()> make)
        : m_make(std::move(make)) {}

    CloudModel& get() {
        if (!m_model) m_model = m_make();
        return *m_model;
    }

private:
    std::function<std::unique_ptr<CloudModel>()> m_make;
    std::unique_ptr<CloudModel> m_model;
};

}  // namespace tidora::app
