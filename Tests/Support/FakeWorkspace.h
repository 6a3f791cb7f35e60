#pragma once
// A workspace whose running and installed applications a test sets directly.

#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "BMCoding/Unicode.h"
#include "BMPlatform/Workspace.h"

namespace tidora::testing {

class FakeWorkspace final : public Workspace {
public:
    // Adds one running process; bundleIdentifier as the bundle writes it, or none.
    void run(std::optional<std::string> bundleIdentifier,
             std::string bundlePath = "/Applications/App.app") {
        m_running.push_back(RunningApplication{static_cast<pid_t>(1000 + m_running.size()),
                                               std::move(bundlePath), std::move(bundleIdentifier)});
    }
    void install(const std::string& bundleIdentifier, std::string bundlePath) {
        m_installed[Unicode::lowercased(bundleIdentifier)] = std::move(bundlePath);
    }

    std::vector<RunningApplication> runningApplications() const override { return m_running; }
    // Records the request; a process whose application quits on request leaves the running list.
    bool terminate(pid_t pid) const override {
        m_terminated.push_back(pid);
        if (!m_quitsOnRequest) return true;
        std::erase_if(m_running,
                      [pid](const RunningApplication& running) { return running.pid == pid; });
        return true;
    }
    void refuseToQuit() { m_quitsOnRequest = false; }
    const std::vector<pid_t>& terminated() const { return m_terminated; }
    std::optional<std::string> applicationPath(std::string_view bundleIdentifier) const override {
        const auto found = m_installed.find(Unicode::lowercased(bundleIdentifier));
        if (found == m_installed.end()) return std::nullopt;
        return found->second;
    }

private:
    mutable std::vector<RunningApplication> m_running;
    mutable std::vector<pid_t> m_terminated;
    bool m_quitsOnRequest = true;
    std::map<std::string, std::string> m_installed;
};

}  // namespace tidora::testing
