#pragma once
// What the topic models of the clean-up model share: the executor that runs their own tasks, the
// agent they call (default time-out 30 s), the message of the last failure, the capacity of the
// home folder's volume, and the operation of the last clean (a clean sets it; undo, restore and
// purge read it again). CleanModel owns the one instance. Main thread only.

#include <functional>
#include <optional>
#include <string>
#include <utility>

#include "BMProtocol/Operation.h"
#include "TidoraAppCore/DiskCapacity.h"
#include "TidoraAppCore/MainExecutor.h"
#include "TidoraAppCore/Observable.h"
#include "TidoraAppCore/Task.h"

namespace tidora::app {

class AgentApi;

struct CleanContext {
    // The volume capacity of the home folder, read on the main thread (DiskCapacity::current in
    // the application).
    using CapacityReader = std::function<std::optional<DiskCapacity>()>;

    // Reads the capacity once; no agent call. `executor` and `agent` must outlive the context.
    CleanContext(MainExecutor& executor, AgentApi& agent, CapacityReader capacityReader)
        : executor(executor), agent(agent), capacityReader(std::move(capacityReader)) {
        readCapacity();
    }
    CleanContext(const CleanContext&) = delete;
    CleanContext& operator=(const CleanContext&) = delete;

    void readCapacity() { capacity.set(capacityReader()); }

    MainExecutor& executor;
    AgentApi& agent;
    CapacityReader capacityReader;
    // Screens write it directly: they clear it, and show their own failures in it.
    Observable<std::optional<std::string>> errorMessage;
    Observable<std::optional<DiskCapacity>> capacity;
    Observable<std::optional<OperationSummary>> lastOperation;
};

}  // namespace tidora::app
