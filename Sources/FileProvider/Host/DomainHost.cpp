#include "FileProvider/Host/DomainHost.h"

#include <unistd.h>

#include <stop_token>

#include "FileProvider/Host/HostState.h"

namespace tidora::FileProvider {

namespace {

Logger makeLogger(const Logger::Sink& sink) {
    return sink ? Logger("com.tidora", "fileprovider", sink) : Logger("com.tidora", "fileprovider");
}

}  // namespace

DomainHost::DomainHost(Setup setup)
    : m_setup(std::move(setup)),
      m_extension(*m_setup.extension),
      m_clock(*m_setup.clock),
      m_logger(makeLogger(m_setup.logSink)),
      m_calls(m_clock, m_logger, m_setup.patience),
      m_gate(std::make_shared<Gate>(this)),
      m_replica(std::make_unique<Replica>(m_setup.stateFolder,
                                          ItemIdentifier::rootContainer().rawValue())) {
    try {
        for (const Node& lost : m_replica->reconcileContent()) {
            m_logger.error("The bytes of " + lost.name +
                           " that were not uploaded yet are gone from the replica");
        }
    } catch (const ReplicaError& error) {
        // A full disk: the records stay as they are, and the files they name are still checked
        // whenever they are opened.
        m_logger.error(std::string("Could not check the replica's files: ") + error.what());
    }
    for (const NodeId id : m_replica->all()) {
        // A creation that was under way when the host stopped may have reached the service.
        if (m_replica->find(id)->pendingCreate) m_transient[id].mayAlreadyExist = true;
    }
}

DomainHost::~DomainHost() { stop(); }

void DomainHost::start() {
    const std::lock_guard lock(m_mutex);
    if (m_worker.joinable() || m_stopped) return;
    m_worker = std::jthread([this](std::stop_token stop) { run(stop); });
}

void DomainHost::stop() {
    {
        const std::lock_guard lock(m_mutex);
        if (m_stopped) return;
        m_stopped = true;
    }
    m_changed.notify_all();
    if (m_worker.joinable()) {
        m_worker.request_stop();
        wake();
        m_worker.join();
    }
    // Waits for answers being applied right now; later ones find no host.
    m_gate->close();
    const std::lock_guard lock(m_mutex);
    m_files.clear();
}

void DomainHost::wake() {
    const std::lock_guard lock(m_wakeMutex);
    m_wakeSource.request_stop();
}

void DomainHost::run(std::stop_token stop) {
    const std::stop_callback onStop(stop, [this] { wake(); });
    for (;;) {
        std::stop_token woken;
        {
            const std::lock_guard lock(m_wakeMutex);
            m_wakeSource = std::stop_source();
            woken = m_wakeSource.get_token();
        }
        // Asked after the new wake source exists: a stop whose wake reached the old one is seen
        // here, and one that comes later wakes the new one.
        if (stop.stop_requested()) break;
        std::vector<Operation> operations;
        std::optional<TimePoint> next;
        bool syncNow = false;
        std::vector<std::filesystem::path> removed;
        {
            const std::lock_guard lock(m_mutex);
            if (m_syncWanted && !m_syncRunning) {
                m_syncWanted = false;
                m_syncRunning = true;
                m_syncNext = true;
            }
            if (m_syncNext) {
                m_syncNext = false;
                syncNow = true;
            }
            try {
                operations = takeReadyOperations(m_clock.now(), next);
                m_plannedSweep = next;
                // After the operations, whose marking wrote the records of those going out.
                saveClosedFiles();
            } catch (const std::exception& error) {
                m_plannedSweep.reset();
                // A full disk: what could not be recorded is taken again at the next wake.
                m_logger.error(std::string("Could not take the work for the extension: ") +
                               error.what());
            }
            removed = m_replica->takeRemovedFiles();
            m_removingFiles = !removed.empty();
        }
        // A deleted or replaced file's content goes here, so that the program that deleted it
        // does not wait for its blocks to be freed.
        if (!removed.empty()) {
            Replica::removeFiles(removed);
            const std::lock_guard lock(m_mutex);
            m_removingFiles = false;
        }
        if (syncNow) syncStep();
        for (Operation& operation : operations) send(std::move(operation));
        if (const auto callDeadline = m_calls.expire();
            callDeadline && (!next || *callDeadline < *next)) {
            next = callDeadline;
        }
        m_changed.notify_all();
        if (syncNow || !operations.empty()) continue;
        m_clock.sleepUntil(next.value_or(m_clock.now() + std::chrono::hours(1)), woken);
    }
}

void DomainHost::signal() {
    {
        const std::lock_guard lock(m_mutex);
        m_syncWanted = true;
        for (auto& [id, state] : m_transient) {
            state.blocked = false;
            state.attempts = 0;
            state.retryAt = {};
        }
    }
    wake();
}

bool DomainHost::idle() const {
    const std::lock_guard lock(m_mutex);
    return idleLocked();
}

bool DomainHost::idleLocked() const {
    if (m_syncWanted || m_syncRunning || !m_listings.empty() || !m_fetches.empty() ||
        m_operationsInFlight > 0 || m_removingFiles || m_replica->hasRemovedFiles()) {
        return false;
    }
    if (m_kernelCache && !m_kernelCache->caughtUp()) return false;
    // Work held back by a failure (its own, or that of a folder it waits to be created in) waits
    // for a signal: it does not count.
    const auto blocked = [&](NodeId id) {
        const auto found = m_transient.find(id);
        return found != m_transient.end() && found->second.blocked;
    };
    for (const auto& [sequence, id] : m_replica->withWork()) {
        bool heldBack = blocked(id);
        for (const Node* up = m_replica->find(m_replica->find(id)->parent);
             up && !heldBack && up->pendingCreate; up = m_replica->find(up->parent)) {
            heldBack = blocked(up->id);
        }
        if (!heldBack) return false;
    }
    return true;
}

void DomainHost::waitUntilIdle() {
    std::unique_lock lock(m_mutex);
    m_changed.wait(lock, [&] { return m_stopped || idleLocked(); });
}

void DomainHost::waitUntilQuiet() {
    std::unique_lock lock(m_mutex);
    m_changed.wait(lock, [&] {
        return m_stopped || (!m_syncRunning && m_listings.empty() && m_fetches.empty() &&
                             m_operationsInFlight == 0);
    });
}

std::shared_ptr<Call> DomainHost::openCall(std::string description,
                                           std::function<void()> onGiveUp) {
    auto call = m_calls.open(std::move(description), std::move(onGiveUp));
    wake();
    return call;
}

DomainHost::Transient& DomainHost::transient(NodeId node) { return m_transient[node]; }

void DomainHost::wakeFor(NodeId id) {
    // Every slot taken: the answer that frees one wakes the worker.
    if (m_operationsInFlight >= m_setup.maxOperations) return;
    const Node* node = m_replica->find(id);
    if (!node || !node->hasWork()) return;
    const TimePoint due =
        !node->pendingDelete && carriesBytes(*node) ? bytesDue(transient(id)) : m_clock.now();
    if (m_plannedSweep && *m_plannedSweep <= due) return;
    m_plannedSweep = due;
    wake();
}

void DomainHost::setKernelCache(KernelCache* cache) {
    const std::lock_guard lock(m_mutex);
    m_kernelCache = cache;
}

void DomainHost::kernelCacheCaughtUp() {
    // Under the lock, so that a waiter between its test and its wait still hears it.
    { const std::lock_guard lock(m_mutex); }
    m_changed.notify_all();
}

int DomainHost::recordBatch(std::string_view what, const std::function<void()>& work) {
    const ExtensionSide side(*this);
    for (int attempt = 1;; ++attempt) {
        try {
            m_replica->batch(work);
            return 0;
        } catch (const ReplicaError& error) {
            if (error.reserveReleased() && attempt == 1) continue;
            m_logger.error("Could not record " + std::string(what) + ": " + error.what());
            return error.error();
        }
    }
}

NodeId DomainHost::addNode(Node node) {
    if (m_kernelCache && node.visible())
        m_kernelCache->nameTaken(node.parent, node.name, m_extensionSide == 0);
    return m_replica->insert(std::move(node));
}

void DomainHost::saveNode(const Node& node) {
    const Node* before = m_replica->find(node.id);
    // A change of nothing (a chown, a time set to what it was) costs no write.
    if (before && *before == node) return;
    if (before && m_kernelCache) {
        if (m_extensionSide > 0) {
            tellKernel(*before, &node);
        } else if (node.visible() && (before->parent != node.parent || before->name != node.name ||
                                      !before->visible())) {
            m_kernelCache->nameTaken(node.parent, node.name, true);
        }
    }
    m_replica->update(node);
}

void DomainHost::tellKernel(const Node& before, const Node* after) {
    if (!after || before.parent != after->parent || before.name != after->name ||
        before.visible() != after->visible()) {
        if (before.visible()) m_kernelCache->forgetName(before.parent, before.name);
        if (after && after->visible()) m_kernelCache->nameTaken(after->parent, after->name, false);
    }
    // Bytes the kernel may keep are those of a local file that is now gone or another; a file
    // becoming local brings the bytes a reader may already have had while they arrived.
    const bool bytes = before.materialised &&
                       !(after && after->materialised && after->generation == before.generation);
    if (!after || bytes || before.size != after->size || before.modified != after->modified ||
        before.mode != after->mode || before.kind != after->kind) {
        m_kernelCache->forgetNode(before.id, bytes && !before.isFolder());
    }
}

void DomainHost::dropNode(NodeId id) {
    const Node* node = m_replica->find(id);
    if (node && m_kernelCache && m_extensionSide > 0) tellKernel(*node, nullptr);
    if (node && node->materialised) {
        Node copy = *node;
        dropContent(copy);
    }
    m_replica->erase(id);
    // Its open files still read their own descriptors; only the bookkeeping goes.
    if (const auto found = m_transient.find(id);
        found != m_transient.end() && found->second.writers == 0 && !found->second.inFlight) {
        m_transient.erase(found);
    }
}

void DomainHost::dropContent(Node& node) {
    if (!node.materialised) return;
    const auto path = m_replica->contentPath(node);
    const auto found = m_transient.find(node.id);
    // An upload still reading the file removes it when it ends.
    if (found == m_transient.end() || found->second.reading != path) {
        m_replica->removeFileLater(path);
        // The worker removes it, outside the lock.
        wake();
    }
    node.materialised = false;
    transient(node.id).contentSerial++;
}

}  // namespace tidora::FileProvider
