// Cleans, undos and purges killed at chosen points of their progress: every item must be where it
// was or recorded where it really lies, and a later undo or purge must finish the work.

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <iterator>
#include <map>
#include <string_view>
#include <vector>

#include "EngineTestSupport.h"
#include "BMPlatform/Trash.h"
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

// The records in the home Trash's info/ whose entry is not in its files/: claims whose move never
// came.
std::vector<std::string> unfilledTrashRecords(EngineHome& home) {
    const Trash trash(SafetyPolicy::standard(home.home().string()).homeTrash());
    std::vector<std::string> unfilled;
    if (!fs::exists(trash.infoFolder())) return unfilled;
    for (const auto& entry : fs::directory_iterator(trash.infoFolder())) {
        std::string name = entry.path().filename().string();
        if (!name.ends_with(".trashinfo")) continue;
        name.resize(name.size() - std::string_view(".trashinfo").size());
        if (!fs::exists(fs::path(trash.filesFolder()) / name)) unfilled.push_back(name);
    }
    return unfilled;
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
            // A Trash move killed after its record claimed the name leaves no record behind.
            EXPECT_EQ(unfilledTrashRecords(home), std::vector<std::string>{});
            const int moved = checkNothingLost(home, recorded);
            const bool moveMade = point.checkpoint == Checkpoint::itemFinished;
            EXPECT_EQ(moved, moveMade ? point.count : point.count - 1);
            undoAll(home, operationID, moved);
        }
    }
}

// A delete killed before an item's first removal, part-way through it, or after its last removal
// and before its record: at the next start the item is in the history, done when nothing of it is
// left, else failed and saying so, with its size; the items after it are untouched and unrecorded.
TEST(EngineCrash, ADeleteKilledPartWayIsRecorded) {
    const TemporaryFoldersInMemory inMemory;
    constexpr int folders = 3;
    constexpr int filesEach = 5;
    constexpr std::int64_t folderSize = filesEach * 4096;
    const auto folder = [](int index) { return "Library/Caches/Del/d" + std::to_string(index); };
    const auto filesLeft = [&](EngineHome& home, int index) {
        const fs::path path = home.path(folder(index));
        if (!fs::exists(path)) return 0;
        return static_cast<int>(std::distance(fs::directory_iterator(path), {}));
    };
    const struct {
        const char* name;
        KillPoint point;
        int left;
    } cases[] = {
        {"announced", {Checkpoint::itemAnnounced, 2}, filesEach},
        {"two files removed", {Checkpoint::itemPartlyRemoved, filesEach + 2}, filesEach - 2},
        {"removed, not recorded", {Checkpoint::itemFinished, 2}, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EngineHome home(History::none);
        std::vector<PlanItem> items;
        for (int i = 0; i < folders; ++i) {
            for (int f = 0; f < filesEach; ++f)
                home.file(folder(i) + "/f" + std::to_string(f), 4096);
            items.push_back(
                home.planItem(folder(i), ItemAction::delete_, Autonomy::auto_, folderSize));
        }
        EXPECT_EQ(runKilledAt(home, c.point,
                              [&](EngineHome& child) {
                                  openHistory(child);
                                  auto engine = child.engine();
                                  const CleanPlan plan = child.storePlan(*engine, items);
                                  std::vector<std::string> ids;
                                  for (const PlanItem& item : plan.items) ids.push_back(item.id);
                                  engine->cleaning().clean(
                                      request(plan.id, ids, CleanMode::delete_, false, true), app);
                              }),
                  Ended::killed);
        EXPECT_EQ(filesLeft(home, 1), c.left);
        const auto recorded = recordedItems(home);
        ASSERT_EQ(recorded.size(), 2u);
        const OperationItem& first = recorded.at(items[0].id);
        EXPECT_EQ(first.status, ItemStatus::done);
        EXPECT_FALSE(fs::exists(home.path(folder(0))));
        const OperationItem& killed = recorded.at(items[1].id);
        EXPECT_EQ(killed.action, ItemAction::delete_);
        EXPECT_EQ(killed.sizeBytes, folderSize);
        EXPECT_EQ(killed.storedPath, std::nullopt);
        if (c.left == 0) {
            EXPECT_EQ(killed.status, ItemStatus::done);
            EXPECT_EQ(killed.message, std::nullopt);
        } else {
            EXPECT_EQ(killed.status, ItemStatus::failed);
            EXPECT_EQ(killed.message, "Interrupted while deleting: part of it may be gone");
        }
        EXPECT_EQ(filesLeft(home, 2), filesEach);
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
