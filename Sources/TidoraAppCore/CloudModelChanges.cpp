// The cloud model's operations that change things: restore, delete and put back, moving local
// files to the cloud, opening the drive, and the transfer follower.

#include <exception>
#include <utility>

#include "BMCoding/ByteCount.h"
#include "BMCoding/PathText.h"
#include "TidoraAppCore/AgentApi.h"
#include "TidoraAppCore/CloudModel.h"

namespace tidora::app {

namespace {

// Maps the items to their ids in the same order, for agent calls that take ids.
std::vector<std::string> idsOf(const std::vector<CloudItem>& items) {
    std::vector<std::string> ids;
    ids.reserve(items.size());
    for (const CloudItem& item : items) ids.push_back(item.id);
    return ids;
}

}  // namespace

Task<void> CloudModel::restore(std::vector<CloudItem> items,
                               std::optional<std::string> destination) {
    // The first results are awaited only after the follower has started.
    beginOperation();
    // Before the agent is asked, so that the download shows while it runs.
    followTransfers();
    try {
        const std::vector<CloudRestoreResult> results =
            co_await m_agent.call<BMMethod::CloudRestore>(idsOf(items), std::move(destination));
        std::vector<std::string> restored;
        // Only the first failed item is shown; a later failure does not overwrite it.
        bool failureShown = false;
        for (const CloudRestoreResult& result : results) {
            if (result.path) {
                restored.push_back(*result.path);
            } else if (!failureShown) {
                failureShown = true;
                m_errorMessage.set(result.name + ": " +
                                   result.error.value_or("could not be restored"));
            }
        }
        // For example, three results with two paths give "Restored 2 items", while the error names
        // the failed one.
        if (restored.size() == 1) {
            m_notice.set("Restored to " + shown(restored.front()));
        } else if (restored.size() > 1) {
            m_notice.set("Restored " + std::to_string(restored.size()) + " items");
        }
        // Only the items that came back with a path are revealed, all selected together.
        if (!restored.empty()) m_desktop.reveal(restored);
    } catch (const std::exception& error) {
        m_errorMessage.set(std::string(error.what()));
    }
    endOperation();
}

Task<void> CloudModel::delete_(std::vector<CloudItem> items) {
    // The call's task is handed on unstarted; changeThenLoad starts it by awaiting it inside its
    // try, so a refusal becomes errorMessage.
    return changeThenLoad(m_agent.call<BMMethod::CloudDelete>(idsOf(items)));
}

Task<void> CloudModel::undelete(std::vector<CloudItem> items) {
    return changeThenLoad(m_agent.call<BMMethod::CloudUndelete>(idsOf(items)));
}

// Because busy is set before the call is awaited, the call is made while busy holds.
Task<void> CloudModel::changeThenLoad(Task<std::vector<CloudItem>> change) {
    beginOperation();
    try {
        // The changed items themselves are not needed: the reload shows both lists anew.
        const std::vector<CloudItem> changed = co_await std::move(change);
        // Runs only when the change succeeded; a failed change leaves the lists as they were.
        co_await load();
    } catch (const std::exception& error) {
        m_errorMessage.set(std::string(error.what()));
    }
    endOperation();
}

Task<void> CloudModel::openDrive() {
    // Only off triggers an add; needsEnabling and unavailable go straight to the root folder.
    if (m_drive.get() == CloudDrive::State::off) co_await addDomain();
    const std::optional<std::string> root = co_await m_cloudDrive.rootURL();
    // No root folder means nothing opens and no message is set; the state is still read again.
    if (root) m_desktop.openURL(*root);
    const CloudDrive::State state = co_await m_cloudDrive.state();
    m_drive.set(state);
}

Task<std::optional<OperationSummary>> CloudModel::moveToCloud(std::vector<std::string> paths) {
    beginOperation();
    std::optional<OperationSummary> outcome;
    try {
        const CleanPlan plan = co_await m_agent.call<BMMethod::CloudOffloadPlan>(std::move(paths));
        // Only the first skipped path is reported; a failure in the clean below can overwrite this
        // message.
        if (!plan.skipped.empty()) {
            const SkipNote& note = plan.skipped.front();
            m_errorMessage.set(shown(note.path) + " was not moved: " + note.reason);
        }
        // An empty plan sends no clean and loads nothing, so the outcome stays nullopt.
        if (!plan.items.empty()) {
            // The follower starts before the clean is asked for, so the upload shows while it
            // runs.
            followTransfers();
            std::vector<std::string> ids;
            for (const PlanItem& item : plan.items) ids.push_back(item.id);
            CleanRequest request{.planID = plan.id,
                                 .itemIDs = std::move(ids),
                                 .mode = CleanMode::cloud,
                                 .dryRun = false,
                                 .userConfirmed = true,
                                 .reviewedItemIDs = std::nullopt,
                                 .actionOverrides = std::nullopt};
            OperationSummary summary = co_await m_agent.call<BMMethod::Clean>(std::move(request));
            // The first skipped or failed item is named by its last path component, then the
            // search stops.
            for (const OperationItem& item : summary.items) {
                if (item.status == ItemStatus::skipped || item.status == ItemStatus::failed) {
                    m_errorMessage.set(std::string(PathText::lastComponent(item.path)) + ": " +
                                       item.message.value_or("not moved"));
                    break;
                }
            }
            // The notice is set only when some bytes were moved; a clean that moved nothing leaves
            // it empty.
            if (summary.cloudBytes > 0)
                m_notice.set("Moved " + ByteCount::format(summary.cloudBytes) + " to tdDrive");
            outcome = std::move(summary);
            // The summary is kept before the reload, so a failing reload still returns it.
            co_await load();
        }
    } catch (const std::exception& error) {
        m_errorMessage.set(std::string(error.what()));
    }
    endOperation();
    co_return outcome;
}

void CloudModel::followTransfers() {
    // m_following keeps one follower at a time; a second call while one runs does nothing.
    if (m_following) return;
    m_following = true;
    // The new task replaces the ScopedTask of an earlier follower, which has already ended, since
    // m_following was false.
    m_follower = ScopedTask(m_executor.spawn(followLoop()));
}

Task<bool> CloudModel::pollStatus() {
    try {
        CloudStatus status = co_await m_agent.call<BMMethod::CloudStatus>();
        // The model may have gone while the call ran.
        const bool stop = co_await cancelled();
        if (stop) co_return false;
        m_status.set(std::move(status));
        co_return true;
    } catch (const std::exception&) {
        co_return false;
    }
}

Task<void> CloudModel::followLoop() {
    // After each wait the model may be gone (its task cancelled): nothing of it is touched then.
    const bool slept = co_await sleepFor(firstLook, Wake::early);
    if (!slept) co_return;
    int misses = 0;
    for (;;) {
        const bool answered = co_await pollStatus();
        const bool gone = co_await cancelled();
        if (gone) co_return;
        // Misses grow only for unanswered polls while nothing is busy. Three such polls in a row
        // stop the follower after the next wait.
        misses = answered || m_busy.get() ? 0 : misses + 1;
        const bool waited = co_await sleepFor(pollInterval, Wake::early);
        if (!waited) co_return;
        if (!m_busy.get() && misses >= followerMisses) {
            // The agent is gone: stop asking it, and take away the transfer it can no longer
            // report on.
            if (m_status.get() && m_status.get()->transfer) {
                // The held transfer is cleared so the screen no longer shows it running.
                m_status.update(
                    [](std::optional<CloudStatus>& status) { status->transfer.reset(); });
            }
            // Cleared so that a later operation can start a new follower.
            m_following = false;
            co_return;
        }
        // The normal way out: nothing busy and no transfer in the last status.
        if (!m_busy.get() && !(m_status.get() && m_status.get()->transfer)) break;
    }
    // Once more, so that the last transfer leaves the screen.
    const bool last = co_await pollStatus();
    const bool gone = co_await cancelled();
    if (gone) co_return;
    // The last poll's result is not needed: an answered one has already updated the status.
    static_cast<void>(last);
    m_following = false;
}

}  // namespace tidora::app
