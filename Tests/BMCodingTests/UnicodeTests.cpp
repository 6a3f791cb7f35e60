/*
 * Tests the Unicode helpers on UTF-8 text: comparison keys, name sort keys, canonical equality
 * with prefix and suffix checks, grapheme counts, trimming, invalid-byte replacement, numeric
 * counting and strict validation. A recurring rule is that text which is not valid UTF-8 does not
 * fail. The helpers hand it back as its bytes, count it one per byte, or count no numbers in it.
 */
#include "BMCoding/Unicode.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

namespace tidora {
namespace {

TEST(Unicode, FoldedKeysIgnoreCaseAndComposition) {
    const struct {
        const char* a;
        const char* b;
        bool equal;
    } cases[] = {
        {"Library", "LIBRARY", true},
        {"Caf\u00e9", "cafe\u0301", true},          // composed vs decomposed
        {"\u00c9COLE", "e\u0301cole", true},        // upper-case composed
        {"\u0130stanbul", "i\u0307stanbul", true},  // full lower-casing of dotted capital I
        {"\u0130stanbul", "istanbul", false},
        {"Stra\u00dfe", "STRASSE", false},  // lower-casing, not case folding
        {"me", "meg", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.a) + " vs " + c.b);
        EXPECT_EQ(Unicode::foldedKey(c.a) == Unicode::foldedKey(c.b), c.equal);
    }
}

TEST(Unicode, NameSortKeysOrderAsPeopleReadIgnoringCaseNotAccents) {
    const std::vector<std::string> names{"zebra",  "\u00c9clair", "apple",
                                         "Banana", "eclair",      "Apple"};
    std::vector<std::string> sorted = names;
    // stable_sort keeps the input order among equal keys. Case-only differences give equal keys,
    // so "apple" stays ahead of "Apple". The accent makes "Éclair" sort after "eclair" although it
    // came first.
    std::stable_sort(sorted.begin(), sorted.end(), [](const auto& a, const auto& b) {
        return Unicode::nameSortKey(a) < Unicode::nameSortKey(b);
    });
    EXPECT_EQ(sorted, (std::vector<std::string>{"apple", "Apple", "Banana", "eclair", "\u00c9clair",
                                                "zebra"}));
    EXPECT_EQ(Unicode::nameSortKey("Safari"), Unicode::nameSortKey("SAFARI"));
    // Bytes that are not UTF-8 are their own sort key.
    EXPECT_EQ(Unicode::nameSortKey("\xff\xfe"), "\xff\xfe");
}

TEST(Unicode, CanonicalComparisonsFoldNothingButComposition) {
    // These checks fold composition but not case, and a match must end on a character boundary. So
    // "Cafe" is no prefix of "Cafe" plus a combining accent, and a lone combining mark is no
    // suffix of the character it modifies.
    EXPECT_TRUE(Unicode::canonicallyEqual("Caf\u00e9", "Cafe\u0301"));
    EXPECT_FALSE(Unicode::canonicallyEqual("cafe", "Cafe"));
    EXPECT_TRUE(Unicode::hasPrefix("Cafe\u0301 noir", "Caf\u00e9"));
    EXPECT_FALSE(Unicode::hasPrefix("Cafe\u0301", "Cafe"));  // would split a character
    EXPECT_FALSE(Unicode::hasPrefix("q\u0301x", "q"));
    EXPECT_TRUE(Unicode::hasSuffix("report.PDF", ".PDF"));
    EXPECT_TRUE(Unicode::hasSuffix("caf\u00e9", "e\u0301"));
    EXPECT_FALSE(Unicode::hasSuffix("x\u0301", "\u0301"));
}

// CR LF, a letter with a combining accent, an emoji with a skin-tone modifier and a pair of
// regional indicators each count as one character.
TEST(Unicode, GraphemesCountUserPerceivedCharacters) {
    const struct {
        const char* text;
        std::size_t count;
    } cases[] = {
        {"", 0},
        {"abc", 3},
        {"\r\n", 1},
        {"e\u0301", 1},
        {"\U0001F44D\U0001F3FD", 1},   // thumbs up with a skin tone
        {"\U0001F1E9\U0001F1EA!", 2},  // a flag and "!"
    };
    for (const auto& c : cases) EXPECT_EQ(Unicode::graphemeCount(c.text), c.count) << c.text;
}

// tabAndSpaceSeparators trims tabs and space separators, including no-break, em and ideographic
// spaces, but keeps line breaks. whiteSpace also trims \n, \r, \v, \f, U+0085, U+2028 and U+2029.
// Neither treats a zero-width space as blank. Trimming stops at the first bytes that are not a
// complete valid sequence, so a lone half of U+00A0 stays.
TEST(Unicode, TrimsTheChosenBlanksFromBothEnds) {
    const struct {
        const char* text;
        const char* withinLine;  // Blanks::tabAndSpaceSeparators
        const char* whiteSpace;  // Blanks::whiteSpace
    } cases[] = {
        {"", "", ""},
        {" \t ", "", ""},
        {" \t\u00a0\u2003yes\u3000 ", "yes", "yes"},  // no-break, em and ideographic spaces
        {"y e\u00a0s", "y e\u00a0s", "y e\u00a0s"},   // blanks inside stay
        {"\nyes\r\n", "\nyes\r\n", "yes"},            // line breaks
        {"\v\f\u0085x\u2028\u2029", "\v\f\u0085x\u2028\u2029", "x"},
        {" \u200bx\u200b ", "\u200bx\u200b", "\u200bx\u200b"},  // zero-width space is no blank
        {" \xff x \xfe ", "\xff x \xfe", "\xff x \xfe"},        // trimming stops at bad bytes
        {"\xa0x\xc2", "\xa0x\xc2", "\xa0x\xc2"},                // pieces of U+00A0 are no blank
        {"\t\xe2\x80", "\xe2\x80", "\xe2\x80"},                 // truncated sequence at the end
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(Unicode::trimmed(c.text, Unicode::Blanks::tabAndSpaceSeparators), c.withinLine);
        EXPECT_EQ(Unicode::trimmed(c.text, Unicode::Blanks::whiteSpace), c.whiteSpace);
    }
}

// Each maximal ill-formed piece becomes one U+FFFD. A truncated three-byte sequence is one mark,
// but an encoded surrogate is three, since 0xED may not be followed by 0xA0 in valid UTF-8.
TEST(Unicode, ReplacingInvalidMarksEachIllFormedSequenceOnce) {
    const struct {
        const char* text;
        const char* replaced;
    } cases[] = {
        {"caf\xc3\xa9", "caf\xc3\xa9"},
        {"a\xff"
         "b",
         "a\xef\xbf\xbd"
         "b"},
        {"\xe2\x82", "\xef\xbf\xbd"},                              // a cut-off sequence is one mark
        {"\xed\xa0\x80", "\xef\xbf\xbd\xef\xbf\xbd\xef\xbf\xbd"},  // an encoded surrogate
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(tidora::Unicode::replacingInvalid(c.text), c.replaced);
    }
}

// Counts grapheme clusters whose first character has a numeric type: decimal digits in any script,
// fractions and ideographic numerals. A digit with a combining keycap is one cluster, punctuation
// and letters count nothing, and invalid text gives 0.
TEST(Unicode, CountsCharactersThatStartWithANumber) {
    const struct {
        const char* text;
        std::size_t count;
    } cases[] = {
        {"12 34 56", 6},
        {"\u0661\u0662\u0663\u0664\u0665\u0666", 6},  // Arabic-Indic digits
        {"\u00bd23456", 6},                           // a fraction counts
        {"\u4e00\u4e8c3", 3},                         // ideographic numerals have a numeric type
        {"1\u20e32", 2},                              // a keycap cluster counts once
        {"a-b c", 0},
        {"\xff"
         "12",
         0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(Unicode::numericGraphemeCount(c.text), c.count);
    }
}

TEST(Unicode, InvalidTextIsHandedBackAsItsBytes) {
    // For this 6-byte invalid string, nfc, lowercased and foldedKey return it unchanged and
    // graphemeCount gives 6, one per byte.
    const std::string bad = "Caf\xc3 \xff";
    EXPECT_FALSE(Unicode::isValidUTF8(bad));
    EXPECT_EQ(Unicode::nfc(bad), bad);
    EXPECT_EQ(Unicode::lowercased(bad), bad);
    EXPECT_EQ(Unicode::foldedKey(bad), bad);
    EXPECT_EQ(Unicode::graphemeCount(bad), bad.size());
}

// Overlong forms, encoded surrogates, values above U+10FFFF and truncated sequences are all
// rejected.
TEST(Unicode, ValidatesUTF8Strictly) {
    const struct {
        const char* text;
        bool valid;
    } cases[] = {
        {"plain", true},
        {"\u00e9\u2026\U0001F600", true},
        {"\xc0\xaf", false},          // overlong "/"
        {"\xed\xa0\x80", false},      // surrogate
        {"\xf4\x90\x80\x80", false},  // beyond U+10FFFF
        {"\xe2\x80", false},          // truncated
    };
    for (const auto& c : cases) EXPECT_EQ(Unicode::isValidUTF8(c.text), c.valid) << c.text;
}

}  // namespace
}  // namespace tidora
