/*
 * Tests percent-encoding both ways. encoded escapes every byte, with upper-case hex, except
 * unreserved characters and those passed as kept. decoded accepts either hex case and returns
 * nullopt for a "%" not followed by two hex digits. The final round trip runs a string holding a
 * non-UTF-8 byte, a space and "%" through both and gets the same bytes back.
 */
#include "BMCoding/PercentEncoding.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>

namespace tidora {
namespace {

TEST(PercentEncoding, EncodesEveryByteButTheUnreservedAndTheKept) {
    EXPECT_EQ(PercentEncoding::encoded("/home/me/a b/Caf\u00e9 #1%.txt", "/"),
              "/home/me/a%20b/Caf%C3%A9%20%231%25.txt");
    // With no kept set "/" becomes %2F, while "~", "_" and "-" pass through as unreserved.
    EXPECT_EQ(PercentEncoding::encoded("a/b~c_d-e"), "a%2Fb~c_d-e");
    EXPECT_EQ(PercentEncoding::encoded(std::string("x\xff\n", 3)), "x%FF%0A");
}

TEST(PercentEncoding, DecodesEscapesOfEitherCaseAndRefusesBrokenOnes) {
    const struct {
        const char* text;
        std::optional<std::string> expected;
    } cases[] = {
        {"/home/me/a%20b/Caf%C3%A9", "/home/me/a b/Caf\u00e9"},
        {"%e2%80%a6", "\u2026"},
        {"plain/path+x", "plain/path+x"},
        {"%FF", std::string("\xff")},
        {"", std::string()},
        {"50%", std::nullopt},
        {"%2", std::nullopt},
        {"%G0", std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(PercentEncoding::decoded(c.text), c.expected);
    }
    const std::string odd = "/tmp/odd\xfd name %";
    EXPECT_EQ(PercentEncoding::decoded(PercentEncoding::encoded(odd, "/")), odd);
}

}  // namespace
}  // namespace tidora
