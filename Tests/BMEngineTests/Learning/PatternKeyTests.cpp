/*
 * Tests path-pattern keys: make lowercases and normalizes a path and writes a path inside the
 * given home folder as one starting with "~". normalize rewrites one component by case folding and
 * then four regular-expression replacements, applied in this order: UUIDs, long letter runs after
 * a dash, hex runs and digit runs. Example tables fix the home-folder matching and the edges of
 * each replacement; grouped paths must share one key, and bytes that are not UTF-8 must survive. A
 * randomized test rebuilds the four expressions with ICU's own regex engine from the definitions
 * PatternKey exposes and requires the same output, and a threaded test requires concurrent make
 * calls to match sequential ones.
 */
#include "BMEngine/Learning/PatternKey.h"

#include <gtest/gtest.h>

#include <memory>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include <unicode/regex.h>
#include <unicode/unistr.h>

#include "BMCoding/Unicode.h"

namespace tidora {
namespace {

// The home prefix must end at a component boundary: "/Users/annex" is not inside "/Users/ann" and
// keeps its full lowercased path. A trailing slash survives as an empty last component.
TEST(PatternKey, ExamplesUnderAndOutsideTheHomeFolder) {
    const struct {
        const char* path;
        const char* key;
    } cases[] = {
        {"/Users/ann", "~"},
        {"/USERS/Ann/Library/Caches/com.example.Editor", "~/library/caches/com.example.editor"},
        {"/Users/ann/Library/Developer/Xcode/DerivedData/MyApp-fkbbdnxbqzjxyaeorjvkoalwfmvf",
         "~/library/developer/xcode/deriveddata/myapp-<id>"},
        {"/Users/ann/Library/Caches/com.example.Sync/3F2504E0-4F89-11D3-9A0C-0305E82C3301",
         "~/library/caches/com.example.sync/<uuid>"},
        {"/Users/ann/Library/Caches/build-0123456789abcdef", "~/library/caches/build-<hash>"},
        {"/Users/ann/Downloads/report 2024-06-01 (3).pdf", "~/downloads/report #-#-# (#).pdf"},
        {"/Users/ann/Library/Caches/Editor 12.3.4", "~/library/caches/editor #.#.#"},
        {"/Library/Caches/Foo", "/library/caches/foo"},
        {"/Users/annex/tmp", "/users/annex/tmp"},
        {"/Users/ann/Library/Logs/app/", "~/library/logs/app/"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.path);
        EXPECT_EQ(PatternKey::make(c.path, "/Users/ann"), c.key);
    }
}

// Home matching folds case and composition, so "/USERS/ANN" and a decomposed accented e both
// match. Doubled slashes are kept; a relative path, a home longer than the path or a digit-changed
// home gets no "~".
TEST(PatternKey, HomeFolderMatchesByCaseAndCompositionOnly) {
    // Precomposed e-acute; the paths below give it decomposed or uppercase to show they still
    // match.
    const std::string composed = "/Users/Jos\u00e9";
    const struct {
        std::string path;
        std::string home;
        std::string key;
    } cases[] = {
        {"/USERS/ANN", "/Users/ann", "~"},
        {"/Users/ann//Library/", "/Users/ann", "~//library/"},
        {"/users/ann2/x", "/Users/ann", "/users/ann#/x"},
        {"/Users/ann", "/Users/ann/x", "/users/ann"},
        {"Users/ann/x", "/Users/ann", "users/ann/x"},
        {"", "/Users/ann", ""},
        // The rest after the home folder is cut by characters, not bytes.
        {"/Users/Jose\u0301/Library/Caf\u00c9", composed, "~/library/caf\u00e9"},
        {"/USERS/JOS\u00c9/a", composed, "~/a"},
        {"/Users/Jose\u0301", composed, "~"},
        // "e" and "e" with a combining accent are different characters.
        {"/Users/Jose\u0301/a", "/Users/Jose", "/users/jos\u00e9/a"},
        // An empty home folder never claims a path.
        {"/Users/ann/x", "", "/users/ann/x"},
        {"/", "", "/"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.path + " in " + c.home);
        EXPECT_EQ(PatternKey::make(c.path, c.home), c.key);
    }
}

TEST(PatternKey, NormalizeReplacesInOrder) {
    const struct {
        const char* component;
        const char* normalized;
    } cases[] = {
        {"3F2504E0-4F89-11D3-9A0C-0305E82C3301", "<uuid>"},
        {"93f2504e0-4f89-11d3-9a0c-0305e82c33012",
         "#<uuid>#"},                                // 9 leading and 13 trailing hex digits
        {"cache-0a1b2c3d4e5", "cache-#a#b#c#d#e#"},  // 11 hex characters: only digits go
        {"cache-0a1b2c3d4e5f", "cache-<hash>"},
        {"deadbeefcafe", "<hash>"},
        {"app2-abcdefghijklmnopqrstuvwx", "app#-<id>"},
        {"app-abcdefghijklmnopqrs", "app-abcdefghijklmnopqrs"},  // 19 letters
        {"app-abcdefghijklmnopqrst", "app-<id>"},
        {"MyApp-FKBBDNXBQZJXYAEORJVKOALWFMVF", "myapp-<id>"},
        {"a-bcdefghijklmnopqrstuvwxyz-abcdefghijklmnopqrstuvwx",
         "a-bcdefghijklmnopqrstuvwxyz-<id>"},
        {"-abcdefghijklmnopqrstuvwxyz", "-abcdefghijklmnopqrstuvwxyz"},  // nothing to capture
        {"app-abcdefghijklmnopqrstuvwx1", "app-abcdefghijklmnopqrstuvwx#"},
        {"Cafe\u0301", "caf\u00e9"},
        {"\u0130stanbul", "i\u0307stanbul"},  // full lower-casing, not Turkish
        {"\u212Aelvin", "kelvin"},            // the Kelvin sign lowercases to an ASCII letter
        {"\u0661\u0662", "\u0661\u0662"},     // only ASCII digits collapse
        // "$" also matches before one final line terminator, which stays; "." never crosses one.
        {"app-abcdefghijklmnopqrst\n", "app-<id>\n"},
        {"app-abcdefghijklmnopqrst\r\n", "app-<id>\r\n"},
        {"app-abcdefghijklmnopqrst\u2029", "app-<id>\u2029"},
        {"app-abcdefghijklmnopqrst\n\n", "app-abcdefghijklmnopqrst\n\n"},
        {"a\nb-abcdefghijklmnopqrst", "a\nb-abcdefghijklmnopqrst"},
        {"", ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.component);
        EXPECT_EQ(PatternKey::normalize(c.component), c.normalized);
    }
}

// The three paths in each row differ only in case, UUID hex, hex-run length, letter-run content or
// digit values, so the first path's key must repeat for the other two.
TEST(PatternKey, PathsOfTheSameKindShareTheirKey) {
    const char* groups[][3] = {
        {"/Users/ann/Library/Caches/App", "/users/ANN/library/caches/app",
         "/Users/ann/LIBRARY/Caches/APP"},
        {"/Users/ann/Library/Caches/S/3f2504e0-4f89-11d3-9a0c-0305e82c3301",
         "/Users/ann/Library/Caches/S/00000000-0000-0000-0000-000000000000",
         "/Users/ann/Library/Caches/S/ABCDEFAB-CDEF-ABCD-EFAB-CDEFABCDEFAB"},
        {"/Users/ann/Library/Caches/b-0123456789ab", "/Users/ann/Library/Caches/b-ffffffffffff0000",
         "/Users/ann/Library/Caches/b-abcdef0123456789abcdef"},
        {"/Users/ann/DerivedData/App-fkbbdnxbqzjxyaeorjvkoalwfmvf",
         "/Users/ann/DerivedData/App-abcdefghijklmnopqrst",
         "/Users/ann/DerivedData/App-zzzzzzzzzzzzzzzzzzzzzzzzzzzzz"},
        {"/Users/ann/Logs/app 2024-06-01.log", "/Users/ann/Logs/app 1-2-3.log",
         "/Users/ann/Logs/app 99999-0-12.log"},
    };
    for (const auto& group : groups) {
        SCOPED_TRACE(group[0]);
        const std::string key = PatternKey::make(group[0], "/Users/ann");
        EXPECT_EQ(PatternKey::make(group[1], "/Users/ann"), key);
        EXPECT_EQ(PatternKey::make(group[2], "/Users/ann"), key);
    }
}

TEST(PatternKey, KeepsBytesThatAreNotUTF8) {
    // The literal is split so the hex escape ends at \xff; written together, \xff123 would be read
    // as one escape.
    EXPECT_EQ(PatternKey::normalize("a\xff"
                                    "123"),
              "a\xff#");
    // Despite the invalid byte in the component before it, make still matches the lowercased home
    // prefix and applies the hex rule to the last component.
    EXPECT_EQ(PatternKey::make("/users/ann/b\xff/deadbeefcafe", "/Users/ann"), "~/b\xff/<hash>");
}

// The four expressions compiled by ICU itself, applied as the key's definition applies them.
std::string normalizedByICU(const std::string& component) {
    // A compiled pattern with its replacement template, both converted from UTF-8.
    struct Compiled {
        std::unique_ptr<icu::RegexPattern> pattern;
        icu::UnicodeString replacement;
    };
    // Compiled once, on the first call, as a function-local static, so a compile failure is
    // reported only during that first call.
    static const std::vector<Compiled> expressions = [] {
        std::vector<Compiled> all;
        const auto unicode = [](std::string_view text) {
            return icu::UnicodeString::fromUTF8(
                icu::StringPiece(text.data(), static_cast<int32_t>(text.size())));
        };
        for (const auto& r :
             {PatternKey::uuid, PatternKey::derivedData, PatternKey::hexRun, PatternKey::digits}) {
            UErrorCode status = U_ZERO_ERROR;
            UParseError parseError;
            Compiled compiled;
            compiled.pattern.reset(
                icu::RegexPattern::compile(unicode(r.pattern), 0, parseError, status));
            compiled.replacement = unicode(r.replacementTemplate);
            EXPECT_TRUE(U_SUCCESS(status)) << r.pattern;
            all.push_back(std::move(compiled));
        }
        return all;
    }();
    // Folds with Unicode::foldedKey first, then runs the four expressions in declaration order,
    // each over the previous one's output.
    icu::UnicodeString text = icu::UnicodeString::fromUTF8(Unicode::foldedKey(component));
    for (const auto& e : expressions) {
        UErrorCode status = U_ZERO_ERROR;
        const std::unique_ptr<icu::RegexMatcher> matcher(e.pattern->matcher(text, status));
        text = matcher->replaceAll(e.replacement, status);
        EXPECT_TRUE(U_SUCCESS(status));
    }
    std::string out;
    text.toUTF8String(out);
    return out;
}

TEST(PatternKey, NormalizeAgreesWithTheICUExpressions) {
    // Pieces chosen to meet at the edges of the expressions: hex digits and letters around dashes,
    // runs near 12 and 20, every line terminator, and letters that change under folding.
    const std::vector<std::string> pieces = {"0",
                                             "7",
                                             "9",
                                             "a",
                                             "c",
                                             "f",
                                             "A",
                                             "F",
                                             "g",
                                             "q",
                                             "z",
                                             "Z",
                                             "-",
                                             "-",
                                             "-",
                                             ".",
                                             " ",
                                             "<",
                                             "\n",
                                             "\r",
                                             "\r\n",
                                             "\v",
                                             "\f",
                                             "\u0085",
                                             "\u2028",
                                             "\u2029",
                                             "\u00e9",
                                             "e\u0301",
                                             "\u212A",
                                             "\u0130",
                                             "3f2504e0-4f89-11d3-9a0c-0305e82c3301",
                                             "abcdefghijklmnopqrst",
                                             "abcdefghijklmnopqrs",
                                             "0123456789a",
                                             "deadbeefcafe",
                                             "-fkbbdnxbqzjxyaeorjvkoalwfmvf"};
    // A fixed seed gives every run the same components, so a failure can be reproduced; "-" is
    // listed three times and so is picked three times as often as any other piece.
    std::mt19937 random(20250601);
    std::uniform_int_distribution<std::size_t> pick(0, pieces.size() - 1);
    std::uniform_int_distribution<int> length(0, 12);
    // Each round joins zero to twelve pieces, so the empty component is compared too.
    for (int round = 0; round < 20000; ++round) {
        std::string component;
        for (int n = length(random); n > 0; --n) component += pieces[pick(random)];
        const std::string expected = normalizedByICU(component);
        const std::string actual = PatternKey::normalize(component);
        // Stops at the first mismatch and reports only that component instead of thousands of
        // related failures.
        if (actual != expected) {
            ADD_FAILURE() << "component \"" << component << "\": \"" << actual << "\", ICU gives \""
                          << expected << "\"";
            return;
        }
    }
}

TEST(PatternKeyThreads, ConcurrentKeysEqualSequentialOnes) {
    std::vector<std::string> paths;
    // Paths whose components need digit, UUID, composed-letter and long-letter-run rewriting; the
    // home is written "/Users/Ann" against paths under "/Users/ann", so case-insensitive home
    // matching runs concurrently too.
    for (int i = 0; i < 200; ++i) {
        paths.push_back("/Users/ann/Library/Caches/App " + std::to_string(i) +
                        "/3F2504E0-4F89-11D3-9A0C-0305E82C330" + std::to_string(i % 10) +
                        "/Caf\u00e9-abcdefghijklmnopqrstu");
    }
    std::vector<std::string> expected;
    for (const auto& path : paths) expected.push_back(PatternKey::make(path, "/Users/Ann"));

    std::vector<std::vector<std::string>> results(4);
    std::vector<std::thread> threads;
    // Four threads each fill their own result vector, captured by reference, and all are joined
    // before comparison.
    for (auto& result : results) {
        threads.emplace_back([&paths, &result] {
            for (const auto& path : paths) result.push_back(PatternKey::make(path, "/Users/Ann"));
        });
    }
    for (auto& thread : threads) thread.join();
    for (const auto& result : results) EXPECT_EQ(result, expected);
}

}  // namespace
}  // namespace tidora
