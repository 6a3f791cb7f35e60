#pragma once
// Unicode text helpers over ICU, with an ASCII fast path. Text that is not valid UTF-8 is never
// repaired or replaced: each helper hands such text back as the bytes it is (`trimmed` only takes
// valid blanks off its ends).

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace tidora::Unicode {

bool isValidUTF8(std::string_view text);
bool isASCII(std::string_view text);

// Canonical composition (NFC).
std::string nfc(std::string_view text);
// Full Unicode lower-case mapping, independent of the locale ("İ" gives "i" and a combining dot).
std::string lowercased(std::string_view text);
// NFC, then full lower-casing: the form in which texts are compared ignoring case and composition.
std::string foldedKey(std::string_view text);

// A key that orders names as people read them: keys compare as byte strings, letter case is
// ignored and accents are not (the root collation at secondary strength, which stands for the
// user's: a process often runs with the C locale, whose order would put every capital before every
// small letter). Names that differ only in case get equal keys. Safe from any thread.
std::string nameSortKey(std::string_view text);

// Equality, prefix and suffix by canonical equivalence: composed and decomposed forms of the same
// letters count as equal; nothing else is folded.
bool canonicallyEqual(std::string_view a, std::string_view b);
bool hasPrefix(std::string_view text, std::string_view prefix);
bool hasSuffix(std::string_view text, std::string_view suffix);

// Number of user-perceived characters (extended grapheme clusters); bytes for invalid UTF-8.
std::size_t graphemeCount(std::string_view text);
// Number of user-perceived characters whose first scalar has a numeric type (decimal, digit or
// numeric: any script's digits, numerals, fractions); 0 for text that is not valid UTF-8.
std::size_t numericGraphemeCount(std::string_view text);

// The text as it may be shown to a person or another program: every control and format character
// (general categories Cc and Cf: line breaks, tabs, escapes, zero-width joiners, bidirectional
// controls) removed, and bytes that are not valid UTF-8 too, since they can be neither shown nor
// sent; what remains cut to `limit` user-perceived characters (0 when negative), with "…" appended
// when it was cut. White space is neither trimmed nor folded.
std::string sanitize(std::string_view text, std::int64_t limit);

// The text with each maximal ill-formed byte sequence replaced by U+FFFD: for output of another
// program that must be shown or sent as text whatever its bytes. Never for names on the disk.
std::string replacingInvalid(std::string_view text);

// Which characters `trimmed` takes off.
enum class Blanks {
    // Tab and the space separators (general category Zs): blanks within a line, never line breaks.
    tabAndSpaceSeparators,
    // The White_Space property: the above, line breaks and the other separators.
    whiteSpace,
};

// The text without the `which` characters at either end. Trimming from an end stops at the first
// byte sequence that is not valid UTF-8, which stays as it is.
std::string trimmed(std::string_view text, Blanks which);

// Only the characters that have a numeric value (any script's digits, numerals and fractions), in
// order; every other character, and every byte sequence that is not valid UTF-8, is dropped.
std::string numerals(std::string_view text);

}  // namespace tidora::Unicode
