/*
 * Turns plan items, sizes, paths, counts and dates into terminal text, and reads sizes the user
 * typed back into bytes. The overloads without a home folder or locale look up the process's home
 * folder or the user's locale on every call, then hand off to the overloads that take it
 * explicitly. Widths are counted in grapheme clusters through the Unicode helpers, so padding and
 * cutting line up for accented and combined characters. ICU does the uppercasing, the character
 * breaking and the locale-aware integer grouping.
 */
#include "TidoraClient/Format.h"

#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <memory>
#include <stdexcept>
#include <vector>

#include <unicode/brkiter.h>
#include <unicode/locid.h>
#include <unicode/numfmt.h>
#include <unicode/unistr.h>

#include "BMCoding/ByteCount.h"
#include "BMCoding/DateText.h"
#include "BMCoding/PathText.h"
#include "BMCoding/Unicode.h"
#include "BMPlatform/HomeFolder.h"

namespace tidora::client::Format {

namespace {

// Preferences tag as the user's own rule; learned items and learned rules share one tag. The
// return after the switch covers a value outside the listed cases.
std::string_view learningTag(LearningNote::Source source) {
    switch (source) {
    case LearningNote::Source::preference: return "your rule";
    case LearningNote::Source::learnedItem:
    case LearningNote::Source::learnedRule: return "learned";
    case LearningNote::Source::restored: return "restored before";
    }
    return "learned";
}

// Only a runtime_error from the home folder lookup is turned into nothing, so callers show paths
// unchanged instead of failing.
std::optional<std::string> processHome() {
    try {
        return HomeFolder::path();
    } catch (const std::runtime_error&) {
        return std::nullopt;
    }
}

struct Suffix {
    std::string_view text;
    double multiplier;
};

// The first suffix the text ends with wins, so the two-letter suffixes come before the one-letter
// ones and "B" comes last. Otherwise "5MB" would match "B", leave "5M" as the number and be
// rejected.
constexpr Suffix suffixes[] = {
    {"TB", 1e12}, {"GB", 1e9}, {"MB", 1e6}, {"KB", 1e3}, {"T", 1e12},
    {"G", 1e9},   {"M", 1e6},  {"K", 1e3},  {"B", 1},
};

// The whole text as one floating-point number as strtod reads it in the C locale (decimal,
// hexadecimal, infinity and NaN words); nothing when anything is left over.
std::optional<double> wholeNumber(const std::string& text) {
    // strtod would skip leading white space, so it is refused here. The end-pointer check below
    // refuses anything after the number, and an empty prefix such as the one left by "MB" alone is
    // refused as well.
    if (text.empty() || std::isspace(static_cast<unsigned char>(text.front()))) return std::nullopt;
    char* end = nullptr;
    errno = 0;
    const double value = std::strtod(text.c_str(), &end);
    // An overflowing number still comes back, as infinity; parseBytes rejects it through its
    // finiteness check.
    if (end != text.c_str() + text.size()) return std::nullopt;
    return value;
}

std::string uppercased(std::string_view text) {
    // ASCII text takes a byte-wise path that needs no ICU.
    if (Unicode::isASCII(text)) {
        std::string out(text);
        for (char& c : out) {
            if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
        }
        return out;
    }
    // Text that is not valid UTF-8 comes back unchanged, so a lowercase suffix in it is not
    // recognised.
    if (!Unicode::isValidUTF8(text)) return std::string(text);
    icu::UnicodeString u = icu::UnicodeString::fromUTF8(
        icu::StringPiece(text.data(), static_cast<int32_t>(text.size())));
    // The root locale applies no language-specific case mappings, so the result does not depend on
    // the user's language.
    u.toUpper(icu::Locale::getRoot());
    std::string out;
    u.toUTF8String(out);
    return out;
}

}  // namespace

std::string itemLine(const PlanItem& item) {
    // The home folder is looked up on each call; without one, paths are shown as they are.
    const auto home = processHome();
    return itemLine(item, home ? std::string_view(*home) : std::string_view());
}

// Tags come in a fixed order: review for items that need confirmation, the running app, then the
// learning tag.
std::string itemLine(const PlanItem& item, std::string_view home) {
    std::string line = "  ";
    line += item.selected ? "[x]" : "[ ]";
    line += " " + item.id + "  " + sizeColumn(item.sizeBytes) + "  ";
    line += shownPath(item.path, home);

    std::vector<std::string> tags;
    if (item.autonomy == Autonomy::confirm) tags.emplace_back("review");
    if (item.runningApp) tags.push_back("running: " + *item.runningApp);
    if (item.learning) tags.emplace_back(learningTag(item.learning->source));
    if (!tags.empty()) {
        line += "  (";
        for (std::size_t i = 0; i < tags.size(); ++i) line += (i == 0 ? "" : ", ") + tags[i];
        line += ")";
    }
    return line;
}

// Done and would-clean items report their action; every other status reports itself.
std::string_view itemWord(const OperationItem& item) {
    switch (item.status) {
    case ItemStatus::done:
    case ItemStatus::wouldClean: return item.action.raw();
    default: return item.status.raw();
    }
}

// Trace " 1.5 gb": trimmed to "1.5 gb", uppercased to "1.5 GB", spaces removed to "1.5GB". It
// matches "GB", wholeNumber reads 1.5, and the result is 1.5e9 = 1500000000. A matched suffix with
// an unreadable number fails at once; shorter suffixes are not tried.
std::optional<std::int64_t> parseBytes(std::string_view typed) {
    std::string text = uppercased(trimmed(typed));
    std::erase(text, ' ');

    for (const Suffix& suffix : suffixes) {
        if (!text.ends_with(suffix.text)) continue;
        const auto number = wholeNumber(text.substr(0, text.size() - suffix.text.size()));
        if (!number) return std::nullopt;
        const double bytes = *number * suffix.multiplier;
        // 2^63 itself is out of range; every double below it converts exactly.
        constexpr double limit = 9223372036854775808.0;
        // The range is checked before the cast because converting an out-of-range double is
        // undefined. trunc rounds toward zero: "1.9B" gives 1 and "-0.5K" gives -500.
        if (!std::isfinite(bytes) || bytes >= limit || bytes < -limit) return std::nullopt;
        return static_cast<std::int64_t>(std::trunc(bytes));
    }
    // Text with no suffix, such as "100", is read as a plain decimal integer; text that was only
    // blanks gives nothing.
    if (text.empty()) return std::nullopt;
    return decimalInteger(text);
}

// A text longer than 10 grapheme clusters is not cut, so the column can grow.
std::string sizeColumn(std::int64_t bytes) { return padLeft(ByteCount::format(bytes), 10); }

std::string shownPath(std::string_view path) {
    const auto home = processHome();
    return home ? shownPath(path, *home) : std::string(path);
}

std::string shownPath(std::string_view path, std::string_view home) {
    return PathText::shownPath(path, home);
}

std::string padRight(std::string_view text, std::size_t width) {
    // The pad length comes from the grapheme count, not the byte count; a text already at or over
    // the width gets no spaces.
    const std::size_t count = Unicode::graphemeCount(text);
    return std::string(text) + std::string(count < width ? width - count : 0, ' ');
}

std::string padLeft(std::string_view text, std::size_t width) {
    const std::size_t count = Unicode::graphemeCount(text);
    return std::string(count < width ? width - count : 0, ' ') + std::string(text);
}

// Text that fits comes back whole. Invalid UTF-8, or a failing break iterator, falls back to
// cutting at a byte count.
std::string cut(std::string_view text, std::size_t width) {
    if (Unicode::graphemeCount(text) <= width) return std::string(text);
    if (!Unicode::isValidUTF8(text)) return std::string(text.substr(0, width));
    const icu::UnicodeString u = icu::UnicodeString::fromUTF8(
        icu::StringPiece(text.data(), static_cast<int32_t>(text.size())));
    UErrorCode status = U_ZERO_ERROR;
    std::unique_ptr<icu::BreakIterator> characters(
        icu::BreakIterator::createCharacterInstance(icu::Locale::getRoot(), status));
    if (U_FAILURE(status) || !characters) return std::string(text.substr(0, width));
    characters->setText(u);
    int32_t end = 0;
    // Each next() moves to the end of one more grapheme cluster, so after the loop end is the
    // UTF-16 offset just past the last whole cluster. For width 3 on "héllo" that is the offset
    // after "hél".
    for (std::size_t i = 0; i < width; ++i) {
        const int32_t next = characters->next();
        if (next == icu::BreakIterator::DONE) break;
        end = next;
    }
    std::string out;
    u.tempSubString(0, end).toUTF8String(out);
    return out;
}

std::string trimmed(std::string_view text) {
    return Unicode::trimmed(text, Unicode::Blanks::tabAndSpaceSeparators);
}

std::string userLocale() {
    // Only the first variable that is set and not empty decides the result. C, POSIX or a name ICU
    // marks bogus breaks out to en_US instead of trying the next variable.
    for (const char* name : {"LC_ALL", "LC_TIME", "LANG"}) {
        const char* value = std::getenv(name);
        if (value == nullptr || *value == '\0') continue;
        std::string locale(value);
        // "de_DE.UTF-8@euro" names the locale de_DE.
        locale = locale.substr(0, locale.find_first_of(".@"));
        if (locale.empty() || locale == "C" || locale == "POSIX") break;
        const icu::Locale chosen(locale.c_str());
        if (!chosen.isBogus()) return chosen.getName();
        break;
    }
    return "en_US";
}

std::string integer(std::int64_t value) { return integer(value, userLocale()); }

// ICU's default number format for the locale adds the grouping separators. If the formatter cannot
// be created, the plain digits from std::to_string are used.
std::string integer(std::int64_t value, const std::string& locale) {
    UErrorCode status = U_ZERO_ERROR;
    const std::unique_ptr<icu::NumberFormat> format(
        icu::NumberFormat::createInstance(icu::Locale(locale.c_str()), status));
    if (U_FAILURE(status) || !format) return std::to_string(value);
    icu::UnicodeString text;
    format->format(static_cast<int64_t>(value), text);
    std::string out;
    text.toUTF8String(out);
    return out;
}

// Each date function reads the user's locale again on every call.
std::string dateTime(Date date) { return DateText::mediumDateShortTime(date, userLocale()); }

std::string date(Date date) { return DateText::mediumDate(date, userLocale()); }

std::string time(Date date) { return DateText::shortTime(date, userLocale()); }

std::string relative(Date date, Date now) { return DateText::relative(date, now, userLocale()); }

}  // namespace tidora::client::Format
