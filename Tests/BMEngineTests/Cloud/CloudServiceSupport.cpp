/*
 * Builds the cloud services the tests use. signedInService gives one that already holds a session
 * token in a memory credential store. CloudHome::make gives one wired to the fake service's
 * address, the home's clock, a counted drive signal, the shared history and a log guarded by a
 * mutex. Also builds a done cloud-move history item, and reads one newline-ended line from a pipe.
 */
#include "BMEngineTests/Cloud/CloudServiceSupport.h"

namespace tidora::testing {

std::shared_ptr<CloudService> signedInService(const FixtureHome& home, const std::string& url,
                                              const std::string& token,
                                              std::shared_ptr<OperationStore> history) {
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

OperationItem cloudMoveItem(const std::string& path, const std::string& cloudID,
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

// Reads one byte at a time so nothing past the newline is consumed. End of file or a failed read
// ends the line early and returns what was read, which may be empty.
std::string readLine(int descriptor) {
    std::string line;
    char c = 0;
    while (::read(descriptor, &c, 1) == 1 && c != '\n') line.push_back(c);
    return line;
}

CloudHome::CloudHome() = default;

CloudHome::~CloudHome() = default;

// With no address given, the fake's base URL is used, so the same home can also build a service
// pointed at another address.
std::shared_ptr<CloudService> CloudHome::make(std::optional<std::string> serviceURL) {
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
                // The lock lets service threads append log lines while a test reads log() from its
                // own thread.
                const std::lock_guard lock(m_logMutex);
                m_log.emplace_back(line);
            },
    });
}

std::shared_ptr<CloudService> CloudHome::signedIn() {
    fake.setDevCode(devCode);
    auto service = make();
    service->verifySignIn("me@example.com", devCode);
    return service;
}

std::vector<std::string> CloudHome::log() const {
    const std::lock_guard lock(m_logMutex);
    return m_log;
}

std::string CloudHome::heldToken() const {
    // Loads the stored credentials twice; an empty string means no session is stored.
    return store->load() ? store->load()->token : std::string();
}

}  // namespace tidora::testing
