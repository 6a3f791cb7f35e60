#pragma once
// A cloud service over the loopback fake service, with a temporary home folder, a session store in
// memory, an in-memory history database, a clock the test moves, a counted drive signal and a
// recorded log.

#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "BMEngine/Cloud/CloudService.h"
#include "BMEngine/Store/OperationStore.h"
#include "BMEngineTests/Execute/FixtureHome.h"
#include "BMEngineTests/TestSupport.h"
#include "FakeCloud/FakeCloud.h"
#include "SafetyGuard/SafetyPolicy.h"

namespace tidora::testing {

inline const std::string deviceName = "Test Mac";
inline const std::string devCode = "123456";

struct CloudHome : FixtureHome {
    FakeCloud fake;
    FakeClock clock;
    std::shared_ptr<CloudCredentialStore> store = std::make_shared<MemoryCredentialStore>();
    std::shared_ptr<OperationStore> history = std::make_shared<OperationStore>();
    std::shared_ptr<const HttpSession> session = std::make_shared<const HttpSession>();
    std::atomic<int> signals{0};

    std::shared_ptr<CloudService> make(std::optional<std::string> serviceURL = std::nullopt) {
        return std::make_shared<CloudService>(CloudService::Services{
            .serviceURL = serviceURL.value_or(fake.baseURL()),
            .store = store,
            .deviceName = deviceName,
            .safety = SafetyGuard(SafetyPolicy::standard(home().string())),
            .session = session,
            .signalDrive = [this] { ++signals; },
            .history = history,
            .clock = clock.function(),
            .logSink =
                [this](std::string_view line) {
                    const std::lock_guard lock(m_logMutex);
                    m_log.emplace_back(line);
                },
        });
    }

    // A service signed in with the fake's code.
    std::shared_ptr<CloudService> signedIn() {
        fake.setDevCode(devCode);
        auto service = make();
        service->verifySignIn("me@example.com", devCode);
        return service;
    }

    std::vector<std::string> log() const {
        const std::lock_guard lock(m_logMutex);
        return m_log;
    }
    std::string heldToken() const { return store->load() ? store->load()->token : std::string(); }

private:
    mutable std::mutex m_logMutex;
    std::vector<std::string> m_log;
};

}  // namespace tidora::testing
