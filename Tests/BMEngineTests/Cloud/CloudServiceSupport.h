#pragma once
// A cloud service over the loopback fake service, with a temporary home folder, a session store in
// memory, an in-memory history database, a clock the test moves, a counted drive signal and a
// recorded log; and the small pieces the cloud tests share.

#include <gtest/gtest.h>
#include <unistd.h>

#include <atomic>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "BMEngine/Cloud/CloudService.h"
#include "BMProtocol/CloudConstants.h"
#include "BMEngine/Store/OperationStore.h"
#include "BMEngineTests/Execute/FixtureHome.h"
#include "BMEngineTests/TestSupport.h"
#include "FakeCloud/FakeCloud.h"
#include "SafetyGuard/SafetyPolicy.h"

namespace tidora::testing {

inline const std::string deviceName = "Test Mac";
inline const std::string devCode = "123456";

// A cloud service signed in at `url` with `token` as "Test Mac", for the home's files, asking
// `history` where restores may go; it logs nowhere.
inline std::shared_ptr<CloudService> signedInService(
    const FixtureHome& home, const std::string& url, const std::string& token,
    std::shared_ptr<OperationStore> history = nullptr) {
    return std::make_shared<CloudService>(CloudService::Services{
        .serviceURL = url,
        .store = std::make_shared<MemoryCredentialStore>(
            CloudCredentials{token, "me@example.com", "user-1", "device-1", deviceName, url}),
        .deviceName = deviceName,
        .safety = SafetyGuard(SafetyPolicy::standard(home.home().string())),
        .session = std::make_shared<const HttpSession>(),
        .history = std::move(history),
        .logSink = [](std::string_view) {},
    });
}

// The record of a clean's move of `path` to the cloud item `cloudID`, as done.
inline OperationItem cloudMoveItem(const std::string& path, const std::string& cloudID,
                                   std::int64_t size) {
    return OperationItem{.itemID = "i1",
                         .path = path,
                         .ruleID = "user.files",
                         .category = CleanCategory::userFiles,
                         .scope = ItemScope::whole,
                         .sizeBytes = size,
                         .action = ItemAction::cloud,
                         .status = ItemStatus::done,
                         .message = std::nullopt,
                         .storedPath = CloudConstants::storedPath(cloudID)};
}

// One line that the other end of a pipe writes (a forked child's handover).
inline std::string readLine(int descriptor) {
    std::string line;
    char c = 0;
    while (::read(descriptor, &c, 1) == 1 && c != '\n') line.push_back(c);
    return line;
}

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
