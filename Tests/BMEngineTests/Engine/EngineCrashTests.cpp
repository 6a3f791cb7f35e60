// Cleans, undos and purges killed at chosen points of their progress: every item must be where it
// was or recorded where it really lies, and a later undo or purge must finish the work.

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <map>

#include "EngineTestSupport.h"
#include "KillAtProgress.h"

namespace tidora {
namespace {

using namespace testing;
namespace fs = std::filesystem;
using Checkpoint = Engine::Checkpoint;

constexpr int itemCount = 40;

std::string name(int index) {
    std::string text = std::to_string(index);
    return "Library/Caches/Bulk/f" + std::string(4 - text.size(), '0') + text;
}

// A home with the items' files and no history store open in this process.
void fill(EngineHome& home) {
    for (int i = 0; i < itemCount; ++i) home.file(name(i), 1);
}

void openHistory(EngineHome& home) {
    home.store = std::make_shared<OperationStore>(home.databasePath());
}

// Cleans every item with the mode, in the calling process.
OperationSummary cleanAll(EngineHome& home, CleanMode mode) {
    openHistory(home);
    auto engine = home.engine();
    std::vector<PlanItem> items;
    std::vector<std::string> ids;
    for (int i = 0; i < itemCount; ++i) {
        items.push_back(home.planItem(name(i)));
        ids.push_back(items.back().id);
    }
    const CleanPlan plan = home.storePlan(*engine, items);
    const OperationSummary summary =
        engine->cleaning().clean(request(plan.id, ids, mode, false, true), app);
    home.store.reset();
    return summary;
}

// The one operation as recorded, by item id, read by a store opened as the agent's next start does.
std::map<std::string, OperationItem> recordedItems(EngineHome& home,
                                                   std::string* operationID = nullptr) {
    openHistory(home);
    const std::vector<OperationSummary> history = home.store->history(10);
    EXPECT_EQ(history.size(), 1u);
    std::map<std::string, OperationItem> recorded;
    if (history.empty()) return recorded;
    if (operationID) *operationID = history[0].id;
    for (const OperationItem& item : history[0].items) recorded.emplace(item.itemID, item);
    return recorded;
}

// Each item is at its place, or recorded with a stored copy that exists. Returns how many moved.
int checkNothingLost(EngineHome& home, const std::map<std::string, OperationItem>& recorded) {
    int moved = 0;
    for (int i = 0; i < itemCount; ++i) {
        const fs::path original = home.path(name(i));
        const auto found = recorded.find(Scanner::itemID(original.string()));
        if (fs::exists(original)) {
            if (found != recorded.end()) {
                EXPECT_NE(found->second.status, ItemStatus::done) << original;
            }
            continue;
        }
        ++moved;
        if (found == recorded.end()) {
            ADD_FAILURE() << original << " is gone and not recorded";
            continue;
        }
        EXPECT_EQ(found->second.status, ItemStatus::done) << original;
        EXPECT_TRUE(found->second.storedPath && fs::exists(*found->second.storedPath)) << original;
    }
    return moved;
}

// Undoes the operation and checks that every item is back.
void undoAll(EngineHome& home, const std::string& operationID, int moved) {
    if (moved > 0) {
        auto engine = home.engine();
        const OperationSummary undone = engine->cleaning().undo(operationID);
        for (const OperationItem& item : undone.items) {
            // A moved item left in place would say why.
            EXPECT_NE(item.status, ItemStatus::done)
                << item.path << ": " << item.message.value_or("");
        }
    }
    for (int i = 0; i < itemCount; ++i) EXPECT_TRUE(fs::exists(home.path(name(i)))) << name(i);
}

// Puts the test's temporary folders into memory while it runs, when the machine has a memory file
// system: a kill of the process is what is tested, and many history commits need no disk syncs for
// that.
class TemporaryFoldersInMemory {
public:
    TemporaryFoldersInMemory() {
        if (const char* previous = std::getenv("TMPDIR")) m_previous = previous;
        if (::access("/dev/shm", W_OK) == 0) ::setenv("TMPDIR", "/dev/shm", 1);
    }
    ~TemporaryFoldersInMemory() {
        if (m_previous) {
            ::setenv("TMPDIR", m_previous->c_str(), 1);
        } else {
            ::unsetenv("TMPDIR");
        }
    }

private:
    std::optional<std::string> m_previous;
};

// Points spread over a clean: before the first item moves, after the first move and before its
// record, after a few, half-way, the last announced and not moved, the last moved and not recorded.
const KillPoint cleanPoints[] = {
    {Checkpoint::itemAnnounced, 1},         {Checkpoint::itemFinished, 1},
    {Checkpoint::itemFinished, 3},          {Checkpoint::itemFinished, itemCount / 2},
    {Checkpoint::itemAnnounced, itemCount}, {Checkpoint::itemFinished, itemCount},
};

TEST(EngineCrash, ACleanKilledAtAnyPointLosesNothing) {
    const TemporaryFoldersInMemory inMemory;
    for (const CleanMode mode : {CleanMode::quarantine, CleanMode::trash}) {
        for (const KillPoint& point : cleanPoints) {
            SCOPED_TRACE(std::string(CleanMode(mode).raw()) + ", checkpoint " +
                         std::to_string(static_cast<int>(point.checkpoint)) + " #" +
                         std::to_string(point.count));
            EngineHome home(History::none);
            fill(home);
            EXPECT_EQ(
                runKilledAt(home, point, [mode](EngineHome& child) { cleanAll(child, mode); }),
                Ended::killed);
            std::string operationID;
            const auto recorded = recordedItems(home, &operationID);
            const int moved = checkNothingLost(home, recorded);
            const bool moveMade = point.checkpoint == Checkpoint::itemFinished;
            EXPECT_EQ(moved, moveMade ? point.count : point.count - 1);
            undoAll(home, operationID, moved);
        }
    }
}

// An undo killed between putting an item back and its record: the item reads as restored at the
// next start, and a second undo puts back the rest without complaint.
TEST(EngineCrash, AnUndoKilledAtAnyPointLeavesEveryItemFindable) {
    const TemporaryFoldersInMemory inMemory;
    for (const CleanMode mode : {CleanMode::quarantine, CleanMode::trash}) {
        for (const int count : {1, itemCount / 2, itemCount}) {
            SCOPED_TRACE(std::string(CleanMode(mode).raw()) + ", killed after restore #" +
                         std::to_string(count));
            EngineHome home(History::none);
            fill(home);
            const std::string operationID = cleanAll(home, mode).id;
            EXPECT_EQ(runKilledAt(home, {Checkpoint::itemRestored, count},
                                  [&](EngineHome& child) {
                                      openHistory(child);
                                      child.engine()->cleaning().undo(operationID);
                                  }),
                      Ended::killed);
            const auto recorded = recordedItems(home);
            int restored = 0;
            for (const auto& [id, item] : recorded) {
                if (item.status == ItemStatus::restored) {
                    ++restored;
                    EXPECT_TRUE(fs::exists(item.path)) << item.path;
                } else {
                    EXPECT_EQ(item.status, ItemStatus::done) << item.path;
                    EXPECT_TRUE(item.storedPath && fs::exists(*item.storedPath)) << item.path;
                }
            }
            EXPECT_EQ(restored, count);
            undoAll(home, operationID, itemCount - restored);
        }
    }
}

// A purge killed between detaching an item's folder and its record: the item reads as purged at
// the next start, never as quarantined with its copy gone.
TEST(EngineCrash, APurgeKilledAtAnyPointListsOnlyWhatIsStillThere) {
    const TemporaryFoldersInMemory inMemory;
    for (const int count : {1, itemCount / 2, itemCount}) {
        SCOPED_TRACE("killed after detach #" + std::to_string(count));
        EngineHome home(History::none);
        fill(home);
        const OperationSummary cleaned = cleanAll(home, CleanMode::quarantine);
        EXPECT_EQ(runKilledAt(home, {Checkpoint::itemDetached, count},
                              [&](EngineHome& child) {
                                  openHistory(child);
                                  child.engine()->quarantine().purge(references(cleaned));
                              }),
                  Ended::killed);
        const auto recorded = recordedItems(home);
        int purged = 0;
        for (const auto& [id, item] : recorded) {
            if (item.status == ItemStatus::purged) {
                ++purged;
            } else {
                EXPECT_EQ(item.status, ItemStatus::done) << item.path;
                EXPECT_TRUE(item.storedPath && fs::exists(*item.storedPath)) << item.path;
            }
        }
        EXPECT_EQ(purged, count);
        auto engine = home.engine();
        EXPECT_EQ(engine->quarantine().items().size(), static_cast<std::size_t>(itemCount - count));
        engine->quarantine().purge(references(cleaned));
        EXPECT_TRUE(engine->quarantine().items().empty());
    }
}

}  // namespace
}  // namespace tidora
