/*
 * Tests PlanPage, which cuts one page out of a fetched plan and renders it. of filters items by
 * category and selection, keeps plan order, clamps the window, and reports the filtered total and
 * the offset it used. lines groups the page's items by category and ends with a hint naming how
 * many items remain and the offset that shows them.
 */
#include "TidoraClient/PlanPage.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <limits>

#include "Support/Records.h"

namespace tidora::client {
namespace {

using testing::planItem;

// The page's text as printed, a line break after each line.
std::string text(const PlanPage& page) {
    std::string out;
    for (const std::string& line : page.lines()) out += line + "\n";
    return out;
}

TEST(PlanPage, PagesTheFilteredItemsInPlanOrder) {
    std::vector<PlanItem> items;
    // Ten one-byte items: even ones are logs, odd ones trash, and only i0 to i5 are selected.
    for (int i = 0; i < 10; ++i) {
        items.push_back(planItem("i" + std::to_string(i), "/x/" + std::to_string(i), 1,
                                 i % 2 == 0 ? CleanCategory::logs : CleanCategory::trash, i < 6));
    }
    const CleanPlan fetched = testing::plan("p1", items);
    const auto ids = [](const PlanPage& payload) {
        std::string text;
        for (const auto& item : payload.items) text += item.id + " ";
        return text;
    };
    // A negative offset is read as 0. An offset at or past the total, a zero limit or a negative
    // limit gives no items. total counts the filtered items, so logs with selectedOnly gives 3,
    // since i6 and i8 are unselected. Listing both categories matches everything. An offset at the
    // int64 maximum comes back unchanged, with an empty page.
    const struct {
        std::vector<CleanCategory> category;
        bool selected;
        std::int64_t limit;
        std::int64_t offset;
        std::int64_t total;
        std::int64_t shownOffset;
        const char* ids;
    } cases[] = {
        {{}, false, 200, 0, 10, 0, "i0 i1 i2 i3 i4 i5 i6 i7 i8 i9 "},
        {{}, false, 3, 8, 10, 8, "i8 i9 "},
        {{}, false, 3, -4, 10, 0, "i0 i1 i2 "},
        {{}, false, 3, 10, 10, 10, ""},
        {{}, false, 0, 2, 10, 2, ""},
        {{}, false, -1, 0, 10, 0, ""},
        {{CleanCategory::logs}, true, 200, 0, 3, 0, "i0 i2 i4 "},
        {{CleanCategory::logs, CleanCategory::trash}, false, 2, 1, 10, 1, "i1 i2 "},
        {{},
         false,
         5,
         std::numeric_limits<std::int64_t>::max(),
         10,
         std::numeric_limits<std::int64_t>::max(),
         ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.limit) + " from " + std::to_string(c.offset));
        const PlanPage payload = PlanPage::of(fetched, {.categories = c.category,
                                                        .selectedOnly = c.selected,
                                                        .limit = c.limit,
                                                        .offset = c.offset});
        EXPECT_EQ(payload.total, c.total);
        EXPECT_EQ(payload.offset, c.shownOffset);
        EXPECT_EQ(ids(payload), c.ids);
    }
}

TEST(PlanPage, TextGroupsByCategoryAndCountsWhatRemains) {
    ::setenv("HOME", "/home/u", 1);
    PlanPage page{"p1",
                  Date(),
                  12,
                  3,
                  {planItem("t1", "/home/u/.Trash/a", 1000, CleanCategory::trash),
                   planItem("l1", "/var/log/b", 2000, CleanCategory::logs),
                   planItem("t2", "/home/u/.Trash/c", 3000, CleanCategory::trash)}};
    // Logs prints before Trash even though a trash item comes first. What remains is total minus
    // offset minus items shown: 12 - 3 - 3 = 6, from offset 6. With no items it is 9, from offset
    // 3, and at offset 12 nothing is printed.
    EXPECT_EQ(text(page),
              "Logs:\n"
              "  [x] l1        2 KB  /var/log/b\n"
              "Trash:\n"
              "  [x] t1        1 KB  ~/.Trash/a\n"
              "  [x] t2        3 KB  ~/.Trash/c\n"
              "\n"
              "\u2026 6 more (use --offset 6)\n");
    page.items.clear();
    EXPECT_EQ(text(page), "\n\u2026 9 more (use --offset 3)\n");
    page.offset = 12;
    EXPECT_EQ(text(page), "");
}

}  // namespace
}  // namespace tidora::client
