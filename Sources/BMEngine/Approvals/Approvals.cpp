/*
 * Runs the approval flow. requestApproval checks the automation level, validates the clean against
 * its plan and files it. approval waits until a request leaves pending or the caller's deadline
 * passes. resolveApproval takes the stored clean, runs it and settles the outcome. Each entry
 * point first calls expire under m_mutex, so a request whose time has come is reported as expired.
 * The lock is released around the presenter and around the clean itself, so neither holds up other
 * readers or decisions.
 */
#include "BMEngine/Approvals/Approvals.h"

#include <algorithm>
#include <chrono>
#include <utility>

#include "BMCoding/Unicode.h"
#include "BMEngine/ShortID.h"
#include "BMProtocol/BMError.h"

namespace tidora {

namespace {

// These limits are counted in user-perceived characters by Unicode::sanitize; longer text is cut
// and ends in "…".
constexpr std::int64_t titleLimit = 120;
constexpr std::int64_t nameLimit = 200;
constexpr std::int64_t noteLimit = 500;
// The longest a reader is held, and how often a held reader looks again.
constexpr std::int64_t longestWaitSeconds = 120;
constexpr std::chrono::milliseconds recheck{400};

// The title used when the client gives none is "Uninstall <name>" for the first applications item.
// Otherwise it is a count: three items give "Clean 3 items" and one gives "Clean 1 item".
std::string defaultTitle(const std::vector<PlanItem>& items) {
    const auto bundle = std::find_if(items.begin(), items.end(), [](const PlanItem& item) {
        return item.category == CleanCategory::applications;
    });
    if (bundle != items.end()) return "Uninstall " + bundle->name;
    return "Clean " + std::to_string(items.size()) + " item" + (items.size() == 1 ? "" : "s");
}

}  // namespace

Approvals::Approvals(Collaborators collaborators)
    : m_with(std::move(collaborators)), m_book(m_with.lifetime) {}

ApprovalRequest Approvals::requestApproval(const CleanRequest& request,
                                           const std::optional<std::string>& title,
                                           const std::optional<std::string>& note,
                                           const ClientInfo& actor) {
    const AutomationLevel level = m_with.settings.automationSettings().level;
    if (level != AutomationLevel::withApproval) {
        throw BMError(BMErrorCode::notPermitted, "Automation is set to '" +
                                                     std::string(level.title()) +
                                                     "', which does not allow approval requests. "
                                                     "The user can change this in Tidora \u203a "
                                                     "Settings.");
    }
    if (request.dryRun) throw BMError(BMErrorCode::invalidRequest, "Dry runs do not need approval");
    const CleanPlan plan = m_with.plans.plan(request.planID);
    // The user's approval stands for the confirmation; neither an override nor mode delete may turn
    // an item into a deletion it would not be anyway.
    CleanRequest stored = Cleaning::clientRequest(request, plan);
    stored.userConfirmed = true;
    // The items are validated from the same request that is stored, so what the user sees matches
    // what is filed. This work runs before the lock is taken.
    const std::vector<PlanItem> items = Executor::validate(stored, plan);

    Lock lock(m_mutex);
    m_book.expire(m_with.clock());
    // createdAt and expiresAt come from this one reading, so they lie exactly lifetime seconds
    // apart. With 600 s, a request filed at 12:00:00 expires at 12:10:00.
    const Date now = m_with.clock();
    const std::string id = shortID();
    std::vector<ApprovalItem> shown;
    for (const PlanItem& item : items) {
        shown.push_back(ApprovalItem{item.id, Unicode::sanitize(item.name, nameLimit), item.path,
                                     item.sizeBytes,
                                     Executor::action(item, stored.mode, stored.actionOverrides)});
    }
    const ApprovalRequest approval = ApprovalRequest::make(
        id, now, now.addingSeconds(m_book.lifetime()), actor,
        Unicode::sanitize(title.value_or(defaultTitle(items)), titleLimit),
        note ? std::optional<std::string>(Unicode::sanitize(*note, noteLimit)) : std::nullopt,
        std::move(shown), ApprovalStatus::pending, std::nullopt, std::nullopt);
    // The request and its clean are filed under the same fresh id, which resolveApproval uses to
    // take the clean.
    m_book.file(approval, ApprovalBook::StoredClean{stored, actor});
    // The lock is released before the presenter runs, so the presenter's time holds no other
    // caller up.
    lock.unlock();

    if (m_with.present) {
        try {
            m_with.present(id);
        } catch (const std::exception&) {
            // The request is filed either way; the application lists it among the pending ones.
        }
    }
    return approval;
}

ApprovalRequest Approvals::approval(const std::string& id, std::int64_t waitSeconds) {
    // The wait is measured in system time, not the engine's clock: it is the caller's real wait.
    const std::int64_t wait = std::clamp<std::int64_t>(waitSeconds, 0, longestWaitSeconds);
    const Date deadline = Date::now().addingSeconds(static_cast<double>(wait));
    Lock lock(m_mutex);
    while (true) {
        m_book.expire(m_with.clock());
        const std::optional<ApprovalRequest> found = m_book.find(id);
        if (!found) {
            throw BMError(BMErrorCode::approvalNotFound,
                          "No approval " + id + " (approvals are kept for an hour)");
        }
        if (found->status != ApprovalStatus::pending) return *found;
        const double left = deadline.secondsSince(Date::now());
        // At the deadline the still-pending request is returned as it stands; it is not an error.
        if (left <= 0) return *found;
        // Released while waiting, so that the decision itself can come in.
        const auto leftMillis =
            std::chrono::milliseconds(static_cast<std::int64_t>(left * 1000) + 1);
        m_book.waitForChange(lock, std::min(recheck, leftMillis));
    }
}

std::vector<ApprovalRequest> Approvals::pendingApprovals() {
    Lock lock(m_mutex);
    m_book.expire(m_with.clock());
    return m_book.pending();
}

ApprovalRequest Approvals::resolveApproval(const std::string& id, bool approve) {
    Lock lock(m_mutex);
    m_book.expire(m_with.clock());
    const std::optional<ApprovalRequest> found = m_book.find(id);
    if (!found) throw BMError(BMErrorCode::approvalNotFound, "No approval " + id);
    // An already decided, failed or expired request is returned as is, and no clean runs.
    if (found->status != ApprovalStatus::pending) return *found;
    // Taken out before anything else, so that the stored clean runs at most once.
    const std::optional<ApprovalBook::StoredClean> stored = m_book.take(id);
    // A pending request without a clean has been taken by a concurrent call that is still running
    // it, so it comes back unchanged.
    if (!stored) return *found;

    ApprovalRequest decided = *found;
    if (!approve) {
        decided.status = ApprovalStatus::denied;
        decided.message = "The user denied this request.";
        // A denial is settled at once under the lock; the clean was already taken, so it can never
        // run.
        m_book.settle(decided);
        return decided;
    }
    // While the clean runs unlocked, the entry stays pending. Other resolve calls return it
    // unchanged, and readers keep waiting.
    lock.unlock();
    try {
        decided.result = m_with.cleaning.clean(stored->request, stored->actor);
        decided.status = ApprovalStatus::completed;
    } catch (const std::exception& failure) {
        decided.status = ApprovalStatus::failed;
        decided.message = failure.what();
    }
    // The lock is taken again because the book is only touched with m_mutex held.
    lock.lock();
    m_book.settle(decided);
    return decided;
}

}  // namespace tidora
