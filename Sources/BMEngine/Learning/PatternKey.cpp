#include "BMEngine/Learning/PatternKey.h"

#include <cstddef>
#include <memory>

#include <unicode/brkiter.h>
#include <unicode/locid.h>
#include <unicode/unistr.h>

#include "BMCoding/Unicode.h"

namespace tidora::PatternKey {

namespace {

// Every class of the four expressions is ASCII, so they are matched over the UTF-8 bytes: a byte of
// a multi-byte character never matches a class, and "." needs only to recognise line terminators.

bool isHex(char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'); }
bool isDigit(char c) { return c >= '0' && c <= '9'; }
bool isLowerLetter(char c) { return c >= 'a' && c <= 'z'; }

// Length of the line terminator (LF, VT, FF, CR, NEL, LS, PS) that starts at `at`, or 0.
std::size_t terminatorAt(std::string_view text, std::size_t at) {
    const auto c = static_cast<unsigned char>(text[at]);
    if (c >= 0x0A && c <= 0x0D) return 1;
    if (text.substr(at, 2) == "\xC2\x85") return 2;
    if (text.substr(at, 3) == "\xE2\x80\xA8" || text.substr(at, 3) == "\xE2\x80\xA9") return 3;
    return 0;
}

// ICU's "$" without options matches at the end of the text and also before one final line
// terminator (CR LF counting as one); this is the length of that terminator, or 0.
std::size_t finalTerminatorLength(std::string_view text) {
    if (text.ends_with("\r\n")) return 2;
    for (const std::size_t length : {std::size_t{1}, std::size_t{2}, std::size_t{3}}) {
        if (text.size() >= length && terminatorAt(text, text.size() - length) == length)
            return length;
    }
    return 0;
}

bool isUUIDAt(std::string_view text, std::size_t at) {
    if (text.size() - at < 36) return false;
    for (std::size_t i = 0; i < 36; ++i) {
        const char c = text[at + i];
        const bool dash = i == 8 || i == 13 || i == 18 || i == 23;
        if (dash ? c != '-' : !isHex(c)) return false;
    }
    return true;
}

std::string replaceUUIDs(std::string text) {
    if (text.size() < 36) return text;
    std::string out;
    out.reserve(text.size());
    std::size_t i = 0;
    while (i < text.size()) {
        if (isUUIDAt(text, i)) {
            out += uuid.replacementTemplate;
            i += 36;
        } else {
            out += text[i++];
        }
    }
    return out;
}

// The pattern is anchored at both ends, so it matches at most once: a non-empty capture without
// line terminators, "-", the trailing run of 20 or more letters, then the end (or a final line
// terminator, which stays). The greedy capture therefore ends at the "-" just before the run.
std::string replaceDerivedData(std::string text) {
    const std::size_t bodyEnd = text.size() - finalTerminatorLength(text);
    std::size_t runStart = bodyEnd;
    while (runStart > 0 && isLowerLetter(text[runStart - 1])) --runStart;
    if (bodyEnd - runStart < 20 || runStart < 2 || text[runStart - 1] != '-') return text;
    const std::size_t captureEnd = runStart - 1;
    for (std::size_t i = 0; i < captureEnd; ++i) {
        if (terminatorAt(text, i) != 0) return text;
    }
    return text.substr(0, captureEnd) + "-<id>" + text.substr(bodyEnd);
}

// Replaces every maximal run of characters in the class that is at least `minimum` long.
template <class Predicate>
std::string replaceRuns(std::string text, Predicate inClass, std::size_t minimum,
                        std::string_view replacement) {
    std::string out;
    std::size_t i = 0;
    bool replaced = false;
    while (i < text.size()) {
        std::size_t end = i;
        while (end < text.size() && inClass(text[end])) ++end;
        if (end - i >= minimum) {
            if (!replaced) {
                out.reserve(text.size());
                out.assign(text, 0, i);
                replaced = true;
            }
            out += replacement;
            i = end;
        } else {
            const std::size_t next = end > i ? end : i + 1;
            if (replaced) out.append(text, i, next - i);
            i = next;
        }
    }
    return replaced ? out : text;
}

// `text` without its first `count` user-perceived characters.
std::string_view droppingCharacters(std::string_view text, std::size_t count) {
    if (Unicode::isASCII(text)) {
        std::size_t at = 0;
        for (; count > 0 && at < text.size(); --count) at += text.substr(at, 2) == "\r\n" ? 2 : 1;
        return text.substr(at);
    }
    UErrorCode status = U_ZERO_ERROR;
    const std::unique_ptr<icu::BreakIterator> it(
        icu::BreakIterator::createCharacterInstance(icu::Locale::getRoot(), status));
    const icu::UnicodeString u = icu::UnicodeString::fromUTF8(
        icu::StringPiece(text.data(), static_cast<int32_t>(text.size())));
    int32_t boundary = 0;
    if (U_SUCCESS(status) && it) {
        it->setText(u);
        for (; count > 0 && boundary != icu::BreakIterator::DONE; --count) boundary = it->next();
        if (boundary == icu::BreakIterator::DONE) return {};
    } else {
        boundary = u.moveIndex32(0, static_cast<int32_t>(count));
    }
    // The text is valid UTF-8, so the UTF-8 length of the dropped UTF-16 prefix is its byte offset.
    std::string dropped;
    u.tempSubString(0, boundary).toUTF8String(dropped);
    return text.substr(dropped.size());
}

// The path, written from "~" when it is the home folder or lies under it.
std::string workingText(std::string_view path, std::string_view home) {
    // An empty home would put every absolute path "under" it.
    if (home.empty()) return std::string(path);
    const std::string lowerPath = Unicode::lowercased(path);
    const std::string lowerHome = Unicode::lowercased(home);
    if (Unicode::canonicallyEqual(lowerPath, lowerHome)) return std::string(1, '~');
    if (!Unicode::hasPrefix(lowerPath, lowerHome + "/")) return std::string(path);
    // The rest keeps the path's own letter case. A path that is not valid UTF-8 was compared (and
    // is cut) as bytes.
    const std::string_view rest = Unicode::isValidUTF8(path)
                                      ? droppingCharacters(path, Unicode::graphemeCount(home))
                                      : path.substr(lowerHome.size());
    std::string text;
    text.reserve(rest.size() + 1);
    text.push_back('~');
    text.append(rest);
    return text;
}

}  // namespace

std::string normalize(std::string_view component) {
    std::string text = Unicode::foldedKey(component);
    text = replaceUUIDs(std::move(text));
    text = replaceDerivedData(std::move(text));
    text = replaceRuns(std::move(text), isHex, 12, hexRun.replacementTemplate);
    return replaceRuns(std::move(text), isDigit, 1, digits.replacementTemplate);
}

std::string make(std::string_view path, std::string_view home) {
    const std::string working = workingText(path, home);
    std::string key;
    key.reserve(working.size());
    std::size_t start = 0;
    while (true) {
        const std::size_t slash = working.find('/', start);
        key += normalize(std::string_view(working).substr(start, slash - start));
        if (slash == std::string::npos) break;
        key += '/';
        start = slash + 1;
    }
    return key;
}

}  // namespace tidora::PatternKey
