/*
 * Checks the field-list coding of structs to JSON and back. Part, Sample and WithDefaults name
 * their JSON keys in codingFields, and BMCoding's encoder and decoder walk those lists. Written
 * text is compared with golden compact and pretty forms, both forms are read back, and bad
 * documents are checked for the CodingError kind and path they give. The lower-level readJson,
 * writeJson and topLevelMemberText are covered too, along with the text forms of Date and UUID.
 */
#include "BMCoding/BMCoding.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace tidora {
namespace {

struct Part {
    std::string name;
    std::int64_t size = 0;
    friend bool operator==(const Part&, const Part&) = default;
    static constexpr auto codingFields() {
        return FieldList{field("name", &Part::name), field("size", &Part::size)};
    }
};

// Declared out of key order on purpose: the writer must sort at every depth.
struct Sample {
    std::string title;
    std::int64_t count = 0;
    double ratio = 0;
    Date when;
    std::vector<Part> items;
    std::map<std::string, std::int64_t> totals;
    Part main;
    std::optional<std::string> note;
    std::optional<std::int32_t> level;
    bool enabled = false;
    std::string path;
    friend bool operator==(const Sample&, const Sample&) = default;
    static constexpr auto codingFields() {
        return FieldList{field("title", &Sample::title), field("count", &Sample::count),
                         field("ratio", &Sample::ratio), field("when", &Sample::when),
                         field("items", &Sample::items), field("totals", &Sample::totals),
                         field("main", &Sample::main),   field("note", &Sample::note),
                         field("level", &Sample::level), field("enabled", &Sample::enabled),
                         field("path", &Sample::path)};
    }
};

// With fieldWithDefault, a missing or null key leaves the member initializer in place. A value of
// the wrong type still fails.
struct WithDefaults {
    std::int64_t days = 7;
    std::vector<std::string> folders;
    static constexpr auto codingFields() {
        return FieldList{fieldWithDefault("days", &WithDefaults::days),
                         fieldWithDefault("folders", &WithDefaults::folders)};
    }
};

// Every field except note and level is set, so the golden texts hold no optional keys.
Sample makeSample() {
    Sample s;
    s.title = "Hello\nworld";
    s.count = -42;
    s.ratio = 0.5;
    s.when = *Date::fromISO8601("2025-06-01T12:00:00Z");
    // 9007199254740993 is 2^53 + 1, which a double cannot hold exactly, so reading it back equal
    // shows integers are not passed through double.
    s.items = {{"a", 1}, {"b\"q", 9007199254740993}};
    // Keys are ordered by byte value, so "B" is written before "a".
    s.totals = {{"a", 1}, {"B", 2}};
    s.main = {"\u00e9", 0};
    s.enabled = true;
    s.path = "/Library/Caches";
    return s;
}

constexpr const char* sampleCompact =
    R"({"count":-42,"enabled":true,"items":[{"name":"a","size":1},{"name":"b\"q","size":9007199254740993}],)"
    R"("main":{"name":"é","size":0},"path":"/Library/Caches","ratio":0.5,"title":"Hello\nworld",)"
    R"("totals":{"B":2,"a":1},"when":"2025-06-01T12:00:00Z"})";

// Two spaces of indent per level, and a space on each side of each colon.
constexpr const char* samplePretty = R"({
  "count" : -42,
  "enabled" : true,
  "items" : [
    {
      "name" : "a",
      "size" : 1
    },
    {
      "name" : "b\"q",
      "size" : 9007199254740993
    }
  ],
  "main" : {
    "name" : "é",
    "size" : 0
  },
  "path" : "/Library/Caches",
  "ratio" : 0.5,
  "title" : "Hello\nworld",
  "totals" : {
    "B" : 2,
    "a" : 1
  },
  "when" : "2025-06-01T12:00:00Z"
})";

TEST(Coding, WritesCompactAndPrettyFormsWithSortedKeys) {
    const Sample sample = makeSample();
    EXPECT_EQ(BMCoding::encoder(false).encode(sample), sampleCompact);
    EXPECT_EQ(BMCoding::encoder(true).encode(sample), samplePretty);
}

// Whitespace between tokens is ignored, so both layouts decode to the same value.
TEST(Coding, ReadsBothFormsBackEqual) {
    const Sample sample = makeSample();
    EXPECT_EQ(BMCoding::decoder().decode<Sample>(sampleCompact), sample);
    EXPECT_EQ(BMCoding::decoder().decode<Sample>(samplePretty), sample);
}

TEST(Coding, OptionalsAreLeftOutAndNullReadsAsAbsent) {
    Sample sample = makeSample();
    sample.note = "kept";
    sample.level = 3;
    const std::string text = BMCoding::encoder(false).encode(sample);
    EXPECT_NE(text.find(R"("level":3)"), std::string::npos);
    EXPECT_NE(text.find(R"("note":"kept")"), std::string::npos);
    // With both optionals absent, their keys are left out rather than written as null.
    EXPECT_EQ(BMCoding::encoder(false).encode(makeSample()).find("null"), std::string::npos);

    // Inserting at index 1 puts these members just after the opening brace. The unknown key is
    // skipped along with its nested values.
    std::string withNull = sampleCompact;
    withNull.insert(1, R"("note":null,"level":null,"unknown":[1,{"x":2}],)");
    const Sample back = BMCoding::decoder().decode<Sample>(withNull);
    EXPECT_FALSE(back.note.has_value());
    EXPECT_FALSE(back.level.has_value());
}

TEST(Coding, EscapedSolidusIsReadButNeverWritten) {
    std::string escaped = sampleCompact;
    // 15 is the length of /Library/Caches. The golden text shows that the writer emits plain
    // slashes.
    escaped.replace(escaped.find("/Library/Caches"), 15, R"(\/Library\/Caches)");
    EXPECT_EQ(BMCoding::decoder().decode<Sample>(escaped).path, "/Library/Caches");
}

// Each case spoils the golden text in one place. Paths join member names with dots and put array
// indices in brackets, and text that no longer parses gives an empty path. Null for a required
// value is missingValue, a removed key is missingKey, the wrong JSON kind is typeMismatch, and a
// string that is not a date is corruptData.
TEST(Coding, DecodeFailuresNameKindAndPath) {
    using K = CodingError::Kind;
    const struct {
        std::string from, to;  // replace `from` in the golden text by `to`
        K kind;
        const char* path;
    } cases[] = {
        {R"("size":9007199254740993)", R"("size":"x")", K::typeMismatch, "items[1].size"},
        {R"("count":-42,)", "", K::missingKey, "count"},
        {R"("count":-42)", R"("count":null)", K::missingValue, "count"},
        {R"("2025-06-01T12:00:00Z")", R"("yesterday")", K::corruptData, "when"},
        {R"("totals":{"B":2,"a":1})", R"("totals":{"B":2,"a":null})", K::missingValue, "totals.a"},
        {R"("items":[)", R"("items":{"x":[)", K::corruptData, ""},  // no longer JSON
        {R"({"name":"a","size":1})", R"(null)", K::missingValue, "items[0]"},
        {R"("main":{"name":"é",)", R"("main":{)", K::missingKey, "main.name"},
        {R"("enabled":true)", R"("enabled":1)", K::typeMismatch, "enabled"},
    };
    for (const auto& c : cases) {
        std::string text = sampleCompact;
        const auto at = text.find(c.from);
        ASSERT_NE(at, std::string::npos) << c.from;
        text.replace(at, c.from.size(), c.to);
        SCOPED_TRACE(text);
        try {
            BMCoding::decoder().decode<Sample>(text);
            ADD_FAILURE() << "decoded";
        } catch (const CodingError& e) {
            EXPECT_EQ(e.kind(), c.kind) << toString(e.kind()) << ": " << e.what();
            EXPECT_EQ(e.codingPath(), c.path);
        }
    }
}

TEST(Coding, TopLevelOfWrongTypeIsATypeMismatch) {
    try {
        BMCoding::decoder().decode<Sample>("[1,2]");
        ADD_FAILURE();
    } catch (const CodingError& e) {
        EXPECT_EQ(e.kind(), CodingError::Kind::typeMismatch);
        EXPECT_EQ(e.codingPath(), "");
    }
}

// Booleans and strings are never read as integers. A fraction, or a number outside the target
// type's range, is corruptData rather than a mismatch. 10.0 is accepted because it is whole, each
// signed type accepts its own minimum, and a double field takes an integer literal.
TEST(Coding, IntegerAndScalarFieldsAreStrict) {
    const struct {
        const char* json;
        std::optional<CodingError::Kind> failure;
    } cases[] = {
        {R"({"count":true})", CodingError::Kind::typeMismatch},
        {R"({"count":"10"})", CodingError::Kind::typeMismatch},
        {R"({"count":10.5})", CodingError::Kind::corruptData},
        {R"({"count":9223372036854775808})", CodingError::Kind::corruptData},
        {R"({"count":-9223372036854775809})", CodingError::Kind::corruptData},
        {R"({"count":1e300})", CodingError::Kind::corruptData},
        {R"({"count":10.0})", std::nullopt},
        {R"({"count":-9223372036854775808})", std::nullopt},
        {R"({"level":2147483648})", CodingError::Kind::corruptData},
        {R"({"level":-2147483648})", std::nullopt},
        {R"({"ratio":"0.5"})", CodingError::Kind::typeMismatch},
        {R"({"ratio":1})", std::nullopt},
        {R"({"title":5})", CodingError::Kind::typeMismatch},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.json);
        // Patch one member into an otherwise valid document.
        Json doc = readJson(sampleCompact);
        const Json patch = readJson(c.json);
        for (const auto& [key, value] : patch.object()) doc.object().insert_or_assign(key, value);
        try {
            BMCoding::decoder().fromJson<Sample>(doc);
            EXPECT_FALSE(c.failure.has_value());
        } catch (const CodingError& e) {
            ASSERT_TRUE(c.failure.has_value()) << e.what();
            EXPECT_EQ(e.kind(), *c.failure) << e.what();
        }
    }
}

TEST(Coding, DefaultedFieldsKeepTheirDefaultWhenMissingOrNull) {
    const auto a = BMCoding::decoder().decode<WithDefaults>("{}");
    EXPECT_EQ(a.days, 7);
    const auto b = BMCoding::decoder().decode<WithDefaults>(R"({"days":null,"folders":["/x"]})");
    EXPECT_EQ(b.days, 7);
    EXPECT_EQ(b.folders, std::vector<std::string>{"/x"});
    // The default covers only a missing or null key; a string for an integer still throws.
    EXPECT_THROW(BMCoding::decoder().decode<WithDefaults>(R"({"days":"3"})"), CodingError);
}

TEST(Coding, NonFiniteNumbersAndInvalidTextAreRefusedWholly) {
    const struct {
        const char* name;
        void (*spoil)(Sample&);
        const char* path;
    } cases[] = {
        {"NaN", [](Sample& s) { s.ratio = std::nan(""); }, "ratio"},
        {"infinity", [](Sample& s) { s.ratio = -std::numeric_limits<double>::infinity(); },
         "ratio"},
        {"invalid UTF-8", [](Sample& s) { s.items[1].name = "bad\xff"; }, "items[1].name"},
        {"lone surrogate", [](Sample& s) { s.totals["\xed\xa0\x80"] = 1; }, "totals"},
    };
    // Each case builds a value JSON cannot carry. starts_with allows the error path to point at or
    // below the spoiled member. out staying "untouched" shows encode throws before returning any
    // text, in both layouts.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Sample sample = makeSample();
        c.spoil(sample);
        for (const bool pretty : {false, true}) {
            std::string out = "untouched";
            try {
                out = BMCoding::encoder(pretty).encode(sample);
                ADD_FAILURE() << "encoded";
            } catch (const EncodingError& e) {
                EXPECT_TRUE(e.codingPath().starts_with(c.path)) << e.codingPath();
            }
            EXPECT_EQ(out, "untouched");
        }
    }
}

TEST(Coding, ControlCharactersAreEscaped) {
    EXPECT_EQ(writeJson(Json(std::string("a\x01\tb\\")), JsonLayout::compact), R"("a\u0001\tb\\")");
}

// The added 0.75 s is dropped on writing, so decoding gives back the whole second. In the
// reference-date form, one minute after 2001-01-01T00:00:00Z is written as 60, and -0.5 reads as
// half a second before that moment.
TEST(Coding, DatesDropTheirFractionAndUseTheChosenForm) {
    const Date whole = *Date::fromISO8601("2024-02-29T23:59:59Z");
    const Date later = whole.addingSeconds(0.75);
    EXPECT_EQ(BMCoding::encoder(false).encode(later), R"("2024-02-29T23:59:59Z")");
    EXPECT_EQ(BMCoding::decoder().decode<Date>(BMCoding::encoder(false).encode(later)), whole);

    const JSONEncoder stored(JsonLayout::compact, DateForm::secondsSinceReferenceDate);
    EXPECT_EQ(stored.encode(*Date::fromISO8601("2001-01-01T00:01:00Z")), "60");
    EXPECT_EQ(JSONDecoder(DateForm::secondsSinceReferenceDate).decode<Date>("-0.5"),
              Date::fromISO8601("2000-12-31T23:59:59.5Z"));
}

TEST(Coding, UUIDsAreUpperCaseTextAndReadInEitherCase) {
    const UUID a = UUID::random();
    const UUID b = UUID::random();
    EXPECT_NE(a, b);
    const std::string text = BMCoding::encoder(false).encode(a);
    // 36 characters plus two quote marks. In the quoted text the hyphens fall at 9, 14, 19 and 24,
    // one past their places in the bare string.
    ASSERT_EQ(text.size(), 38u);
    for (std::size_t i = 1; i < 37; ++i) {
        const char c = text[i];
        const bool hyphen = i == 9 || i == 14 || i == 19 || i == 24;
        EXPECT_TRUE(hyphen ? c == '-' : (std::isdigit(c) || (c >= 'A' && c <= 'F'))) << text;
    }
    EXPECT_EQ(BMCoding::decoder().decode<UUID>(text), a);
    const auto lower = UUID::fromString("e621e1f8-c36c-495a-93fc-0c247a3e6e5f");
    ASSERT_TRUE(lower);
    EXPECT_EQ(lower->uuidString(), "E621E1F8-C36C-495A-93FC-0C247A3E6E5F");
    for (const char* bad :
         {"", "E621E1F8C36C495A93FC0C247A3E6E5F", "E621E1F8-C36C-495A-93FC-0C247A3E6E5G",
          "E621E1F8-C36C-495A-93FC0-C247A3E6E5F"}) {
        EXPECT_FALSE(UUID::fromString(bad)) << bad;
    }
}

// maxJsonDepth nested arrays are read and written back unchanged, but one level more is refused.
TEST(Coding, DeepNestingIsRefusedAsCorruptData) {
    const std::size_t depth = maxJsonDepth + 1;
    const std::string deep = std::string(depth, '[') + std::string(depth, ']');
    try {
        readJson(deep);
        ADD_FAILURE();
    } catch (const CodingError& e) {
        EXPECT_EQ(e.kind(), CodingError::Kind::corruptData);
    }
    const std::string deepest = std::string(maxJsonDepth, '[') + std::string(maxJsonDepth, ']');
    const Json ok = readJson(deepest);
    EXPECT_TRUE(ok.isArray());
    EXPECT_EQ(writeJson(ok, JsonLayout::compact), deepest);
}

TEST(Coding, ATopLevelMemberIsFoundBySkippingTheOthers) {
    const struct {
        std::string text;
        std::optional<std::string> value;
    } cases[] = {
        {R"({"items":[{"nextOffset":1},[]],"nextOffset":500})", "500"},
        {R"( { "a" : "}\"{[" , "nextOffset" : 3 } )", "3"},
        {R"({"nextOffset":1,"b":{"c":"]"},"nextOffset":null})", "null"},
        {R"({"items":[],"next\u004fffset":2})", std::nullopt},
        {R"({"items":[]})", std::nullopt},
        {R"({"nextOffset":5)", std::nullopt},
        {R"({"nextOffset":5,)", std::nullopt},
        {R"({"a":"unended,"nextOffset":5})", std::nullopt},
        {R"([{"nextOffset":5}])", std::nullopt},
        {"{}", std::nullopt},
        {"", std::nullopt},
    };
    // topLevelMemberText returns a key's value in the outermost object as raw text, so null comes
    // back as the text null. Nested members and brackets inside strings are skipped, and with a
    // repeated key the later value wins. Keys are matched as written, so an escaped spelling
    // misses. Truncated or malformed text, a top-level array and empty input all give nothing.
    for (const auto& c : cases) {
        const auto found = topLevelMemberText(c.text, "nextOffset");
        EXPECT_EQ(found ? std::optional<std::string>(*found) : std::nullopt, c.value) << c.text;
    }
}

}  // namespace
}  // namespace tidora
