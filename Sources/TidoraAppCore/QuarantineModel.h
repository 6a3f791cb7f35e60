#pragma once
// The clean-up model's quarantine: the quarantined items and their total, restoring and purging
// them, and following the agent's background purge. Main thread only.
//
// The purge follow-up is the model's own task, so its pauses hold whatever becomes of its caller,
// and at most one runs. A failed restore or purge leaves its message in errorMessage.

#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <vector>

#include "BMProtocol/Operation.h"
#include "BMProtocol/QuarantineRecords.h"
#include "TidoraAppCore/CleanContext.h"
#include "TidoraAppCore/Observable.h"
#include "TidoraAppCore/Task.h"

namespace tidora::app {

class QuarantineModel {
public:
    // `context` must outlive the model.
    explicit QuarantineModel(CleanContext& context) : m_context(context) {}
    QuarantineModel(const QuarantineModel&) = delete;
    QuarantineModel& operator=(const QuarantineModel&) = delete;

    // Screens write the list directly.
    Observable<std::vector<QuarantinedItem>>& items() { return m_items; }
    const Observable<std::vector<QuarantinedItem>>& items() const { return m_items; }
    const Observable<bool>& isUpdating() const { return m_isUpdating; }
    // A running purge, and a finished one for 2 s.
    const Observable<std::optional<PurgeStatus>>& purgeStatus() const { return m_purge; }
    std::int64_t totalBytes() const;

    // Each returns at once while another restore or purge runs, or without references; then
    // reads the last operation again.
    Task<void> restore(std::vector<QuarantineReference> references);
    // Then follows the purge.
    Task<void> purge(std::vector<QuarantineReference> references);
    // The done, quarantined items of an operation, in its order.
    static std::vector<QuarantineReference> quarantinedReferences(
        const OperationSummary& operation);

    // The quarantine list; a failure's message goes to errorMessage.
    Task<void> load();
    // The list, then the purge the agent may have started: the follow-up of every change.
    Task<void> refresh();
    // Follows the agent's purge until 2 s after it has ended; at most one follow-up runs, and a
    // caller that finds one running returns at once.
    Task<void> followPurge();

    static constexpr std::chrono::milliseconds purgePollInterval{400};
    static constexpr std::chrono::milliseconds finishedPurgeShown{2000};

private:
    Task<void> refreshLastOperation();
    Task<void> purgeLoop(std::shared_ptr<Latch> done);

    CleanContext& m_context;
    Observable<std::vector<QuarantinedItem>> m_items;
    Observable<bool> m_isUpdating{false};
    Observable<std::optional<PurgeStatus>> m_purge;
    bool m_followingPurge = false;
};

}  // namespace tidora::app
