#include "TidoraClient/Undo.h"

#include <gtest/gtest.h>

#include <cstdlib>

#include "Support/Records.h"

namespace tidora::client {
namespace {

using testing::operation;
using testing::operationItem;

// Paths under /Users/a are shown with "~".
void homeIsUsersA() { ::setenv("HOME", "/Users/a", 1); }

TEST(Undo, ListsWhatCameBackAndWhatStayed) {
    homeIsUsersA();
    const OperationSummary summary = operation(
        "op1", false,
        {operationItem("/Users/a/Documents/a", 1, ItemAction::quarantine, ItemStatus::restored),
         operationItem("/Users/a/b", 2, ItemAction::trash, ItemStatus::done, "Something already exists at the original location",
                       "/Users/a/.Trash/b"),
         operationItem("/c", 3, ItemAction::delete_, ItemStatus::done, "deleted"),
         operationItem("/d", 4, ItemAction::quarantine, ItemStatus::done, {}, "/q/d")});
    EXPECT_EQ(Undo::lines(summary),
              (std::vector<std::string>{"Restored 1 item(s):", "  ~/Documents/a",
                                        "  ! ~/b: Something already exists at the original location"}));
    EXPECT_EQ(Undo::lines(operation("op2", false, {})), (std::vector<std::string>{"Restored 0 item(s):"}));
}

}  // namespace
}  // namespace tidora::client
