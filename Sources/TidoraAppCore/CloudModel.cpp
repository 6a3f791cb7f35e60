/*
 * Holds the account and browsing side of the cloud model. Each operation is one or a few agent
 * calls whose answers land in observables. After the account changes, the drive's domain is
 * brought in line through CloudDrive and its state read again into m_drive. User operations
 * bracket their work with beginOperation and endOperation, and any std::exception becomes
 * errorMessage text. load lists the children of the last folder in m_path.
 */
#include "TidoraAppCore/CloudModel.h"

#include <exception>
#include <utility>

#include "BMCoding/PathText.h"
#include "TidoraAppCore/AgentApi.h"

namespace tidora::app {

CloudModel::CloudModel(Services services)
    : m_executor(services.executor),
      m_agent(services.agent),
      m_cloudDrive(services.drive),
      m_desktop(services.desktop),
      m_home(std::move(services.home)),
      m_log(std::move(services.log)) {}

// busy is a flag, not a count: the first endOperation clears it even while another operation still
// runs.
void CloudModel::beginOperation() {
    // An operation started while another runs runs as well.
    m_busy.set(true);
    m_errorMessage.set(std::nullopt);
    m_notice.set(std::nullopt);
}

void CloudModel::endOperation() { m_busy.set(false); }

// Renders the path against the home folder for messages, in the "~" form.
std::string CloudModel::shown(std::string_view path) const {
    return PathText::shownPath(path, m_home);
}

// The failure is swallowed so that callers go on to read the drive's state.
Task<void> CloudModel::addDomain() {
    try {
        co_await m_cloudDrive.add();
    } catch (const std::exception& error) {
        // The screen shows the drive's state instead; the reason is for the log.
        m_log.error(std::string("Could not add the drive: ") + error.what());
    }
}

// remove never throws; no kept folder means nothing to report.
Task<void> CloudModel::removeDomain() {
    const std::optional<std::string> kept = co_await m_cloudDrive.remove();
    if (!kept) co_return;
    m_log.notice("The drive's changes not yet uploaded were kept in " + *kept);
    m_notice.set("Changes not yet uploaded were kept in " + shown(*kept));
}

Task<void> CloudModel::refresh() {
    // Stays empty when the status call fails; the domain state is still read, but the domain is
    // left as it is.
    std::optional<CloudStatus> answer;
    try {
        CloudStatus status = co_await m_agent.call<BMMethod::CloudStatus>();
        answer = std::move(status);
    } catch (const std::exception& error) {
        m_status.set(std::nullopt);
        m_errorMessage.set(std::string(error.what()));
    }
    if (answer) m_status.set(*answer);
    // Read even after a failed status call, so the screen shows the drive's real state.
    const CloudDrive::State state = co_await m_cloudDrive.state();
    m_drive.set(state);
    if (!answer) co_return;
    // needsEnabling counts as on: a domain that is registered but turned off by the user is still
    // removed at sign-out.
    const bool domainOn =
        state == CloudDrive::State::on || state == CloudDrive::State::needsEnabling;
    // Signed in and off adds the domain; signed out and on or needsEnabling removes it. Any other
    // pair, such as signed in and on, or unavailable, returns without a second state read.
    if (answer->signedIn && state == CloudDrive::State::off) {
        co_await addDomain();
    } else if (!answer->signedIn && domainOn) {
        // Only an answer that says signed out takes the drive down: an agent that is slow or
        // gone says nothing about the account.
        co_await removeDomain();
    } else {
        co_return;
    }
    // The add or removal changed the domain, so its state is read again.
    const CloudDrive::State after = co_await m_cloudDrive.state();
    m_drive.set(after);
}

Task<void> CloudModel::sendCode(std::string email) {
    beginOperation();
    try {
        const CloudSignInStarted started =
            co_await m_agent.call<BMMethod::CloudStartSignIn>(std::move(email));
        // The form moves to the code step with the address as the agent returned it.
        m_signIn.set(SignIn::askCode(started.email, started.devCode));
    } catch (const std::exception& error) {
        m_errorMessage.set(std::string(error.what()));
    }
    endOperation();
}

Task<void> CloudModel::verify(std::string email, std::string code) {
    beginOperation();
    try {
        CloudStatus status =
            co_await m_agent.call<BMMethod::CloudVerifySignIn>(std::move(email), std::move(code));
        m_status.set(std::move(status));
        // The form goes back to the address step, ready for a later sign-in.
        m_signIn.set(SignIn::askEmail());
        // addDomain swallows its failure, so the state read and the list load still run.
        co_await addDomain();
        const CloudDrive::State state = co_await m_cloudDrive.state();
        m_drive.set(state);
        // load needs a signed-in status, which m_status now holds.
        co_await load();
    } catch (const std::exception& error) {
        m_errorMessage.set(std::string(error.what()));
    }
    endOperation();
}

Task<void> CloudModel::signOut() {
    beginOperation();
    try {
        CloudStatus status = co_await m_agent.call<BMMethod::CloudSignOut>();
        m_status.set(std::move(status));
        co_await removeDomain();
        const CloudDrive::State state = co_await m_cloudDrive.state();
        m_drive.set(state);
        // Skipped when the sign-out call throws, so the lists stay as they were.
        m_items.set({});
        m_trash.set({});
        m_path.set({});
    } catch (const std::exception& error) {
        m_errorMessage.set(std::string(error.what()));
    }
    endOperation();
}

Task<void> CloudModel::load() {
    // Without a signed-in status the lists keep their old content.
    if (!m_status.get() || !m_status.get()->signedIn) co_return;
    m_loadingItems.set(true);
    try {
        std::optional<std::string> parent;
        // An empty path leaves parent as nullopt, which lists the top level.
        if (!m_path->empty()) parent = m_path->back().id;
        std::vector<CloudItem> children =
            co_await m_agent.call<BMMethod::CloudList>(std::move(parent));
        m_items.set(std::move(children));
        // Asked only after the children call succeeded; if this call fails, m_items already holds
        // the new children.
        std::vector<CloudItem> deleted = co_await m_agent.call<BMMethod::CloudTrash>();
        m_trash.set(std::move(deleted));
    } catch (const std::exception& error) {
        m_errorMessage.set(std::string(error.what()));
    }
    // Cleared whether the calls succeeded or not.
    m_loadingItems.set(false);
}

Task<void> CloudModel::open(CloudItem folder) {
    // The folder is appended as given, before the load that lists its children.
    m_path.update([&](std::vector<CloudItem>& path) { path.push_back(std::move(folder)); });
    co_await load();
}

Task<void> CloudModel::goUp(std::optional<int> index) {
    if (!index || *index < 0) {
        m_path.set({});
    } else {
        // keep is the number of folders that stay: index 0 keeps the first, index 1 of a
        // three-folder path keeps two. An index at or past the last folder leaves the path as it
        // is, but the folder is still reloaded.
        const auto keep = static_cast<std::size_t>(*index) + 1;
        if (keep < m_path->size())
            m_path.update([keep](std::vector<CloudItem>& path) { path.resize(keep); });
    }
    co_await load();
}

}  // namespace tidora::app
