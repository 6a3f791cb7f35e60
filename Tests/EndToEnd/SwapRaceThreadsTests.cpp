// A folder swapped for a symbolic link, over and over, while the real agent cleans and undoes: the
// changes must stay with the chosen items, whatever the interleaving. The swapper exchanges
// ~/Library/Caches with a link to a decoy folder holding entries of the same names.

#include <gtest/gtest.h>
#include <fcntl.h>
#include <stdio.h>

#include <atomic>
#include <condition_variable>
#include <filesystem>
#include <mutex>
#include <string>
#include <thread>

#include "BMProtocol/Operation.h"
#include "ToolAgainstAgent.h"

namespace tidora {
namespace {

namespace fs = std::filesystem;
using testing::AgentRun;
using testing::decode;
using testing::readFile;
using testing::scanPlan;
using testing::tool;

constexpr int folderCount = 400;

std::string folderName(int index) {
    const std::string number = std::to_string(index);
    return "c" + std::string(3 - number.size(), '0') + number;
}

// Exchanges a folder with a link to another folder in a loop until destroyed, and leaves the
// folder in its place.
class Swapper {
public:
    Swapper(fs::path folder, const fs::path& decoy)
        : m_folder(std::move(folder)), m_link(m_folder.string() + ".swap") {
        fs::create_directory_symlink(decoy, m_link);
        m_thread = std::thread([this] { loop(); });
        // The clean starts only once the swapping has.
        std::unique_lock lock(m_mutex);
        m_started.wait(lock, [&] { return m_swaps > 0; });
    }
    ~Swapper() {
        m_stop = true;
        m_thread.join();
        if (fs::is_symlink(m_folder)) exchange();
        fs::remove(m_link);
    }
    Swapper(const Swapper&) = delete;
    Swapper& operator=(const Swapper&) = delete;

private:
    bool exchange() const {
        return ::renameat2(AT_FDCWD, m_folder.c_str(), AT_FDCWD, m_link.c_str(), RENAME_EXCHANGE) ==
               0;
    }
    void loop() {
        while (!m_stop) {
            if (!exchange()) continue;
            std::lock_guard lock(m_mutex);
            if (++m_swaps == 1) m_started.notify_all();
        }
    }

    const fs::path m_folder;
    const fs::path m_link;
    std::atomic<bool> m_stop{false};
    std::mutex m_mutex;
    std::condition_variable m_started;
    long m_swaps = 0;
    std::thread m_thread;
};

// 400 caches and a decoy folder of the same names; each file says where it belongs.
struct SwapHome {
    fs::path caches;
    fs::path decoy;
};

SwapHome laySwapHome(const AgentRun& agent) {
    for (int i = 0; i < folderCount; ++i) {
        agent.dir().file("home/Library/Caches/" + folderName(i) + "/data", 0);
        std::ofstream(agent.home() / "Library/Caches" / folderName(i) / "data") << "cache " << i;
        agent.dir().file("home/Documents/decoy/" + folderName(i) + "/data", 0);
        std::ofstream(agent.home() / "Documents/decoy" / folderName(i) / "data") << "decoy " << i;
    }
    return {agent.home() / "Library/Caches", agent.home() / "Documents/decoy"};
}

// The decoy entries still there, holding what they held; the decoy folder must hold nothing else.
int intactDecoys(const SwapHome& home) {
    int intact = 0;
    int entries = 0;
    for (const auto& entry : fs::directory_iterator(home.decoy)) {
        ++entries;
        const std::string name = entry.path().filename().string();
        const int index = std::stoi(name.substr(1));
        if (readFile(entry.path() / "data") == "decoy " + std::to_string(index)) ++intact;
    }
    EXPECT_EQ(entries, folderCount) << "the decoy folder gained or lost entries";
    return intact;
}

// Every file below `folder` holds what a cache of ours holds, never what a decoy holds.
void expectOnlyCaches(const fs::path& folder) {
    for (const auto& entry : fs::recursive_directory_iterator(folder)) {
        if (entry.is_symlink() || !entry.is_regular_file()) continue;
        EXPECT_TRUE(readFile(entry.path()).starts_with("cache ")) << entry.path();
    }
}

TEST(SwapRaceThreads, ACleanAndItsUndoNeverReachThroughASwappedInLink) {
    for (const char* mode : {"delete", "trash", "quarantine"}) {
        SCOPED_TRACE(mode);
        AgentRun agent;
        const SwapHome home = laySwapHome(agent);
        agent.start();
        const auto plan = scanPlan(agent, {"--category", "app_caches"});
        ASSERT_EQ(plan.items.size(), static_cast<std::size_t>(folderCount));

        testing::ToolResult cleaned;
        {
            const Swapper swapper(home.caches, home.decoy);
            cleaned = tool(agent, {"clean", "--plan", plan.id, "--category", "app_caches", "--mode",
                                   mode, "--yes", "--json"});
        }
        ASSERT_TRUE(cleaned.status == 0 || cleaned.status == 1) << cleaned.out << cleaned.err;
        EXPECT_EQ(intactDecoys(home), folderCount);

        // Each item was cleaned where it really was, or left alone.
        const auto summary = decode<OperationSummary>(cleaned.out);
        ASSERT_EQ(summary.items.size(), static_cast<std::size_t>(folderCount));
        for (const OperationItem& item : summary.items) {
            SCOPED_TRACE(item.path);
            const fs::path data = fs::path(item.path) / "data";
            if (item.status == ItemStatus::done) {
                EXPECT_FALSE(fs::exists(item.path));
                if (item.storedPath) {
                    EXPECT_TRUE(
                        readFile(fs::path(*item.storedPath) / "data").starts_with("cache "));
                }
            } else {
                EXPECT_EQ(item.status, ItemStatus::skipped) << item.message.value_or("");
                EXPECT_TRUE(readFile(data).starts_with("cache ")) << item.message.value_or("");
            }
        }
        const fs::path trashFiles = agent.home() / ".local/share/Trash/files";
        if (fs::exists(trashFiles)) expectOnlyCaches(trashFiles);

        if (std::string(mode) == "delete" || summary.doneCount == 0) continue;
        testing::ToolResult undone;
        {
            const Swapper swapper(home.caches, home.decoy);
            undone = tool(agent, {"undo", summary.id, "--json"});
        }
        EXPECT_EQ(intactDecoys(home), folderCount) << undone.out << undone.err;
        expectOnlyCaches(home.caches);
    }
}

}  // namespace
}  // namespace tidora
