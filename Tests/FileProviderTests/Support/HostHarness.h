#pragma once
// A DomainHost over a scripted extension, a memory backing and a clock the test moves: the host's
// tests drive its file-system calls directly, without a mount.

#include <fcntl.h>

#include <algorithm>
#include <chrono>
#include <future>
#include <mutex>
#include <string>
#include <vector>

#include "FileProvider/Host/DomainHost.h"
#include "FileProviderTests/Support/MemoryBacking.h"
#include "FileProviderTests/Support/ScriptedExtension.h"
#include "Support/ManualTimerClock.h"
#include "Support/TempDir.h"

namespace tidora::FileProvider::testing {

using namespace std::chrono_literals;

// Waits for a result of work running on another thread; a hang becomes a failed test.
template <class T>
std::optional<T> within(std::future<T>& future, std::chrono::seconds limit = 30s) {
    if (future.wait_for(limit) != std::future_status::ready) return std::nullopt;
    return future.get();
}

class HostHarness {
public:
    // The replica lives in `stateFolder`, or in a temporary folder of the harness.
    explicit HostHarness(std::chrono::steady_clock::duration settleDelay = 2s,
                         std::filesystem::path stateFolder = {})
        : extension(backing),
          m_settleDelay(settleDelay),
          m_stateFolder(stateFolder.empty() ? state.path() : std::move(stateFolder)) {
        extension.setTemporaryDirectory(m_stateFolder / "tmp");
        restart();
    }
    ~HostHarness() { host->stop(); }

    // Stops the host (when one runs) and starts a new one over the same replica, as after a crash
    // of the host's process.
    void restart() {
        if (host) host->stop();
        host.reset();
        host = std::make_unique<DomainHost>(DomainHost::Setup{
            .domain = Domain{"tddrive", "tdDrive"},
            .stateFolder = m_stateFolder,
            .extension = &extension,
            .clock = &clock,
            .settleDelay = m_settleDelay,
            // No longer than the settle delay: a harness without one has none.
            .closedDelay = std::min<std::chrono::steady_clock::duration>(m_settleDelay, 200ms),
            .logSink = [this](std::string_view line) {
                const std::lock_guard lock(m_logMutex);
                m_log.emplace_back(line);
            }});
        host->start();
    }

    // Waits until the host has nothing left to do; false after 30 s.
    bool settle() {
        auto done = std::async(std::launch::async, [this] {
            host->waitUntilIdle();
            return true;
        });
        return within(done).value_or(false);
    }

    // Waits until no call to the extension is under way; false after 30 s.
    bool quiet() {
        auto done = std::async(std::launch::async, [this] {
            host->waitUntilQuiet();
            return true;
        });
        return within(done).value_or(false);
    }

    // The node at a path of names below the root; 0 when a name is missing.
    NodeId node(const std::vector<std::string>& names) {
        NodeId at = rootNode;
        for (const auto& name : names) {
            const auto attributes = host->lookup(at, name);
            if (!attributes.ok()) return 0;
            at = attributes->node;
        }
        return at;
    }

    // Creates a file with these bytes and closes it; 0 or the errno.
    int writeNew(NodeId folder, const std::string& name, const std::string& bytes,
                 NodeId* made = nullptr) {
        const auto created = host->createFile(folder, name, 0644);
        if (!created.ok()) return created.error();
        if (made) *made = created->attributes.node;
        if (const int error = host->write(created->handle, bytes, 0); error != 0) return error;
        return host->close(created->handle);
    }

    // Replaces a file's bytes (open with O_TRUNC, write, close).
    int overwrite(NodeId node, const std::string& bytes) {
        const auto handle = host->open(node, O_RDWR | O_TRUNC);
        if (!handle.ok()) return handle.error();
        if (const int error = host->write(*handle, bytes, 0); error != 0) return error;
        return host->close(*handle);
    }

    std::string read(NodeId node) {
        const auto handle = host->open(node, O_RDONLY);
        if (!handle.ok()) return "<errno " + std::to_string(handle.error()) + ">";
        const auto bytes = host->read(*handle, 0, 1 << 20);
        host->close(*handle);
        return bytes.ok() ? *bytes : "<errno " + std::to_string(bytes.error()) + ">";
    }

    std::vector<std::string> names(NodeId folder) {
        const auto entries = host->list(folder);
        std::vector<std::string> result;
        if (entries.ok())
            for (const auto& entry : *entries) result.push_back(entry.name);
        return result;
    }

    std::vector<std::string> log() {
        const std::lock_guard lock(m_logMutex);
        return m_log;
    }

    // The position of the first call that starts with `prefix`; -1 when none does.
    long position(const std::string& prefix) const {
        const auto calls = extension.calls();
        for (std::size_t i = 0; i < calls.size(); ++i) {
            if (calls[i].starts_with(prefix)) return static_cast<long>(i);
        }
        return -1;
    }
    long count(const std::string& prefix) const {
        long n = 0;
        for (const auto& call : extension.calls()) n += call.starts_with(prefix) ? 1 : 0;
        return n;
    }

    ::tidora::testing::TempDir state;
    ::tidora::testing::ManualTimerClock clock;
    MemoryBacking backing;
    ScriptedExtension extension;
    std::unique_ptr<DomainHost> host;

private:
    std::chrono::steady_clock::duration m_settleDelay;
    std::filesystem::path m_stateFolder;
    std::mutex m_logMutex;
    std::vector<std::string> m_log;
};

}  // namespace tidora::FileProvider::testing
