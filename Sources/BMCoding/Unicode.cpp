/*
 * Text helpers over UTF-8 strings built on ICU: validity and repair, NFC, lower-casing and folded
 * keys, collation keys, boundary-aware prefix and suffix tests, grapheme counts, sanitizing with
 * truncation, trimming and picking numerals. Many functions answer ASCII with byte operations and
 * return invalid UTF-8 unchanged or compare it as bytes, so mostly valid non-ASCII text reaches
 * ICU. When ICU cannot supply a normalizer, break iterator or collator, results are unnormalized
 * text, code-point counts or folded keys, without throwing.
 */
#include "BMCoding/Unicode.h"

#include <algorithm>
#include <memory>

#include <unicode/brkiter.h>
#include <unicode/coll.h>
#include <unicode/normalizer2.h>
#include <unicode/uchar.h>
#include <unicode/unistr.h>
#include <unicode/ustring.h>
#include <unicode/utf8.h>

namespace tidora::Unicode {

namespace {

icu::UnicodeString toUnicode(std::string_view text) {
    return icu::UnicodeString::fromUTF8(
        icu::StringPiece(text.data(), static_cast<int32_t>(text.size())));
}

std::string toUTF8(const icu::UnicodeString& text) {
    std::string out;
    text.toUTF8String(out);
    return out;
}

// Null when ICU cannot supply NFC data, in which case normalizedNFC returns text as it is.
const icu::Normalizer2* nfcNormalizer() {
    UErrorCode status = U_ZERO_ERROR;
    const icu::Normalizer2* normalizer = icu::Normalizer2::getNFCInstance(status);
    return U_SUCCESS(status) ? normalizer : nullptr;
}

icu::UnicodeString normalizedNFC(const icu::UnicodeString& text) {
    const icu::Normalizer2* normalizer = nfcNormalizer();
    if (normalizer == nullptr) return text;
    UErrorCode status = U_ZERO_ERROR;
    icu::UnicodeString out = normalizer->normalize(text, status);
    // Any normalization failure yields the input unnormalized rather than an error.
    return U_SUCCESS(status) ? out : text;
}

// Grapheme-cluster breaks under the root locale's rules. A new iterator is made per call, and null
// is returned on failure.
std::unique_ptr<icu::BreakIterator> characterIterator() {
    UErrorCode status = U_ZERO_ERROR;
    std::unique_ptr<icu::BreakIterator> it(
        icu::BreakIterator::createCharacterInstance(icu::Locale::getRoot(), status));
    return U_SUCCESS(status) ? std::move(it) : nullptr;
}

constexpr std::string_view ellipsis = "\u2026";

bool isControlOrFormat(UChar32 scalar) {
    const auto type = static_cast<UCharCategory>(u_charType(scalar));
    return type == U_CONTROL_CHAR || type == U_FORMAT_CHAR;
}

bool isCharacterBoundary(const icu::UnicodeString& text, int32_t offset) {
    // The ends of the text always count as boundaries. Without an iterator every offset does, so
    // prefix and suffix tests become plain matches.
    if (offset <= 0 || offset >= text.length()) return true;
    const auto it = characterIterator();
    if (!it) return true;
    it->setText(text);
    return it->isBoundary(offset);
}

}  // namespace

bool isASCII(std::string_view text) {
    for (const char c : text) {
        if (static_cast<unsigned char>(c) >= 0x80) return false;
    }
    return true;
}

std::string replacingInvalid(std::string_view text) {
    // Valid text is copied as is; only invalid text is walked sequence by sequence.
    if (isValidUTF8(text)) return std::string(text);
    std::string out;
    out.reserve(text.size() + 16);
    const auto* bytes = reinterpret_cast<const std::uint8_t*>(text.data());
    std::size_t offset = 0;
    while (offset < text.size()) {
        // U8_NEXT counts in 32 bits: it is given one bounded window at a time.
        const std::int32_t window =
            static_cast<std::int32_t>(std::min<std::size_t>(text.size() - offset, 4));
        std::int32_t step = 0;
        UChar32 scalar = 0;
        // U8_NEXT moves step past one well-formed sequence, or past ill-formed bytes with a
        // negative scalar. Those bytes are replaced by the three bytes of U+FFFD.
        U8_NEXT(bytes + offset, step, window, scalar);
        if (scalar < 0) {
            out += "\xEF\xBF\xBD";
        } else {
            out.append(text.substr(offset, static_cast<std::size_t>(step)));
        }
        offset += static_cast<std::size_t>(step);
    }
    return out;
}

bool isValidUTF8(std::string_view text) {
    const auto* s = reinterpret_cast<const unsigned char*>(text.data());
    const std::size_t n = text.size();
    std::size_t i = 0;
    while (i < n) {
        const unsigned char c = s[i];
        if (c < 0x80) {
            ++i;
            continue;
        }
        std::size_t length = 0;
        // The second byte's range holds the extra rules. E0 needs at least A0 and F0 at least 90
        // (no overlong forms); ED allows at most 9F (no surrogates) and F4 at most 8F (nothing
        // past U+10FFFF). C0, C1, F5 to FF and stray continuation bytes fall to the last branch,
        // and ED A0 80 fails.
        unsigned char lo = 0x80, hi = 0xBF;  // allowed range of the second byte
        if (c >= 0xC2 && c <= 0xDF) {
            length = 2;
        } else if (c == 0xE0) {
            length = 3, lo = 0xA0;
        } else if (c >= 0xE1 && c <= 0xEC) {
            length = 3;
        } else if (c == 0xED) {
            length = 3, hi = 0x9F;  // no surrogates
        } else if (c >= 0xEE && c <= 0xEF) {
            length = 3;
        } else if (c == 0xF0) {
            length = 4, lo = 0x90;
        } else if (c >= 0xF1 && c <= 0xF3) {
            length = 4;
        } else if (c == 0xF4) {
            length = 4, hi = 0x8F;
        } else {
            return false;
        }
        // A sequence cut off by the end of the text is invalid.
        if (i + length > n) return false;
        if (s[i + 1] < lo || s[i + 1] > hi) return false;
        for (std::size_t k = 2; k < length; ++k) {
            if (s[i + k] < 0x80 || s[i + k] > 0xBF) return false;
        }
        i += length;
    }
    return true;
}

std::string nfc(std::string_view text) {
    // ASCII is already in NFC, and invalid UTF-8 is handed back without conversion.
    if (isASCII(text) || !isValidUTF8(text)) return std::string(text);
    return toUTF8(normalizedNFC(toUnicode(text)));
}

std::string lowercased(std::string_view text) {
    // ASCII is lower-cased byte by byte, without converting to UTF-16.
    if (isASCII(text)) {
        std::string out(text);
        for (char& c : out) {
            if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
        }
        return out;
    }
    if (!isValidUTF8(text)) return std::string(text);
    icu::UnicodeString u = toUnicode(text);
    u.toLower(icu::Locale::getRoot());
    return toUTF8(u);
}

// NFC comes before lower-casing, so composed and decomposed spellings of a name give one key.
// PathText::key relies on this.
std::string foldedKey(std::string_view text) {
    if (isASCII(text)) return lowercased(text);
    if (!isValidUTF8(text)) return std::string(text);
    icu::UnicodeString u = normalizedNFC(toUnicode(text));
    u.toLower(icu::Locale::getRoot());
    return toUTF8(u);
}

std::string nameSortKey(std::string_view text) {
    // A collator is not to be shared between threads; each thread makes its own once.
    thread_local const std::unique_ptr<icu::Collator> collator = [] {
        UErrorCode status = U_ZERO_ERROR;
        std::unique_ptr<icu::Collator> made(
            icu::Collator::createInstance(icu::Locale::getRoot(), status));
        if (U_FAILURE(status)) return std::unique_ptr<icu::Collator>();
        // Secondary strength tells accents apart but not letter case.
        if (made) made->setStrength(icu::Collator::SECONDARY);
        return made;
    }();
    // Without a collator, or for invalid UTF-8, the folded key stands in.
    if (!collator || !isValidUTF8(text)) return foldedKey(text);
    const icu::UnicodeString name = toUnicode(text);
    // The first getSortKey call, with no buffer, reports the key's length; the second fills a
    // string of that size.
    std::string key(static_cast<std::size_t>(collator->getSortKey(name, nullptr, 0)), '\0');
    collator->getSortKey(name, reinterpret_cast<uint8_t*>(key.data()),
                         static_cast<int32_t>(key.size()));
    // The key ends with a zero byte, which must not take part in comparisons of keys as texts.
    while (!key.empty() && key.back() == '\0') key.pop_back();
    return key;
}

bool canonicallyEqual(std::string_view a, std::string_view b) {
    if (a == b) return true;
    // ASCII is unchanged by NFC, so two different ASCII strings are never canonically equal.
    if (isASCII(a) && isASCII(b)) return false;
    return nfc(a) == nfc(b);
}

bool hasPrefix(std::string_view text, std::string_view prefix) {
    if (isASCII(text) && isASCII(prefix)) return text.starts_with(prefix);
    // Text that is not valid UTF-8 is compared as bytes.
    if (!isValidUTF8(text) || !isValidUTF8(prefix)) return text.starts_with(prefix);
    const icu::UnicodeString t = normalizedNFC(toUnicode(text));
    const icu::UnicodeString p = normalizedNFC(toUnicode(prefix));
    // "e" is no prefix of "e" followed by a combining mark: the match must end between characters.
    return t.startsWith(p) && isCharacterBoundary(t, p.length());
}

bool hasSuffix(std::string_view text, std::string_view suffix) {
    if (isASCII(text) && isASCII(suffix)) return text.ends_with(suffix);
    if (!isValidUTF8(text) || !isValidUTF8(suffix)) return text.ends_with(suffix);
    const icu::UnicodeString t = normalizedNFC(toUnicode(text));
    const icu::UnicodeString s = normalizedNFC(toUnicode(suffix));
    // The suffix must begin at a cluster boundary. "x" plus a combining acute has no composed
    // form, and the lone acute is no suffix of it because the match would start inside the
    // cluster.
    return t.endsWith(s) && isCharacterBoundary(t, t.length() - s.length());
}

std::size_t graphemeCount(std::string_view text) {
    if (isASCII(text)) {
        // CR LF is one grapheme; every other ASCII character is one on its own.
        std::size_t count = text.size();
        // Each CR LF pair removes one from the byte count: "a\r\nb" has 4 bytes and 3 graphemes.
        for (std::size_t i = 1; i < text.size(); ++i) {
            if (text[i - 1] == '\r' && text[i] == '\n') --count;
        }
        return count;
    }
    // Invalid UTF-8 is counted in bytes.
    if (!isValidUTF8(text)) return text.size();
    const auto it = characterIterator();
    const icu::UnicodeString u = toUnicode(text);
    if (!it) return static_cast<std::size_t>(u.countChar32());
    it->setText(u);
    std::size_t count = 0;
    // next() returns each boundary after the start, one per cluster, so empty text gives 0.
    for (int32_t pos = it->next(); pos != icu::BreakIterator::DONE; pos = it->next()) ++count;
    return count;
}

std::size_t numericGraphemeCount(std::string_view text) {
    if (!isValidUTF8(text)) return 0;
    const icu::UnicodeString u = toUnicode(text);
    const auto it = characterIterator();
    std::size_t count = 0;
    const auto countAt = [&](int32_t start) {
        // A cluster counts when its first code point has any numeric type: "1½x" gives 2.
        if (u_getIntPropertyValue(u.char32At(start), UCHAR_NUMERIC_TYPE) != U_NT_NONE) ++count;
    };
    if (!it) {
        for (int32_t at = 0; at < u.length(); at = u.moveIndex32(at, 1)) countAt(at);
        return count;
    }
    it->setText(u);
    // The condition start < length skips the final boundary, which begins no cluster.
    for (int32_t start = it->first(); start != icu::BreakIterator::DONE && start < u.length();
         start = it->next()) {
        countAt(start);
    }
    return count;
}

std::string sanitize(std::string_view text, std::int64_t limit) {
    // A negative limit acts as 0.
    const auto kept = static_cast<std::size_t>(std::max<std::int64_t>(limit, 0));
    if (Unicode::isASCII(text)) {
        // Every ASCII character is a cluster of its own once the controls (with CR LF) are gone.
        std::string clean;
        for (const char c : text) {
            // Every byte below 0x20 (tab, CR and LF included) and 0x7F is dropped. With limit 3,
            // "ab\ncd" becomes "abcd" and then "abc" plus "…"; the ellipsis is not counted in the
            // limit.
            if (c >= 0x20 && c != 0x7f) clean.push_back(c);
        }
        if (clean.size() <= kept) return clean;
        clean.resize(kept);
        return clean.append(ellipsis);
    }

    icu::UnicodeString clean;
    const auto* bytes = reinterpret_cast<const std::uint8_t*>(text.data());
    const auto length = static_cast<std::int32_t>(text.size());
    for (std::int32_t offset = 0; offset < length;) {
        UChar32 scalar = 0;
        U8_NEXT(bytes, offset, length, scalar);
        // Ill-formed sequences and control or format code points are dropped before clusters are
        // counted.
        if (scalar >= 0 && !isControlOrFormat(scalar)) clean.append(scalar);
    }

    UErrorCode status = U_ZERO_ERROR;
    std::unique_ptr<icu::BreakIterator> clusters(
        icu::BreakIterator::createCharacterInstance(icu::Locale::getRoot(), status));
    std::int32_t cut = clean.length();
    bool cutting = false;
    if (U_SUCCESS(status) && clusters) {
        clusters->setText(clean);
        std::size_t count = 0;
        for (std::int32_t boundary = clusters->next(); boundary != icu::BreakIterator::DONE;
             boundary = clusters->next()) {
            // cut marks the end of the kept-th cluster, and any further cluster means the text is
            // too long. With exactly kept clusters, the text comes back whole and without an
            // ellipsis.
            if (++count == kept) cut = boundary;
            if (count > kept) {
                cutting = true;
                break;
            }
        }
        // With a limit of 0, only the ellipsis remains when there is any cluster.
        if (kept == 0) cut = 0;
    } else if (static_cast<std::size_t>(clean.countChar32()) > kept) {
        // Without break rules, code points are the nearest count.
        cutting = true;
        cut = clean.moveIndex32(0, static_cast<std::int32_t>(kept));
    }
    std::string result;
    if (!cutting) return clean.toUTF8String(result);
    clean.truncate(cut);
    clean.toUTF8String(result);
    return result.append(ellipsis);
}

std::string trimmed(std::string_view text, Blanks which) {
    // whiteSpace uses Unicode's White_Space property, line breaks included. Any other Blanks value
    // strips only tab and space separators, so line breaks stay.
    const auto isBlank = [which](UChar32 c) {
        if (which == Blanks::whiteSpace) return static_cast<bool>(u_isUWhiteSpace(c));
        return c == '\t' || u_charType(c) == U_SPACE_SEPARATOR;
    };
    const auto* s = reinterpret_cast<const uint8_t*>(text.data());
    const auto length = static_cast<int32_t>(text.size());
    int32_t begin = 0;
    while (begin < length) {
        int32_t next = begin;
        UChar32 c = 0;
        U8_NEXT(s, next, length, c);
        // An ill-formed sequence stops trimming just as a non-blank does.
        if (c < 0 || !isBlank(c)) break;
        begin = next;
    }
    int32_t end = length;
    while (end > begin) {
        int32_t previous = end;
        UChar32 c = 0;
        // begin bounds the backward scan, so it never walks back into the trimmed front.
        U8_PREV(s, begin, previous, c);
        if (c < 0 || !isBlank(c)) break;
        end = previous;
    }
    // The bytes between the blanks come back untouched.
    return std::string(
        text.substr(static_cast<std::size_t>(begin), static_cast<std::size_t>(end - begin)));
}

std::string numerals(std::string_view text) {
    const auto* s = reinterpret_cast<const uint8_t*>(text.data());
    const auto length = static_cast<int32_t>(text.size());
    std::string kept;
    for (int32_t at = 0; at < length;) {
        const int32_t start = at;
        UChar32 c = 0;
        U8_NEXT(s, at, length, c);
        // Each code point with a numeric type keeps its own bytes, and ill-formed bytes are
        // skipped, so "a1½" gives "1½".
        if (c >= 0 && u_getIntPropertyValue(c, UCHAR_NUMERIC_TYPE) != U_NT_NONE) {
            kept.append(
                text.substr(static_cast<std::size_t>(start), static_cast<std::size_t>(at - start)));
        }
    }
    return kept;
}

}  // namespace tidora::Unicode
