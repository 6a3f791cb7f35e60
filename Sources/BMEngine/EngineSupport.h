#pragma once
// Small pieces shared by the engine's source files. Internal to the engine.

#include "BMEngine/Engine.h"

namespace tidora {

template <class Work>
auto Engine::storeCall(Work&& work) -> decltype(work()) {
    try {
        return work();
    } catch (const BMError&) {
        throw;
    } catch (const std::exception& error) {
        throw BMError(BMErrorCode::storageUnavailable, error.what());
    }
}

}  // namespace tidora
