// The terminal question in-process.

#include <gtest/gtest.h>

#include <sstream>

#include "CapturedOutput.h"
#include "tidora/Prompt.h"

namespace tidora {
namespace {

using testing::CapturedOutput;

// Each case is a whole input stream. Only a first line that reads y or yes, in any case, counts as
// yes; ASCII blanks, Unicode spaces and a trailing CR are trimmed first. A blank first line, end
// of input or any other word counts as no.
TEST(Prompt, OnlyYOrYesMeanYes) {
    const struct {
        const char* input;
        bool yes;
    } cases[] = {
        {"y\n", true},   {"Y\n", true},         {"yes\n", true},
        {"YES\n", true}, {" \tYes \t\n", true}, {"yes\r\n", true},
        {"y", true},     {"\n", false},         {"n\n", false},
        {"no\n", false}, {"yep\n", false},      {"ye s\n", false},
        {"", false},     {"\nyes\n", false},    {"\u00a0y\u3000\n", true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.input);
        std::istringstream in(c.input);
        CapturedOutput out;
        EXPECT_EQ(cli::Prompt::confirm("Continue?", in, out), c.yes);
        // The question always gets the " [y/N] " suffix and no newline, whatever the answer.
        EXPECT_EQ(out.out, "Continue? [y/N] ");
    }
}

}  // namespace
}  // namespace tidora
