// What every tool of the assistant server shares: lenient argument reading, text cleaning,
// home-relative paths, the error result, the compact JSON and the item view.

#include <gtest/gtest.h>

#include <limits>

#include "BMCoding/JsonReader.h"
#include "Support/Records.h"
#include "Support/ScopedEnv.h"
#include "Support/ToolOutput.h"
#include "tidora/MCP/MCPArguments.h"
#include "tidora/MCP/MCPFormat.h"
#include "tidora/MCP/MCPItem.h"

namespace tidora {
namespace {

using mcp::MCPArguments;
namespace MCPFormat = mcp::MCPFormat;

// Wraps a JSON object text in MCPArguments. The text must parse to an object.
MCPArguments arguments(const std::string& json) { return MCPArguments(readJson(json).object()); }

TEST(MCPArguments, IntegersAreReadLeniently) {
    const struct {
        const char* value;
        std::optional<std::int64_t> expected;
    } cases[] = {
        {"7", 7},
        {"7.9", 7},
        {"-7.9", -7},
        {"-9223372036854775808", std::numeric_limits<std::int64_t>::min()},
        {"\"7\"", std::nullopt},
        {"true", std::nullopt},
        {"null", std::nullopt},
        {"[7]", std::nullopt},
        {"{}", std::nullopt},
        {"9223372036854775808", std::nullopt},  // beyond the range, read as unsigned
        {"9.3e18", std::nullopt},
        {"-9.3e18", std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.value);
        EXPECT_EQ(arguments(std::string(R"({"n":)") + c.value + "}").int_("n"), c.expected);
    }
    // Default-constructed arguments have no keys, so every lookup is empty.
    EXPECT_EQ(MCPArguments().int_("n"), std::nullopt);
}

TEST(MCPArguments, StringsRequiredTextsAndFlags) {
    const MCPArguments args = arguments(
        R"({"list":["a",1,"b",null],"one":"a","empty":"","number":5,"blank":" ","yes":true,"no":false,"word":"true"})");
    // strings keeps only the string elements of an array, in order, and a lone string becomes a
    // one-element list. The empty string is still a string, while any other type gives nothing.
    EXPECT_EQ(args.strings("list"), (std::vector<std::string>{"a", "b"}));
    EXPECT_EQ(args.strings("one"), (std::vector<std::string>{"a"}));
    EXPECT_EQ(args.strings("empty"), (std::vector<std::string>{""}));
    EXPECT_TRUE(args.strings("number").empty());
    EXPECT_TRUE(args.strings("missing").empty());

    // required rejects only the empty string, a missing key and a non-string. A single blank is
    // accepted unchanged.
    EXPECT_EQ(args.required("blank"), " ");
    for (const char* name : {"empty", "missing", "number"}) {
        SCOPED_TRACE(name);
        try {
            args.required(name);
            ADD_FAILURE() << "no error";
        } catch (const BMError& error) {
            EXPECT_EQ(error.code, BMErrorCode::invalidRequest);
            EXPECT_EQ(error.message, "Missing argument '" + std::string(name) + "'");
        }
    }

    // flag is true only for JSON true; the string "true" and numbers are false.
    EXPECT_TRUE(args.flag("yes"));
    EXPECT_FALSE(args.flag("no"));
    EXPECT_FALSE(args.flag("word"));
    EXPECT_FALSE(args.flag("number"));
    // text returns any string, the empty one included, and nullopt for other types.
    EXPECT_EQ(args.text("empty"), "");
    EXPECT_EQ(args.text("number"), std::nullopt);
}

TEST(MCPFormat, CleanRemovesControlAndFormatCharactersThenCutsGraphemes) {
    const std::string sixty(60, 'n');
    const struct {
        std::string text;
        std::int64_t limit;
        std::string expected;
    } cases[] = {
        {sixty, 60, sixty},
        {sixty + "x", 60, sixty + "\u2026"},
        {"Cl\naude\t", 60, "Claude"},
        {"a\u200db\u202ec\ufeffd\x1b", 60,
         "abcd"},  // zero-width joiner, bidi override, BOM, escape
        {"\u200d\u202e\n", 60, ""},
        {"  two  blanks ", 60, "  two  blanks "},
        {"", 60, ""},
        // Grapheme clusters: a flag and a letter with a combining accent count once each.
        {"\U0001F1E9\U0001F1EAe\u0301xyz", 2, "\U0001F1E9\U0001F1EAe\u0301\u2026"},
        {"e\u0301e\u0301", 1, "e\u0301\u2026"},
        // The joiners go first, so a family emoji falls apart into its people.
        {"\U0001F468\u200D\U0001F469", 1, "\U0001F468\u2026"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(MCPFormat::clean(c.text, c.limit), c.expected);
    }
}

TEST(MCPFormat, TildeShowsOnlyPathsBelowTheHomeFolder) {
    // HOME is fixed so the cases below do not depend on the machine running the test.
    const testing::ScopedEnv home("HOME", "/home/u");
    const std::string deep = "/home/u/" + std::string(400, 'd');
    const struct {
        std::string path;
        std::string expected;
    } cases[] = {
        {"/home/u/Library/Caches", "~/Library/Caches"},
        {"/home/u", "/home/u"},
        {"/home/ux", "/home/ux"},
        {"/home/ux/y", "/home/ux/y"},
        {"/other/home/u/x", "/other/home/u/x"},
        {"/home/u/a\nb", "~/ab"},
        {deep, "~/" + std::string(298, 'd') + "\u2026"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.path);
        EXPECT_EQ(MCPFormat::tilde(c.path), c.expected);
    }
}

TEST(MCPFormat, ErrorResultIsOneCompactTextWithSortedKeys) {
    const mcp::ToolResult result =
        MCPFormat::error(BMError(BMErrorCode::planNotFound, "Plan p1 not found in /Users/ann/x"));
    // An error result is flagged isError and carries one compact JSON text with keys code,
    // message, ok. The message is kept as written, without shortening or replacing the home
    // folder.
    EXPECT_TRUE(result.isError);
    EXPECT_EQ(
        result.texts,
        (std::vector<std::string>{
            R"({"code":"plan_not_found","message":"Plan p1 not found in /Users/ann/x","ok":false})"}));
    // toJson wraps each text as a content entry of type "text" and adds "isError": true.
    EXPECT_EQ(
        result.toJson(),
        readJson(
            R"({"content":[{"type":"text","text":)"
            R"("{\"code\":\"plan_not_found\",\"message\":\"Plan p1 not found in /Users/ann/x\",\"ok\":false}"}],)"
            R"("isError":true})"));
}

// A value JSON cannot hold is reported as a failure, never as an empty success.
TEST(MCPFormat, AnEncodingFailureIsAnErrorNotAnEmptySuccess) {
    // A minimal codable type with one string field, used to feed a byte that is not valid UTF-8
    // into the encoder.
    struct Payload {
        std::string text;
        static constexpr auto codingFields() { return FieldList{field("text", &Payload::text)}; }
    };
    try {
        // A \xff byte cannot be written as JSON text, so result() throws internal_error instead of
        // returning an empty payload.
        MCPFormat::result(Payload{"bad \xff byte"}, "summary");
        ADD_FAILURE() << "no error";
    } catch (const BMError& error) {
        EXPECT_EQ(error, BMError(BMErrorCode::internalError, "JSON encoding failed"));
    }
    // error() applies the same rule to its own message: the unencodable message is replaced by the
    // encoding failure text.
    const mcp::ToolResult shown =
        MCPFormat::error(BMError(BMErrorCode::invalidRequest, "Unknown tool \xff"));
    EXPECT_EQ(shown.texts.front(),
              R"({"code":"internal_error","message":"JSON encoding failed","ok":false})");

    // A successful result puts the summary first and the payload JSON second. The slash is not
    // escaped.
    const mcp::ToolResult fine = MCPFormat::result(Payload{"a/b"}, "first");
    EXPECT_FALSE(fine.isError);
    EXPECT_EQ(fine.texts, (std::vector<std::string>{"first", R"({"text":"a/b"})"}));
    // A successful result has no "isError" key at all, not even false.
    EXPECT_EQ(fine.toJson().find("isError"), nullptr);
}

TEST(MCPItem, ShowsAPlanItemForTheAssistant) {
    const testing::ScopedEnv home("HOME", "/home/u");
    PlanItem item =
        testing::planItem("a1b2c3d4e5f6", "/home/u/Library/Caches/x", 0, CleanCategory::logs, true);
    item.tier = CleanTier::review;
    item.name = std::string(120, 'n');
    item.reason = "why\n" + std::string(300, 'r');
    item.defaultAction = ItemAction::quarantine;

    Json shown = readJson(MCPFormat::json(mcp::MCPItem(item)));
    // Keys come out sorted. "learned" is absent while the item has no learning note.
    EXPECT_EQ(testing::keys(shown),
              (std::vector<std::string>{"action", "bytes", "category", "id", "name",
                                        "needsApproval", "path", "reason", "selected", "size"}));
    // A 120-character name is kept whole, zero bytes show as "Zero KB", and needsApproval is false
    // with this review tier and the default autonomy.
    EXPECT_EQ(
        shown,
        readJson(R"({"action":"quarantine","bytes":0,"category":"logs","id":"a1b2c3d4e5f6",)"
                 R"("name":")" +
                 std::string(120, 'n') +
                 R"(","needsApproval":false,)"
                 R"("path":"~/Library/Caches/x","reason":"why)" +
                 std::string(297, 'r') + "\u2026" + R"(","selected":true,"size":"Zero KB"})"));

    // The zero-width joiner is removed, which leaves 121 'n's, so the name is then cut to 120
    // followed by an ellipsis.
    item.name += "\u200dn";
    // Confirm autonomy makes needsApproval true. A learning note adds "learned", naming its source
    // in snake case.
    item.autonomy = Autonomy::confirm;
    item.learning =
        LearningNote{LearningNote::Source::learnedItem, 3, 1, 0.75, "You cleaned these 3 times."};
    shown = readJson(MCPFormat::json(mcp::MCPItem(item)));
    EXPECT_EQ(shown.find("name")->string(), std::string(120, 'n') + "\u2026");
    EXPECT_TRUE(shown.find("needsApproval")->boolean());
    EXPECT_EQ(shown.find("learned")->string(), "learned_item");
}

}  // namespace
}  // namespace tidora
