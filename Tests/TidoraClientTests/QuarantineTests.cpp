/*
 * Checks Quarantine::lines. The output is a header with total size and count, a blank line, then
 * one row per item with its size, expiry date, operation and path. When nothing is quarantined it
 * is a single message instead.
 */
#include "TidoraClient/Quarantine.h"

#include <gtest/gtest.h>

#include "TidoraClient/Format.h"
#include "TidoraClientTests/ClientFixture.h"

namespace tidora::client {
namespace {

using namespace clienttest;

TEST(Quarantine, LargestFirstWithTheAgentsOrderForTies) {
    homeIsUsersA();
    const auto item = [](const std::string& op, const std::string& path, std::int64_t size) {
        return QuarantinedItem{
            op, "i", path, CleanCategory::logs, size, now, now.addingSeconds(7 * day)};
    };
    const std::string until = Format::padRight(Format::date(now.addingSeconds(7 * day)), 12);
    // Sizes sort largest first and equal sizes keep input order (op1 before op3). The header total
    // of 2'010'000'000 bytes prints as 2.01 GB.
    EXPECT_EQ(Quarantine::lines({item("op1", "/Users/a/one", 5'000'000),
                                 item("op2", "/two", 2'000'000'000),
                                 item("op3", "/Users/a/three", 5'000'000)}),
              (std::vector<std::string>{
                  "2.01 GB in 3 item(s)",
                  "",
                  "        2 GB  until " + until + "  op op2  /two",
                  "        5 MB  until " + until + "  op op1  ~/one",
                  "        5 MB  until " + until + "  op op3  ~/three",
              }));
    // A single byte uses the singular.
    EXPECT_EQ(Quarantine::lines({item("op1", "/x", 1)}).front(), "1 byte in 1 item(s)");
    EXPECT_EQ(Quarantine::lines({}), (std::vector<std::string>{"Quarantine is empty."}));
}

}  // namespace
}  // namespace tidora::client
