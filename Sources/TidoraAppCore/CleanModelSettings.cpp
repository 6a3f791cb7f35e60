// The clean-up model's saves of the cleaning settings from the Settings screen.

#include "TidoraAppCore/CleanModel.h"

#include <utility>

namespace tidora::app {

Task<void> CleanModel::saveCleaningSettings(std::function<void(CleaningSettings&)> change) {
    // Named, not written inside the co_await: GCC 12 destroys such a lambda twice.
    const auto send = [this](CleaningSettings settings) {
        return m_agent.call<BMMethod::SetCleaningSettings>(std::move(settings));
    };
    try {
        co_await m_settingsSaves.save(std::move(change), send);
    } catch (const BMError& error) {
        m_errorMessage.set(error.message);
        co_return;
    }
    co_await loadScheduleStatus();
    co_await refreshQuarantine();
}

}  // namespace tidora::app
