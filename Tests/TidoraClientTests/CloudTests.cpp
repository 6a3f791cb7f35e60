/*
 * Checks the text the Cloud helpers produce: one line per stored item, listings with an empty-case
 * message, account status lines, transfer percentages, and restore and undelete lines. Dates come
 * from the fixture's fixed now. Restore paths are shortened against the home the fixture sets to
 * /Users/a.
 */
#include "TidoraClient/Cloud.h"
#include "TidoraClientTests/ClientFixture.h"

#include <gtest/gtest.h>

#include <limits>

namespace tidora::client {
namespace {

using namespace clienttest;

TEST(Cloud, ListingRowsKeepTheirColumns) {
    const auto item = [](std::string id, std::string name, CloudItem::Kind kind,
                         std::int64_t size) {
        CloudItem i;
        i.id = std::move(id);
        i.name = std::move(name);
        i.kind = kind;
        i.size = size;
        return i;
    };
    // Item line: two spaces, the id padded to 26 but never cut, a space, then the size
    // right-aligned to 10 ("folder" for folders), two spaces, and the name, with "/" after folder
    // names. A 30-character id pushes the later columns right.
    const struct {
        CloudItem item;
        std::string line;
    } cases[] = {
        {item("r7", "Desktop", CloudItem::Kind::folder, 0),
         "  r7" + std::string(24, ' ') + " " + "    folder  Desktop/"},
        {item(std::string(26, 'a'), "a.docx", CloudItem::Kind::file, 1'500'000),
         "  " + std::string(26, 'a') + "     1.5 MB  a.docx"},
        {item(std::string(30, 'b'), "big", CloudItem::Kind::file,
              std::numeric_limits<std::int64_t>::max()),
         "  " + std::string(30, 'b') + " 9,223.37 PB  big"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.item.id);
        EXPECT_EQ(Cloud::itemLine(c.item), c.line);
    }
    // An empty list gives just the message; otherwise there is one line per item, in the order
    // given.
    EXPECT_EQ(Cloud::listing({}, "Empty."), (std::vector<std::string>{"Empty."}));
    EXPECT_EQ(Cloud::listing({cases[1].item, cases[0].item}, "Empty."),
              (std::vector<std::string>{cases[1].line, cases[0].line}));
}

// Signed out, only the sign-in hint appears, and any transfer or error is ignored.
TEST(Cloud, StatusLines) {
    CloudStatus out;
    out.transfer = CloudTransfer{CloudTransfer::Direction::upload, "x", 1, 2, now};
    out.lastError = "ignored";
    EXPECT_EQ(Cloud::statusLines(out),
              (std::vector<std::string>{"Not signed in. Sign in from Tidora.app \u203a Cloud."}));

    // A missing email prints "?" and a missing device name prints "this Mac". No usage line
    // appears here.
    CloudStatus bare;
    bare.signedIn = true;
    bare.quotaBytes = 5;
    EXPECT_EQ(Cloud::statusLines(bare), (std::vector<std::string>{"Signed in as ? on this Mac"}));

    CloudStatus full;
    full.signedIn = true;
    full.email = "ann@example.com";
    full.deviceName = "Ann's laptop";
    full.quotaBytes = 50'000'000'000;
    full.usedBytes = 1'230'000'000;
    full.transfer = CloudTransfer{CloudTransfer::Direction::download, "Photos", 999, 1'000, now};
    full.lastError = "Network is down";
    EXPECT_EQ(Cloud::statusLines(full),
              (std::vector<std::string>{"Signed in as ann@example.com on Ann's laptop",
                                        "Using 1.23 GB of 50 GB", "Downloading Photos: 99%",
                                        "Last problem: Network is down"}));

    // The percentage is done over total rounded down (999/1000 gives 99) and kept within 0 to 100.
    // A zero total gives 0, and int64 extremes give 0 and 100 without overflow.
    const struct {
        std::int64_t done;
        std::int64_t total;
        std::int64_t percent;
    } cases[] = {
        {5, 0, 0},
        {0, 10, 0},
        {999, 1'000, 99},
        {1'000, 1'000, 100},
        {5'000, 1'000, 100},
        {-5, 10, 0},
        {std::numeric_limits<std::int64_t>::min(), 1, 0},
        {std::numeric_limits<std::int64_t>::max(), std::numeric_limits<std::int64_t>::max(), 100},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.done) + "/" + std::to_string(c.total));
        EXPECT_EQ(Cloud::percent(
                      CloudTransfer{CloudTransfer::Direction::upload, "x", c.done, c.total, now}),
                  c.percent);
    }
}

TEST(Cloud, RestoreAndUndeleteLines) {
    // ~ replaces the home only when a slash follows it, so /Users/a itself prints unchanged. A
    // failed restore shows its error, or "unknown error" when there is none.
    homeIsUsersA();
    EXPECT_EQ(Cloud::restoreLine({"i1", "a.txt", "/Users/a/Downloads/a.txt", {}}),
              "  restored  ~/Downloads/a.txt");
    EXPECT_EQ(Cloud::restoreLine({"i1", "a.txt", "/Users/a", {}}), "  restored  /Users/a");
    EXPECT_EQ(Cloud::restoreLine({"i2", "b.txt", {}, "Sign in to tdDrive to restore this item"}),
              "  failed    b.txt: Sign in to tdDrive to restore this item");
    EXPECT_EQ(Cloud::restoreLine({"i3", "c", {}, {}}), "  failed    c: unknown error");
    CloudItem back;
    back.name = "a.txt";
    EXPECT_EQ(Cloud::undeleteLine(back), "  back: a.txt");
}

}  // namespace
}  // namespace tidora::client
