// Moves to the cloud drive killed part-way: the clean runs in a forked child against the fake
// service of this process, which holds the uploads' completions so that the kill lands at chosen
// points of progress. Afterwards every file is at its path or recorded as moved with a cloud copy
// that holds its bytes, and undo brings every moved file back.

#include <gtest/gtest.h>

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <charconv>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <optional>
#include <random>
#include <string_view>
#include <system_error>

#include "BMEngine/Cloud/CloudService.h"
#include "BMEngineTests/Cloud/CloudServiceSupport.h"
#include "BMEngineTests/Engine/EngineTestSupport.h"
#include "FakeCloud/FakeCloud.h"
#include "Support/TempDir.h"

namespace tidora {
namespace {

using namespace testing;
namespace fs = std::filesystem;

constexpr int fileCount = 8;
const std::string completion = "POST /v1/uploads/{id}/complete";

std::string name(int index) { return "Documents/f" + std::to_string(index) + ".txt"; }
std::string bytesOf(int index) {
    return "file " + std::to_string(index) + std::string(100 + index, 'x');
}

// Where the kill lands, counted in finished uploads.
enum class KillPoint {
    completionHeld,      // the k-th upload's completion has not been answered
    completionAnswered,  // right after it is answered: anywhere from the receipt to the item's record
    nextItemStarted,     // the k-th item is finished and the next asks for its folder
};

// Forks the child that moves the files while this process has no thread (a fork of a process
// with threads may inherit a lock that one of them held), then starts the fake service in
// `fake`, hands the child its address and a token, and kills it at the chosen point. Returns
// the token.
std::string moveInChildAndKill(EngineHome& home, std::optional<FakeCloud>& fake, int k,
                               KillPoint point) {
    int handover[2];
    EXPECT_EQ(::pipe(handover), 0);
    const pid_t child = ::fork();
    if (child == 0) {
        ::close(handover[1]);
        try {
            const std::string url = readLine(handover[0]);
            const std::string token = readLine(handover[0]);
            home.store = std::make_shared<OperationStore>(home.databasePath());
            home.cloudService = signedInService(home, url, token);
            auto engine = home.engine();
            std::vector<PlanItem> items;
            std::vector<std::string> ids;
            for (int i = 0; i < fileCount; ++i) {
                PlanItem item = home.planItem(name(i), ItemAction::cloud);
                item.category = CleanCategory::userFiles;
                item.ruleID = "user.files";
                item.regenerable = false;
                items.push_back(item);
                ids.push_back(item.id);
            }
            const CleanPlan plan = home.storePlan(*engine, items);
            engine->cleaning().clean(request(plan.id, ids, CleanMode::cloud, false, true), app);
        } catch (...) {
            ::_exit(2);
        }
        ::_exit(0);
    }
    ::close(handover[0]);
    fake.emplace();
    const std::string token = fake->issueToken();
    std::shared_ptr<FakeGate> gate = fake->hold(completion);
    const std::string lines = fake->baseURL() + "\n" + token + "\n";
    EXPECT_EQ(::write(handover[1], lines.data(), lines.size()), static_cast<ssize_t>(lines.size()));
    ::close(handover[1]);
    for (int held = 1;; ++held) {
        gate->waitUntilHeld();
        if (held == k) break;
        const auto next = fake->hold(completion);
        gate->open();
        gate = next;
    }
    if (point == KillPoint::completionHeld) {
        ::kill(child, SIGKILL);
    } else if (point == KillPoint::completionAnswered) {
        fake->hold(completion);  // the next one, should the child get there, waits
        gate->open();
        ::kill(child, SIGKILL);
    } else {
        const auto nextFolder = fake->hold("POST /v1/paths");
        fake->hold(completion);
        gate->open();
        nextFolder->waitUntilHeld();
        ::kill(child, SIGKILL);
        nextFolder->open();
    }
    int status = 0;
    ::waitpid(child, &status, 0);
    EXPECT_TRUE(WIFSIGNALED(status)) << status;
    return token;
}

// The seed of the kill points: TIDORA_TEST_SEED when it is set, so that a failing run can be
// repeated, else a new one each run.
constexpr const char* seedVariable = "TIDORA_TEST_SEED";
unsigned killPointSeed() {
    const char* given = std::getenv(seedVariable);
    if (given == nullptr) return std::random_device()();
    unsigned seed = 0;
    const std::string_view text(given);
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), seed);
    if (error != std::errc() || end != text.data() + text.size())
        ADD_FAILURE() << seedVariable << "=" << text << " is not a seed";
    return seed;
}

TEST(CloudMoveCrashThreads, MovesKilledAtAnyPointLoseNothingAndUndoReturnsThem) {
    const unsigned seed = killPointSeed();
    SCOPED_TRACE("seed " + std::to_string(seed) + " (run again with " + seedVariable + "=" +
                 std::to_string(seed) + ")");
    std::mt19937 random(seed);
    const KillPoint points[] = {KillPoint::completionHeld, KillPoint::completionAnswered,
                                KillPoint::nextItemStarted};
    for (int round = 0; round < 9; ++round) {
        const KillPoint point = points[round % 3];
        const int k =
            1 + static_cast<int>(random() %
                                 (point == KillPoint::nextItemStarted ? fileCount - 1 : fileCount));
        SCOPED_TRACE("round " + std::to_string(round) + ": kill at upload " + std::to_string(k) +
                     ", point " + std::to_string(static_cast<int>(point)));
        EngineHome home(History::none);
        for (int i = 0; i < fileCount; ++i) std::ofstream(home.file(name(i), 0)) << bytesOf(i);
        std::optional<FakeCloud> fake;
        const std::string token = moveInChildAndKill(home, fake, k, point);

        home.store = std::make_shared<OperationStore>(home.databasePath());
        const std::vector<OperationSummary> history = home.store->history(10);
        ASSERT_EQ(history.size(), 1u);
        std::map<std::string, OperationItem> recorded;
        for (const OperationItem& item : history[0].items) recorded.emplace(item.path, item);
        int moved = 0;
        for (int i = 0; i < fileCount; ++i) {
            const fs::path original = home.path(name(i));
            if (fs::exists(original)) {
                EXPECT_EQ(readFile(original), bytesOf(i)) << original;
                continue;
            }
            ++moved;
            const auto found = recorded.find(original.string());
            ASSERT_NE(found, recorded.end()) << original << " is gone and named by no operation";
            EXPECT_EQ(found->second.status, ItemStatus::done) << original;
            const auto id = found->second.cloudItemID();
            ASSERT_TRUE(id) << original;
            EXPECT_EQ(fake->contents(*id), bytesOf(i)) << original;
        }
        EXPECT_LE(moved, k);

        if (moved > 0) {
            home.cloudService = signedInService(home, fake->baseURL(), token);
            auto engine = home.engine();
            EXPECT_EQ(engine->cleaning().undo(history[0].id).restoredCount, moved);
        }
        for (int i = 0; i < fileCount; ++i)
            EXPECT_EQ(readFile(home.path(name(i))), bytesOf(i)) << name(i);
    }
}

}  // namespace
}  // namespace tidora
