#pragma once
// How the engine's components reach the history database: refused when it is missing, and every
// failure of a read or write reported as storage_unavailable.

#include <exception>
#include <memory>

#include "BMEngine/Store/OperationStore.h"
#include "BMProtocol/BMError.h"

namespace tidora::StoreCalls {

// The history database, or storage_unavailable "History database is unavailable".
inline OperationStore& require(const std::shared_ptr<OperationStore>& store) {
    if (!store) throw BMError(BMErrorCode::storageUnavailable, "History database is unavailable");
    return *store;
}

// Runs a history read or write; a BMError passes unchanged, any other failure becomes
// storage_unavailable with its description.
template <class Work>
auto run(Work&& work) -> decltype(work()) {
    try {
        return work();
    } catch (const BMError&) {
        throw;
    } catch (const std::exception& error) {
        throw BMError(BMErrorCode::storageUnavailable, error.what());
    }
}

}  // namespace tidora::StoreCalls
