/*
 * Checks what Undo prints after an undo: a count of restored items with their paths, then each
 * item that could not be put back with its reason. It also checks whether anything was left behind
 * and the failure summary.
 */
#include "TidoraClient/Undo.h"

#include <gtest/gtest.h>

#include "Support/Records.h"
#include "TidoraClientTests/ClientFixture.h"

namespace tidora::client {
namespace {

using namespace clienttest;

using testing::operation;
using testing::operationItem;

TEST(Undo, ListsWhatCameBackAndWhatStayed) {
    homeIsUsersA();
    // As the agent answers an undo: what it could not put back is failed, with the reason.
    OperationSummary summary = operation(
        "op1", false,
        {operationItem("/Users/a/Documents/a", 1, ItemAction::quarantine, ItemStatus::restored),
         operationItem("/Users/a/b", 2, ItemAction::trash, ItemStatus::failed,
                       "Something already exists at the original location", "/Users/a/.Trash/b"),
         operationItem("/Users/a/e", 2, ItemAction::cloud, ItemStatus::failed, "No such item",
                       "cloud:e"),
         operationItem("/c", 3, ItemAction::delete_, ItemStatus::done, "deleted"),
         operationItem("/f", 3, ItemAction::delete_, ItemStatus::failed,
                       "1 file could not be removed")});
    summary.restorable = true;
    // Only the restored quarantine item and the two failed trash and cloud items appear. The done
    // delete and the failed delete are left out, so the failure count is 2, not 3. The count line
    // is printed even when nothing came back.
    EXPECT_EQ(
        Undo::lines(summary),
        (std::vector<std::string>{"Restored 1 item(s):", "  ~/Documents/a",
                                  "  ! ~/b: Something already exists at the original location",
                                  "  ! ~/e: No such item"}));
    EXPECT_TRUE(Undo::leftItems(summary));
    EXPECT_EQ(Undo::failureText(summary), "2 item(s) could not be restored");

    const OperationSummary all = operation("op2", false, {});
    EXPECT_EQ(Undo::lines(all), (std::vector<std::string>{"Restored 0 item(s):"}));
    EXPECT_FALSE(Undo::leftItems(all));
}

}  // namespace
}  // namespace tidora::client
