#pragma once
// What the cloud tests share: a fake service with a signed-in client over one HttpSession, and
// an engine whose retry waits are recorded instead of slept.

#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "BMCloud/CloudAPI.h"
#include "BMCloud/CloudTransfers.h"
#include "BMCoding/BMCoding.h"
#include "FakeCloud/FakeCloud.h"
#include "Support/TempDir.h"

namespace tidora {

// Failures show their fields, not their bytes.
inline void PrintTo(const CloudError& error, std::ostream* out) {
    *out << "CloudError(" << error.code << ", \"" << error.message << "\", " << error.status
         << (error.existing ? ", existing " + error.existing->id : std::string()) << ")";
}

}  // namespace tidora

namespace tidora::testing {

// The CloudError the call throws; a test failure when it throws none.
inline CloudError failureOf(const std::function<void()>& call) {
    try {
        call();
    } catch (const CloudError& error) {
        return error;
    }
    ADD_FAILURE() << "the call succeeded";
    return {};
}

// The waits an engine asked for, in seconds; each returns at once unless cancelled.
class RecordedWaits {
public:
    CloudTransfers::Sleeper sleeper() {
        return [this](std::chrono::seconds duration, const Cancellation& cancellation) {
            std::lock_guard lock(m_mutex);
            m_waits.push_back(duration.count());
            return !cancellation.isCancelled();
        };
    }
    std::vector<long> waits() const {
        std::lock_guard lock(m_mutex);
        return m_waits;
    }

private:
    mutable std::mutex m_mutex;
    std::vector<long> m_waits;
};

class CloudFixture : public ::testing::Test {
protected:
    CloudFixture()
        : session(std::make_shared<HttpSession>()),
          api(fake.baseURL(), fake.issueToken(), session) {}

    CloudTransfers transfers(int concurrency = 3, int retries = 3) {
        return CloudTransfers(api, session, concurrency, retries, waits.sleeper());
    }

    // Writes a file of `size` bytes whose content depends on `seed`.
    std::string file(const std::string& relative, std::size_t size, char seed = 'a') const {
        std::string bytes(size, '\0');
        for (std::size_t i = 0; i < size; ++i)
            bytes[i] = static_cast<char>(seed + static_cast<char>(i % 23));
        const auto path = temp.file(relative);
        std::ofstream(path, std::ios::binary | std::ios::trunc) << bytes;
        return path.string();
    }

    FakeCloud fake;
    TempDir temp;
    std::shared_ptr<HttpSession> session;
    CloudAPI api;
    RecordedWaits waits;
};

}  // namespace tidora::testing
