#pragma once
// A cloud service over the loopback fake service, with a temporary home folder, a session store in
// memory, an in-memory history database, a clock the test moves, a counted drive signal and a
// recorded log; and the small pieces the cloud tests share.

#include <gtest/gtest.h>
#include <unistd.h>

#include <atomic>
#include <memory>
#include <mutex>
#include <cstdint>
#include <optional>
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
std::shared_ptr<CloudService> signedInService(const FixtureHome& home, const std::string& url,
                                              const std::string& token,
                                              std::shared_ptr<OperationStore> history = nullptr);

// The record of a clean's move of `path` to the cloud item `cloudID`, as done.
OperationItem cloudMoveItem(const std::string& path, const std::string& cloudID, std::int64_t size);

// One line that the other end of a pipe writes (a forked child's handover).
std::string readLine(int descriptor);

struct CloudHome : FixtureHome {
    FakeCloud fake;
    FakeClock clock;
    std::shared_ptr<CloudCredentialStore> store = std::make_shared<MemoryCredentialStore>();
    std::shared_ptr<OperationStore> history = std::make_shared<OperationStore>();
    std::shared_ptr<const HttpSession> session = std::make_shared<const HttpSession>();
    std::atomic<int> signals{0};

    CloudHome();
    ~CloudHome();

    std::shared_ptr<CloudService> make(std::optional<std::string> serviceURL = std::nullopt);

    // A service signed in with the fake's code.
    std::shared_ptr<CloudService> signedIn();

    std::vector<std::string> log() const;
    std::string heldToken() const;

private:
    mutable std::mutex m_logMutex;
    std::vector<std::string> m_log;
};

}  // namespace tidora::testing
