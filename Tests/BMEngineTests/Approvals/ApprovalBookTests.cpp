// The approval book's texts: what sanitising (BMCoding's Unicode helper) keeps of a title, a name or
// a note. (Filing, expiry and decisions are tested through the engine: EngineApprovals.)

#include "BMEngine/Approvals/ApprovalBook.h"

#include <gtest/gtest.h>

#include <string>

#include "BMCoding/Unicode.h"

namespace tidora {
namespace {

TEST(ApprovalBook, SanitizeRemovesControlAndFormatCharactersAndCutsClusters) {
    const struct {
        const char* name;
        std::string text;
        std::int64_t limit;
        std::string expected;
    } cases[] = {
        {"line feed, tab, CR LF", "Line\nfeed\ttab\r\n", 120, "Linefeedtab"},
        {"right-to-left override and zero-width space", "a\u202Eb\u200Bc", 120, "abc"},
        {"exactly at the limit", "abc", 3, "abc"},
        {"one over the limit", "abcd", 3, "abc\u2026"},
        {"a letter with a combining accent is one character", "e\u0301e\u0301e\u0301", 2,
         "e\u0301e\u0301\u2026"},
        {"a flag is one character", "\U0001F1E9\U0001F1EA\U0001F1EB\U0001F1F7", 1,
         "\U0001F1E9\U0001F1EA\u2026"},
        {"controls do not count towards the limit", "\t\ta\u00e9", 2, "a\u00e9"},
        {"bytes that are not UTF-8 go", "x\xff\xfey\u00e9", 10, "xy\u00e9"},
        {"limit 0", "abc", 0, "\u2026"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(Unicode::sanitize(c.text, c.limit), c.expected);
    }
}

}  // namespace
}  // namespace tidora
